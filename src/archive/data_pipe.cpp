#include "archive/data_pipe.h"

#include "platform/error_sink.h"
#include "platform/memory.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/ticks.h"
#include "platform/ui_ops.h"

namespace kav {

void DataPipe::Reset() {
  packed.Reset();
  unpacked.Begin(nullptr);
}

int DataPipe::ReadPacked(uint8_t* buffer, uint32_t count) {
  int got = packed.Read(buffer, count);
  // A read that could not start, or whose volume switch failed, returns at
  // once: the user may just have cancelled the volume prompt, and the entry
  // is to be reported as cancelled rather than the run broken off here.
  if (got >= 0 || packed.ReadBroke()) PumpDuringTransfer();
  return got;
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t count) {
  unpacked.Write(data, count);
  PumpDuringTransfer();
}

DecodeResult DataPipe::CopyStored(uint64_t unpackedSize) {
  auto* buffer = static_cast<uint8_t*>(MemAlloc(kStoredCopyBuffer));
  if (buffer == nullptr) return DecodeResult::OutOfMemory;
  uint64_t remaining = unpackedSize;
  while (!cancelSeen) {
    int n = ReadPacked(buffer, static_cast<uint32_t>(kStoredCopyBuffer));
    if (n <= 0) break;
    // Reading goes on to the end of the packed data even when all the
    // output has been written (the padding of encrypted data).
    uint64_t take = static_cast<uint64_t>(n) < remaining ? static_cast<uint64_t>(n) : remaining;
    if (take > 0) WriteUnpacked(buffer, static_cast<size_t>(take));
    remaining -= take;
  }
  MemFree(buffer);
  return cancelSeen ? DecodeResult::Cancelled : DecodeResult::Ok;
}

bool DataPipe::PumpDue() {
  uint32_t now = TickCount();
  if (!pumpClockStarted) {
    pumpClockStarted = true;
    pumpStartTick = now;
  }
  return now - pumpStartTick > kPumpQuietMs;
}

void DataPipe::PumpThrottled() {
  if (!PumpDue()) return;
  if (Status().Cancelled()) g_errors.Abort(UserCancelled);
  Ui().PumpOneMessage();
}

void DataPipe::PumpDuringTransfer() {
  if (cancelSeen || !PumpDue()) return;
  if (Status().Cancelled()) {
    cancelSeen = true;
    return;
  }
  Ui().PumpOneMessage();
}

}  // namespace kav
