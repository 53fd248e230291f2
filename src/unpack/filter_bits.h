// FilterBits: the bit reader for filter records and filter code. Records and
// code are small byte strings held in full, so this reader works straight on
// them; bits past the end read as zeros, so that a record shorter than its
// fields can never make the reader leave its bytes.
#pragma once
#include <cstdint>

namespace kav {

class FilterBits {
 public:
  FilterBits(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  // The next 16 bits, most significant first, without consuming them.
  uint32_t Peek16() const {
    uint64_t byte = bitPos_ >> 3;
    uint32_t w = (ByteAt(byte) << 16) | (ByteAt(byte + 1) << 8) | ByteAt(byte + 2);
    return (w >> (8 - (bitPos_ & 7))) & 0xFFFF;
  }
  void Skip(uint32_t bits) { bitPos_ += bits; }
  // Reads 1 to 16 bits.
  uint32_t Read(uint32_t bits) {
    uint32_t v = Peek16() >> (16 - bits);
    Skip(bits);
    return v;
  }
  // Number of whole bytes consumed so far (the byte being read counts as
  // not yet consumed, as with the decoder's input reader).
  uint64_t BytePos() const { return bitPos_ >> 3; }

  // The variable-length numbers of records and code: 4, 8, 16 or 32 bits,
  // or a small negative value, chosen by the top two bits.
  uint32_t ReadNumber() {
    uint32_t w = Peek16();
    switch (w >> 14) {
      case 0:
        Skip(6);
        return (w >> 10) & 0x0F;
      case 1:
        if ((w & 0x3C00) != 0) {
          Skip(10);
          return (w >> 6) & 0xFF;
        }
        Skip(14);
        return 0xFFFFFF00u | ((w >> 2) & 0xFF);
      case 2:
        Skip(2);
        return Read(16);
      default: {
        Skip(2);
        uint32_t high = Read(16);
        return (high << 16) | Read(16);
      }
    }
  }

 private:
  uint32_t ByteAt(uint64_t i) const { return i < size_ ? data_[i] : 0; }

  const uint8_t* data_;
  uint32_t size_;
  uint64_t bitPos_ = 0;  // 64-bit: skipping far past the end must not wrap
};

}  // namespace kav
