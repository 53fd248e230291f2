// DataPipe: the one road entry data travels, from the entry's packed stream
// through a decoder (or a plain copy) into the unpacked sink. It lives with
// the reader, which uses it for comments and service data too. Every read
// and write also keeps the user interface alive; a cancelled run is noticed
// here.
//
// The owner prepares it per entry: packed.Begin (and ConfigureDecryptor for
// an encrypted entry), unpacked.Begin*; then runs the decoder or CopyStored
// and reads the sink's count and CRC.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/packed_stream.h"
#include "archive/unpacked_sink.h"
#include "unpack/unpack_io.h"

namespace kav {

constexpr size_t kStoredCopyBuffer = 65536;
// PumpThrottled leaves the interface alone for this long after its first call.
constexpr uint32_t kPumpQuietMs = 100;

class DataPipe : public UnpackIo {
 public:
  // Both ends back to their start; the pump's clock and the keys are kept.
  void Reset();

  int ReadPacked(uint8_t* buffer, uint32_t count) override;
  void WriteUnpacked(const uint8_t* data, size_t count) override;
  // A cancel seen while data moves: the decoder (or CopyStored) stops and
  // its caller ends the run.
  bool StopRequested() const override { return cancelSeen; }
  // Moves a stored entry of unpackedSize bytes through a 64 KB buffer. Never
  // Damaged: the caller's size and CRC checks judge the data.
  DecodeResult CopyStored(uint64_t unpackedSize);
  // After the first 100 ms: a cancelled run ends (Abort 255); otherwise one
  // pending user-interface message is processed.
  void PumpThrottled();
  // PumpThrottled for ReadPacked and WriteUnpacked: a cancelled run sets
  // cancelSeen instead of ending here, and no message is pumped after it.
  void PumpDuringTransfer();
  // Starts the pump's clock; true once its quiet time is over.
  bool PumpDue();

  PackedStream packed;
  UnpackedSink unpacked;

  // Set by a cancel noticed in ReadPacked or WriteUnpacked; kept by Reset.
  bool cancelSeen = false;

  // The pump's clock: started by the first PumpThrottled, kept by Reset.
  bool pumpClockStarted = false;
  uint32_t pumpStartTick = 0;
};

}  // namespace kav
