// What a decoder needs from its surroundings: packed bytes in, unpacked bytes
// out. The extraction data pipe implements it; tests and tools may supply a
// memory version.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// How one decoding call ended. The decoders report and never end the run
// themselves: their caller turns the result into the run's message and code.
enum class DecodeResult {
  Ok,           // the data ended without a sign of damage (the caller still
                // checks its size and CRC)
  Damaged,      // the data cannot be what was packed: decoding stopped early
  OutOfMemory,  // memory for the window, the model or a filter was missing
  Cancelled,    // the pipe asked to stop (the user cancelled the run)
};

class UnpackIo {
 public:
  virtual ~UnpackIo() = default;
  // Places up to count bytes (count is a multiple of 16) at buffer. Returns the
  // number placed, 0 when the packed data is exhausted, -1 on failure.
  virtual int ReadPacked(uint8_t* buffer, uint32_t count) = 0;
  // Receives decoded bytes in the blocks the decoder hands over.
  virtual void WriteUnpacked(const uint8_t* data, size_t count) = 0;
  // True once the decoder should stop as soon as it can (asked after each
  // read and each hand-over); the decoding call then ends Cancelled.
  virtual bool StopRequested() const { return false; }
};

}  // namespace kav
