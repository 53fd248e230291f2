#include "archive/data_pipe.h"

#include "platform/error_sink.h"
#include "platform/memory.h"
#include "platform/run_state.h"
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
  if (got >= 0 || packed.ReadBroke()) PumpThrottled();
  return got;
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t count) {
  unpacked.Write(data, count);
  PumpThrottled();
}

void DataPipe::CopyStored(uint64_t unpackedSize) {
  auto* buffer = static_cast<uint8_t*>(MemAlloc(kStoredCopyBuffer));
  if (buffer == nullptr) g_errors.OutOfMemory();
  uint64_t remaining = unpackedSize;
  for (;;) {
    int n = ReadPacked(buffer, static_cast<uint32_t>(kStoredCopyBuffer));
    if (n <= 0) break;
    // Reading goes on to the end of the packed data even when all the
    // output has been written (the padding of encrypted data).
    uint64_t take = static_cast<uint64_t>(n) < remaining ? static_cast<uint64_t>(n) : remaining;
    if (take > 0) WriteUnpacked(buffer, static_cast<size_t>(take));
    remaining -= take;
  }
  MemFree(buffer);
}

void DataPipe::PumpThrottled() {
  uint32_t now = TickCount();
  if (!pumpClockStarted) {
    pumpClockStarted = true;
    pumpStartTick = now;
  }
  if (now - pumpStartTick <= kPumpQuietMs) return;
  if (g_sfx.cancelState != 0) g_errors.Abort(UserCancelled);
  Ui().PumpOneMessage();
}

}  // namespace kav
