#include "unpack/huff_table.h"

#include <cstring>

namespace kav {

void HuffTable::BuildFromLengths(const uint8_t* lengths, uint32_t count, const uint32_t* entries,
                                 uint32_t* fast) {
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
  // The bounds never decrease, so the windows of length L start at the bound
  // of L - 1 (or all are taken once a bound is capped), and each code of
  // length L covers 2^(kQuickBits - L) entries in a row: the table is filled
  // a code at a time, with the symbol SymbolAt would give.
  std::memset(quick, 0, sizeof(quick));
  if (fast != nullptr) std::memset(fast, 0, sizeof(uint32_t) << kQuickBits);
  constexpr uint32_t shift = 16 - kQuickBits;
  uint32_t low = 0;  // first window not yet assigned
  for (uint32_t len = 1; len <= kQuickBits; len++) {
    uint32_t high = limit[len] == 0xFFFF ? 0x10000 : limit[len];
    if (high <= low) continue;
    uint32_t run = 1u << (kQuickBits - len);
    uint32_t index = firstIndex[len] + ((low - limit[len - 1]) >> (16 - len));
    for (uint32_t at = low >> shift; at < high >> shift; at += run, index++) {
      uint32_t symbol = symbols[index < symbolCount ? index : 0];
      uint16_t value = static_cast<uint16_t>((symbol << 4) | len);
      for (uint32_t k = 0; k < run; k++) quick[at + k] = value;
      if (fast != nullptr) {
        uint32_t entry = entries[symbol] | len;
        for (uint32_t k = 0; k < run; k++) fast[at + k] = entry;
      }
    }
    low = high;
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
