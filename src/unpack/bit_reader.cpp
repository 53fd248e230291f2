/*
 * Manages InputReader's buffer. Create allocates it once and zeroes it. Refill slides unread bytes
 * to the front once more than kMoveThreshold bytes are consumed, appends packed bytes from io, and
 * uses dirtyEnd_ to re-zero only what stale data left past dataEnd.
 */
#include "unpack/bit_reader.h"

#include <cstdlib>

namespace kav {

bool InputReader::Create() {
  if (buffer == nullptr) {
    buffer = static_cast<uint8_t*>(std::malloc(kBufferSize + kGuardSize));
    if (buffer == nullptr) return false;
  }
  std::memset(buffer, 0, kBufferSize + kGuardSize);
  dirtyEnd_ = 0;
  bytePos = bitPos = 0;
  return true;
}

void InputReader::Release() {
  std::free(buffer);
  buffer = nullptr;
}

bool InputReader::Refill() {
  int32_t kept = dataEnd - bytePos;
  if (kept < 0) return false;
  if (bytePos > kMoveThreshold) {
    if (kept > 0) std::memmove(buffer, buffer + bytePos, static_cast<size_t>(kept));
    bytePos = 0;
    dataEnd = kept;
  }
  // Rounded down to whole 16-byte units: with dataEnd at 100, the 32668 free bytes become a
  // request for 32656.
  uint32_t want = static_cast<uint32_t>(kBufferSize - dataEnd) & ~15u;
  int got = want > 0 ? io->ReadPacked(buffer + dataEnd, want) : 0;
  if (got > 0) dataEnd += got > static_cast<int>(want) ? static_cast<int>(want) : got;
  // Whatever lies past the valid data reads as zeros, never as stale bytes.
  if (dataEnd < dirtyEnd_) std::memset(buffer + dataEnd, 0, static_cast<size_t>(dirtyEnd_ - dataEnd));
  dirtyEnd_ = dataEnd;
  // The next refill is due once the read position passes a point 30 bytes before the end of the
  // valid data.
  refillMark = dataEnd - kRefillMargin;
  if (got < 0) sourceFailed = true;
  return got >= 0;
}

}  // namespace kav
