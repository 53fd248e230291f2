// Bit-level access to compressed data. The first bit of a stream is the most
// significant bit of its first byte. One family of readers, all with the same
// calls (Peek16, Skip, Read, Pos in bits, AlignToByte, ReadNumber):
//   CheckedBits  bytes held in full whose length comes from the archive:
//                bits past the end read as zeros (filter records and code).
//   PlainBits    a buffer with a zero guard behind it: one load per peek
//                (the decoder's plain loop).
//   FastBits     the same buffer, the next 56..63 bits kept in a register
//                (the decoder's fast loop).
//   InputReader  owns the decoder's buffer and refills it from the UnpackIo;
//                it reads as PlainBits does (table sets, records).
// Plain and fast readers peek a few bytes past their position without a
// bounds test: their owner keeps the position within the buffer and its
// guard (the decoder's refill margin does).
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/unpack_io.h"

namespace kav {

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The calls every reader builds on its own Peek16 and Skip.
template <typename Self>
class BitFields {
 public:
  // An n-bit field, n from 1 to 16.
  uint32_t Read(uint32_t n) {
    uint32_t v = Me().Peek16() >> (16 - n);
    Me().Skip(n);
    return v;
  }
  void AlignToByte() { Me().Skip((8 - (Me().Pos() & 7)) & 7); }

  // The variable-length numbers of filter records and code: 4, 8, 16 or 32
  // bits, or a small negative value, chosen by the top two bits.
  uint32_t ReadNumber() {
    uint32_t w = Me().Peek16();
    switch (w >> 14) {
      case 0:
        Me().Skip(6);
        return (w >> 10) & 0x0F;
      case 1:
        if ((w & 0x3C00) != 0) {
          Me().Skip(10);
          return (w >> 6) & 0xFF;
        }
        Me().Skip(14);
        return 0xFFFFFF00u | ((w >> 2) & 0xFF);
      case 2:
        Me().Skip(2);
        return Read(16);
      default: {
        Me().Skip(2);
        uint32_t high = Read(16);
        return (high << 16) | Read(16);
      }
    }
  }

 private:
  Self& Me() { return static_cast<Self&>(*this); }
};

class CheckedBits : public BitFields<CheckedBits> {
 public:
  CheckedBits(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

  // The next 16 bits, most significant first, without consuming them.
  uint32_t Peek16() const {
    uint64_t byte = pos_ >> 3;
    uint32_t w = (ByteAt(byte) << 16) | (ByteAt(byte + 1) << 8) | ByteAt(byte + 2);
    return (w >> (8 - (pos_ & 7))) & 0xFFFF;
  }
  void Skip(uint32_t bits) { pos_ += bits; }
  uint64_t Pos() const { return pos_; }
  // Whole bytes consumed so far (the byte being read counts as not yet
  // consumed, as with the decoder's input).
  uint64_t BytePos() const { return pos_ >> 3; }

 private:
  uint32_t ByteAt(uint64_t i) const { return i < size_ ? data_[i] : 0; }

  const uint8_t* data_;
  uint32_t size_;
  uint64_t pos_ = 0;  // 64-bit: skipping far past the end must not wrap
};

struct PlainBits : BitFields<PlainBits> {
  const uint8_t* buf = nullptr;
  uint32_t pos = 0;  // in bits from the buffer start

  void Set(const uint8_t* buffer, uint32_t bitPos) {
    buf = buffer;
    pos = bitPos;
  }
  uint32_t Pos() const { return pos; }
  void Refill() {}
  uint32_t Peek16() const { return (LoadBigEndian32(buf + (pos >> 3)) << (pos & 7)) >> 16; }
  void Skip(uint32_t n) { pos += n; }
};

struct FastBits : BitFields<FastBits> {
  const uint8_t* buf = nullptr;
  const uint8_t* next = nullptr;  // first byte not yet loaded into `bits`
  uint64_t bits = 0;              // the next stream bits, the first one in bit 63
  uint32_t count = 0;             // how many of them are valid

  void Set(const uint8_t* buffer, uint32_t bitPos) {
    buf = buffer;
    next = buffer + (bitPos >> 3);
    bits = 0;
    count = 0;
    Refill();
    Skip(bitPos & 7);
  }
  uint32_t Pos() const { return static_cast<uint32_t>(next - buf) * 8 - count; }
  // Afterwards 56..63 bits are valid. Bits below `count` beyond the valid
  // ones are zeros or the stream's own next bits, so OR-ing the next eight
  // bytes in at `count` is exact. Reads 8 bytes at most a few bytes past the
  // read position. Without a branch: a field read after it never needs one.
  void Refill() {
    bits |= LoadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(bits >> 48); }
  void Skip(uint32_t n) {
    bits <<= n;
    count -= n;
  }
  // The family's Read in one shift of the register.
  uint32_t Read(uint32_t n) {  // n from 1 to 16
    uint32_t v = static_cast<uint32_t>(bits >> (64 - n));
    Skip(n);
    return v;
  }
};

// The decoder's input: a buffer refilled from the UnpackIo as it drains.
class InputReader : public BitFields<InputReader> {
 public:
  static constexpr int32_t kBufferSize = 0x8000;
  // Peeks read a few bytes past the read position and decoding may run a few
  // bytes past the valid data before it is stopped; the guard keeps all of
  // that inside the allocation. It always holds zeros.
  static constexpr int32_t kGuardSize = 64;
  static constexpr int32_t kRefillMargin = 30;
  static constexpr int32_t kMoveThreshold = 0x4000;

  InputReader() = default;
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;
  ~InputReader() { Release(); }

  // Obtains the buffer and zeroes it; false when there is no memory for it.
  [[nodiscard]] bool Create();
  bool HasBuffer() const { return buffer != nullptr; }
  void Release();
  void Reset() {
    bytePos = bitPos = dataEnd = refillMark = 0;
    sourceFailed = false;
  }
  // Appends packed bytes. False when the reader has consumed bytes beyond the
  // valid data or the source failed; running dry is not a failure.
  bool Refill();

  uint32_t Pos() const { return static_cast<uint32_t>(bytePos) * 8 + static_cast<uint32_t>(bitPos); }
  void SetPos(uint32_t bits) {
    bytePos = static_cast<int32_t>(bits >> 3);
    bitPos = static_cast<int32_t>(bits & 7);
  }
  uint32_t Peek16() const { return (LoadBigEndian32(buffer + bytePos) << bitPos) >> 16; }
  void Skip(uint32_t n) {
    uint32_t bits = static_cast<uint32_t>(bitPos) + n;
    bytePos += static_cast<int32_t>(bits >> 3);
    bitPos = static_cast<int32_t>(bits & 7);
  }
  // Whole-byte access for the range decoder; ignores the bit position.
  uint32_t ReadByteDirect() {
    if (bytePos > kBufferSize - kRefillMargin) Refill();
    // A failed refill leaves bytePos where it was; past the buffer end the
    // stream reads as zeros (like the bytes past dataEnd) without advancing.
    if (bytePos >= kBufferSize) return 0;
    return buffer[bytePos++];
  }

  uint8_t* buffer = nullptr;  // kBufferSize + kGuardSize bytes
  int32_t bytePos = 0;        // byte holding the next unread bit
  int32_t bitPos = 0;         // bits of that byte already consumed, 0..7
  int32_t dataEnd = 0;        // valid bytes at the start of buffer
  int32_t refillMark = 0;     // dataEnd - 30; refill before a symbol when passed
  UnpackIo* io = nullptr;
  bool sourceFailed = false;  // the UnpackIo reported a failed read

 private:
  // Everything from here to the end of the allocation is known to be zero,
  // so a refill clears only what earlier data left behind instead of the
  // whole buffer (a short stream refills before every symbol near its end).
  int32_t dirtyEnd_ = kBufferSize + kGuardSize;
};

}  // namespace kav
