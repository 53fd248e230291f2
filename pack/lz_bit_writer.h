// Most-significant-bit-first bit writer: the bit order the LZ decoder reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavpack {

class LzBitWriter {
 public:
  // Appends the low `bits` bits of value (bits 0..32), most significant first.
  void Put(uint32_t value, unsigned bits) {
    if (bits == 0) return;
    uint64_t v = bits == 32 ? value : (value & ((1u << bits) - 1));
    acc_ = (acc_ << bits) | v;
    count_ += bits;
    while (count_ >= 8) {
      count_ -= 8;
      out_.push_back(static_cast<uint8_t>(acc_ >> count_));
    }
  }
  void AlignToByte() {
    if (count_ != 0) Put(0, 8 - count_);
  }
  // Whole bytes; the writer must be byte-aligned.
  void PutBytes(const uint8_t* data, size_t size) { out_.insert(out_.end(), data, data + size); }
  size_t BitCount() const { return out_.size() * 8 + count_; }
  bool Aligned() const { return count_ == 0; }
  std::vector<uint8_t>& Bytes() { return out_; }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  unsigned count_ = 0;
};

}  // namespace kavpack
