// Bit-level access to compressed data. The first bit of the stream is the most
// significant bit of its first byte. BitReader is the plain reader (filter
// records and filter code are decoded through private instances of it);
// InputReader adds the refill from the decoder's UnpackIo.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/unpack_io.h"

namespace kav {

class BitReader {
 public:
  static constexpr int32_t kBufferSize = 0x8000;
  // Peeks read a few bytes past the read position and decoding may run a few
  // bytes past the valid data before it is stopped; the guard keeps all of
  // that inside the allocation. It always holds zeros.
  static constexpr int32_t kGuardSize = 64;

  uint8_t* buffer = nullptr;  // kBufferSize + kGuardSize bytes
  int32_t bytePos = 0;        // byte holding the next unread bit
  int32_t bitPos = 0;         // bits of that byte already consumed, 0..7
  // Everything from here to the end of the allocation is known to be zero,
  // so a refill clears only what earlier data left behind instead of the
  // whole buffer (a short stream refills before every symbol near its end).
  int32_t dirtyEnd = kBufferSize + kGuardSize;

  BitReader() = default;
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;
  ~BitReader() { Release(); }

  // Obtains the buffer and zeroes it; false when there is no memory for it.
  [[nodiscard]] bool Create();
  bool HasBuffer() const { return buffer != nullptr; }
  void Release();
  // Fills the buffer with the first kBufferSize bytes of data, zeroes the
  // rest and starts at bit 0.
  void Load(const uint8_t* data, uint32_t size);

  // Next 16 bits, the most significant being the next unread bit. Reads the
  // bytes at bytePos..bytePos+3 without bounds test: the caller keeps bytePos
  // within the buffer (the decoder's refill margin does).
  uint32_t PeekBits16() const {
    return (LoadBigEndian32(buffer + bytePos) << bitPos) >> 16;
  }
  // The same, but bits beyond the buffer read as zeros. For readers whose
  // position is driven by untrusted sizes (filter code, filter records).
  uint32_t PeekBits16Checked() const {
    if (bytePos < 0 || bytePos >= kBufferSize) return 0;
    return PeekBits16();
  }
  void SkipBits(uint32_t n) {
    uint32_t bits = static_cast<uint32_t>(bitPos) + n;
    bytePos += static_cast<int32_t>(bits >> 3);
    bitPos = static_cast<int32_t>(bits & 7);
  }
  // An n-bit field, n from 1 to 16.
  uint32_t ReadBits(uint32_t n) {
    uint32_t v = PeekBits16() >> (16 - n);
    SkipBits(n);
    return v;
  }
  void AlignToByte() { SkipBits((8 - static_cast<uint32_t>(bitPos)) & 7); }

  static uint32_t LoadBigEndian32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
  }
};

// The decoder's input: refilled from the UnpackIo as it drains.
class InputReader : public BitReader {
 public:
  static constexpr int32_t kRefillMargin = 30;
  static constexpr int32_t kMoveThreshold = 0x4000;

  int32_t dataEnd = 0;     // valid bytes at the start of buffer
  int32_t refillMark = 0;  // dataEnd - 30; refill before a symbol when passed
  UnpackIo* io = nullptr;
  bool sourceFailed = false;  // the UnpackIo reported a failed read

  void Reset() {
    bytePos = bitPos = dataEnd = refillMark = 0;
    sourceFailed = false;
  }
  // Appends packed bytes. False when the reader has consumed bytes beyond the
  // valid data or the source failed; running dry is not a failure.
  bool Refill();
  // Whole-byte access for the range decoder; ignores the bit position.
  uint32_t ReadByteDirect() {
    if (bytePos > kBufferSize - kRefillMargin) Refill();
    // A failed refill leaves bytePos where it was; past the buffer end the
    // stream reads as zeros (like the bytes past dataEnd) without advancing.
    if (bytePos >= kBufferSize) return 0;
    return buffer[bytePos++];
  }
};

}  // namespace kav
