// What a decoder needs from its surroundings: packed bytes in, unpacked bytes
// out. The extraction data pipe implements it; tests and tools may supply a
// memory version.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Places up to count bytes (count is a multiple of 16) at buffer. Returns the
  // number placed, 0 when the packed data is exhausted, -1 on failure.
  virtual int ReadPacked(uint8_t* buffer, uint32_t count) = 0;
  // Receives decoded bytes in the blocks the decoder hands over.
  virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
};

}  // namespace kav
