#include "unpack/huff_table.h"

#include <cstring>

namespace kav {

void HuffTable::BuildFromLengths(const uint8_t* lengths, uint32_t count) {
  if (count > kMaxSymbols) count = kMaxSymbols;
  uint32_t counter[16] = {};
  std::memset(symbols, 0, sizeof(symbols));
  for (uint32_t i = 0; i < count; i++) counter[lengths[i] & 15]++;
  counter[0] = 0;
  limit[0] = 0;
  firstIndex[0] = 0;
  uint32_t n = 0;
  for (uint32_t len = 1; len < 16; len++) {
    n = (n + counter[len]) * 2;
    uint32_t bound = n << (15 - len);
    limit[len] = bound > 0xFFFF ? 0xFFFF : bound;
    firstIndex[len] = firstIndex[len - 1] + counter[len - 1];
  }
  uint32_t fill[16];
  std::memcpy(fill, firstIndex, sizeof(fill));
  for (uint32_t sym = 0; sym < count; sym++) {
    uint32_t len = lengths[sym] & 15;
    if (len != 0) symbols[fill[len]++] = static_cast<uint16_t>(sym);
  }
  symbolCount = count;

  // Direct lookup. A bound of a length up to kQuickBits is a multiple of
  // 2^(16 - kQuickBits) or capped (and then above every even window), so all
  // windows sharing their first kQuickBits bits get the same length and symbol.
  std::memset(quick, 0, sizeof(quick));
  constexpr uint32_t shift = 16 - kQuickBits;
  uint32_t low = 0;  // first window not yet assigned
  for (uint32_t len = 1; len <= kQuickBits; len++) {
    uint32_t high = limit[len] == 0xFFFF ? 0x10000 : limit[len];
    for (uint32_t w = low; w < high; w += 1u << shift) {
      quick[w >> shift] = static_cast<uint16_t>((SymbolAt(len, w) << 4) | len);
    }
    if (high > low) low = high;
  }
}

uint32_t HuffTable::LookupLong(uint32_t w, uint32_t* length) const {
  uint32_t len = kQuickBits + 1;
  while (len < 15 && w >= limit[len]) len++;
  *length = len;
  return SymbolAt(len, w);
}

uint32_t HuffTable::LookupReference(uint32_t w, uint32_t* length) const {
  w &= 0xFFFE;
  // Halving search over lengths 1..14; the bounds never decrease with the
  // length, so this finds the smallest length whose bound exceeds w.
  uint32_t lo = 1, hi = 15;  // answer in [lo, hi]; 15 when no bound exceeds w
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (w < limit[mid]) hi = mid;
    else lo = mid + 1;
  }
  *length = lo;
  return SymbolAt(lo, w);
}

}  // namespace kav
