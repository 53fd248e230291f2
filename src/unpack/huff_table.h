// Canonical Huffman decoding table of one alphabet. Codes are found by
// comparing a 16-bit window against per-length upper bounds; a direct lookup
// table indexed by the first kQuickBits bits resolves the short codes at once
// and gives exactly the symbol and length that the bound comparisons give.
#pragma once
#include <cstdint>

#include "unpack/bit_reader.h"

namespace kav {

struct HuffTable {
  static constexpr uint32_t kMaxSymbols = 299;
  static constexpr uint32_t kQuickBits = 10;

  uint32_t symbolCount = 0;
  uint32_t limit[16] = {};       // left-justified upper bound per length, capped at 0xFFFF
  uint32_t firstIndex[16] = {};  // symbols with a code shorter than L
  uint16_t symbols[kMaxSymbols] = {};
  // (symbol << 4) | length for windows whose code has at most kQuickBits bits;
  // 0 when the code is longer.
  uint16_t quick[1u << kQuickBits] = {};

  // lengths: count values 0..15 (only the low 4 bits count); count <= 299.
  // With `entries` (one per symbol), also fills fast[1 << kQuickBits]:
  // entries[symbol] | length where the quick table has a code, else 0.
  void BuildFromLengths(const uint8_t* lengths, uint32_t count, const uint32_t* entries = nullptr,
                        uint32_t* fast = nullptr);

  // The symbol whose code starts at the reader (any of the bit reader
  // family), which is consumed.
  template <typename Bits>
  uint32_t Decode(Bits& in) const {
    uint32_t length;
    uint32_t symbol = Lookup(in.Peek16(), &length);
    in.Skip(length);
    return symbol;
  }
  // The symbol whose code starts the 16-bit window w, and its code length.
  uint32_t Lookup(uint32_t w, uint32_t* length) const {
    w &= 0xFFFE;
    uint32_t entry = quick[w >> (16 - kQuickBits)];
    if (entry != 0) {
      *length = entry & 15;
      return entry >> 4;
    }
    return LookupLong(w, length);
  }

  // The plain algorithm: bound comparisons for every length, no lookup table.
  uint32_t LookupReference(uint32_t w, uint32_t* length) const;

 private:
  uint32_t LookupLong(uint32_t w, uint32_t* length) const;
  uint32_t SymbolAt(uint32_t length, uint32_t w) const {
    uint32_t index = firstIndex[length] + ((w - limit[length - 1]) >> (16 - length));
    if (index >= symbolCount) index = 0;
    return symbols[index];
  }
};

}  // namespace kav
