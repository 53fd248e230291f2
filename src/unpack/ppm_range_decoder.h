// RangeDecoder: the carry-less 32-bit range decoder of text blocks, and the
// byte source it pulls from (the decoder's input reader, or memory in tools).
#pragma once
#include <cstdint>

namespace kav {

class PpmByteSource {
 public:
  virtual ~PpmByteSource() = default;
  virtual uint8_t NextByte() = 0;
};

class RangeDecoder {
 public:
  static constexpr uint32_t kTop = 1u << 24;
  static constexpr uint32_t kBottom = 1u << 15;

  void Start(PpmByteSource* source) {
    source_ = source;
    low = 0;
    code = 0;
    range = 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) code = (code << 8) | source_->NextByte();
  }

  // Both narrow the range first; the interval is applied by Consume. They
  // return a count that is at least `total` when the range has collapsed or
  // the code lies outside it: only damaged data does either.
  uint32_t Count(uint32_t total) {
    if (total == 0) return 0;  // caller's "count >= total" test rejects it
    range /= total;
    if (range == 0) return total;
    return (code - low) / range;
  }
  uint32_t CountShift(int bits) {
    range >>= bits;
    if (range == 0) return 1u << bits;
    return (code - low) / range;
  }
  // The same decisions without the division: after Narrow(total) (range /
  // total) or NarrowShift(bits), count < c holds exactly when the code lies
  // below range * c. The product never exceeds the range before narrowing,
  // so it cannot wrap. A range of 0 (collapsed by damage) narrows to 0 and
  // Below is then never true: the caller treats that as damage, as it treats
  // a count of at least the total.
  void Narrow(uint32_t total) { range /= total; }
  void NarrowShift(int bits) { range >>= bits; }
  bool Below(uint32_t c) const { return code - low < range * c; }
  // The count after Narrow, where Below was not enough.
  uint32_t NarrowedCount() const { return (code - low) / range; }

  void Consume(uint32_t lowCount, uint32_t highCount) {
    low += range * lowCount;
    range *= highCount - lowCount;
  }
  void Normalize() {
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) break;
        range = (0u - low) & (kBottom - 1);
      }
      code = (code << 8) | source_->NextByte();
      range <<= 8;
      low <<= 8;
    }
  }

  uint32_t low = 0, code = 0, range = 0;

 private:
  PpmByteSource* source_ = nullptr;
};

}  // namespace kav
