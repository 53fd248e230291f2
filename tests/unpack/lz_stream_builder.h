// Hand-built LZ streams for decoder tests, with a byte-level model of what
// the decoder must produce.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/lz_bit_writer.h"
#include "unpack/lz_tables.h"

namespace kavtest {

constexpr unsigned kTableSetSize = 404;
constexpr unsigned kDistOff = 299, kLowOff = 359, kRepOff = 376;

inline std::vector<uint32_t> CanonicalCodes(const uint8_t* lengths, unsigned n) {
  uint32_t count[16] = {}, next[16] = {};
  for (unsigned i = 0; i < n; i++) count[lengths[i]]++;
  count[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes(n);
  for (unsigned i = 0; i < n; i++) codes[i] = lengths[i] ? next[lengths[i]]++ : 0;
  return codes;
}

// Lengths of a simple table set: literals 9 bits, symbols 256..298 7 bits,
// distance slots 6, low-distance values 5, repeat-length slots 5.
inline std::vector<uint8_t> SimpleLengths() {
  std::vector<uint8_t> l(kTableSetSize);
  for (unsigned i = 0; i < 256; i++) l[i] = 9;
  for (unsigned i = 256; i < 299; i++) l[i] = 7;
  for (unsigned i = kDistOff; i < kLowOff; i++) l[i] = 6;
  for (unsigned i = kLowOff; i < kRepOff; i++) l[i] = 5;
  for (unsigned i = kRepOff; i < kTableSetSize; i++) l[i] = 5;
  return l;
}

class StreamBuilder {
 public:
  kavpack::LzBitWriter w;

  // A table set. The bit-length code gives symbols 0..15 four bits unless
  // `bitLengths` says otherwise; every length is sent as its delta symbol.
  void TableSet(const std::vector<uint8_t>& lengths, bool keep = false,
                std::vector<uint8_t> bitLengths = {}) {
    if (bitLengths.empty()) {
      bitLengths.assign(20, 0);
      std::fill(bitLengths.begin(), bitLengths.begin() + 16, 4);
    }
    w.AlignToByte();
    w.Put(0, 1);
    w.Put(keep ? 1 : 0, 1);
    for (unsigned i = 0; i < 20;) {
      unsigned run = 0;
      while (i + run < 20 && bitLengths[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        w.Put(15, 4);
        w.Put(run - 2, 4);
        i += run;
        continue;
      }
      w.Put(bitLengths[i], 4);
      if (bitLengths[i] == 15) w.Put(0, 4);
      i++;
    }
    auto bitCodes = CanonicalCodes(bitLengths.data(), 20);
    for (unsigned i = 0; i < kTableSetSize; i++) {
      unsigned s = (lengths[i] - (keep ? prev_[i] : 0)) & 15;
      w.Put(bitCodes[s], bitLengths[s]);
    }
    SetTables(lengths);
  }
  // Tables that the decoder already holds (solid continuation).
  void SetTables(const std::vector<uint8_t>& lengths) {
    len_ = lengths;
    prev_ = lengths;
    main_ = CanonicalCodes(len_.data(), 299);
    dist_ = CanonicalCodes(len_.data() + kDistOff, 60);
    low_ = CanonicalCodes(len_.data() + kLowOff, 17);
    rep_ = CanonicalCodes(len_.data() + kRepOff, 28);
    lowLeft_ = 0;
    lowValue_ = 0;
  }

  void Main(unsigned s) { w.Put(main_[s], len_[s]); }
  void DistSlot(unsigned s) { w.Put(dist_[s], len_[kDistOff + s]); }
  void Low(unsigned v) { w.Put(low_[v], len_[kLowOff + v]); }
  void RepSlot(unsigned s) { w.Put(rep_[s], len_[kRepOff + s]); }

  void Literal(uint8_t b) { Main(b); }
  // A long match (271..298): `length` is the coded length 3..258.
  // useRepeatLow: send low value 16 (the decoder reuses its last low value).
  void LongMatch(uint32_t codedLength, uint32_t distance, bool useRepeatLow = false) {
    uint32_t c = codedLength - 3;
    unsigned k = 27;
    while (kav::lz::kLengthBase[k] > c) k--;
    Main(271 + k);
    w.Put(c - kav::lz::kLengthBase[k], kav::lz::kLengthBits[k]);
    uint32_t dv = distance - 1;
    unsigned slot = 59;
    while (kav::lz::kDistance.base[slot] > dv) slot--;
    DistSlot(slot);
    uint32_t x = dv - kav::lz::kDistance.base[slot];
    unsigned bits = kav::lz::kDistance.bits[slot];
    if (slot <= 9) {
      w.Put(x, bits);
      return;
    }
    if (bits > 4) w.Put(x >> 4, bits - 4);
    if (lowLeft_ > 0) {
      lowLeft_--;  // the decoder takes the low bits from its repeat state
      return;
    }
    if (useRepeatLow) {
      Low(16);
      lowLeft_ = 15;
    } else {
      Low(x & 15);
      lowValue_ = x & 15;
    }
  }
  void ShortMatch(uint32_t distance) {
    uint32_t dv = distance - 1;
    unsigned k = 7;
    while (kav::lz::kShortBase[k] > dv) k--;
    Main(263 + k);
    w.Put(dv - kav::lz::kShortBase[k], kav::lz::kShortBits[k]);
  }
  void RepMatch(unsigned index, uint32_t length) {
    Main(259 + index);
    uint32_t c = length - 2;
    unsigned s = 27;
    while (kav::lz::kLengthBase[s] > c) s--;
    RepSlot(s);
    w.Put(c - kav::lz::kLengthBase[s], kav::lz::kLengthBits[s]);
  }
  void EndOfEntry(bool newTablesNext = false) {
    Main(256);
    w.Put(0, 1);
    w.Put(newTablesNext ? 1 : 0, 1);
  }
  void NewTablesFollow() {
    Main(256);
    w.Put(1, 1);
  }
  std::vector<uint8_t> Bytes() {
    w.AlignToByte();
    return w.Bytes();
  }
  uint32_t lowValue() const { return lowValue_; }

 private:
  std::vector<uint8_t> len_, prev_ = std::vector<uint8_t>(kTableSetSize, 0);
  std::vector<uint32_t> main_, dist_, low_, rep_;
  uint32_t lowLeft_ = 0, lowValue_ = 0;
};

// What the decoder must produce, byte by byte.
struct OutputModel {
  std::vector<uint8_t> out;
  void Literal(uint8_t b) { out.push_back(b); }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  }
};

}  // namespace kavtest
