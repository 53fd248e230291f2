#include "archive/data_pipe.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "crypt/crc32.h"
#include "archive/volumes.h"
#include "crypt/key_derivation.h"
#include "platform/error_sink.h"
#include "platform/memory.h"
#include "platform/run_state.h"
#include "platform/ticks.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

// Largest count one ReadPacked call serves, so the result fits its int.
constexpr uint32_t kMaxReadCount = 0x7FFFFFF0u;

}  // namespace

void DataPipe::Reset() {
  source = nullptr;
  destination = nullptr;
  packedLeft = 0;
  memoryTarget = false;
  memoryCursor = nullptr;
  memoryLeft = 0;
  growingTarget = nullptr;
  growingLimit = 0;
  memoryOverflow = false;
  reportProgress = true;
  noOutput = false;
  noCrc = false;
  serviceHeader = nullptr;
  continuesInNextVolume = false;
  volumeSwitchFailed = false;
  archiveSize = 0;
  packedRead = 0;
  unpackedWritten = 0;
  unpackedCrc = 0xFFFFFFFFu;
  volumePartCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
}

void DataPipe::SetEnds(ArchiveReader* archive, DiskFile* file) {
  if (archive != nullptr) source = archive;
  if (file != nullptr) destination = file;
}

void DataPipe::SetMemoryDestination(uint8_t* buffer, uint32_t size) {
  memoryTarget = true;
  memoryCursor = buffer;
  memoryLeft = size;
}

void DataPipe::SetGrowingDestination(ByteArray* out, uint32_t limit) {
  growingTarget = out;
  growingLimit = limit;
  memoryOverflow = false;
}

void DataPipe::ConfigureDecryptor(uint32_t version, const char* password, const uint8_t* salt,
                                  bool newScheme) {
  bool havePassword = password != nullptr && password[0] != 0;
  decryptVersion = havePassword ? version : 0;
  // A plain entry (version 0) needs no key; deriving one would only cost time.
  if (decryptVersion != 0) SetupDecryptor(decryptor, password, salt, newScheme, version < 29);
}

const EntryHeader* DataPipe::GoverningHeader() const {
  if (serviceHeader != nullptr) return serviceHeader;
  return source != nullptr ? &source->fileHeader : nullptr;
}

int DataPipe::ReadPacked(uint8_t* buffer, uint32_t count) {
  if (count > kMaxReadCount) count = kMaxReadCount;
  const uint32_t asked = count;
  uint32_t total = 0;
  uint8_t* position = buffer;
  bool failed = false;
  while (count > 0) {
    uint32_t chunk = packedLeft < count ? static_cast<uint32_t>(packedLeft) : count;
    if (source == nullptr || !source->IsOpen()) return -1;
    int64_t got = chunk > 0 ? source->ReadInto(position, chunk) : 0;
    if (got < 0) {
      failed = true;
      break;
    }
    uint32_t n = static_cast<uint32_t>(got);
    const EntryHeader* governing = GoverningHeader();
    if (governing != nullptr && governing->Has(kEntrySplitAfter) && n > 0) {
      volumePartCrc = Crc32Update(volumePartCrc, position, n);
    }
    packedRead += n;
    position += n;
    total += n;
    count -= n;
    packedLeft -= n;
    // One read per call, unless the end of this volume's part is reached
    // and the data goes on in the next volume.
    if (packedLeft > 0 || !continuesInNextVolume) break;
    if (!SwitchToNextVolume(*source, this)) {
      volumeSwitchFailed = true;
      return -1;
    }
  }
  if (reportProgress && source != nullptr) {
    Ui().SetProgress(archiveSize, source->blockStart + static_cast<uint64_t>(packedRead));
    Ui().PumpOneMessage();
  }
  if (!failed && decryptVersion != 0 && total > 0) {
    // Whole AES blocks: the read is padded up to 16 bytes, but never past
    // the space the caller gave.
    uint32_t padded = (total + 15u) & ~15u;
    if (padded > asked) padded = asked & ~15u;
    decryptor.CbcDecryptInPlace(buffer, padded);
  }
  PumpThrottled();
  return failed ? -1 : static_cast<int>(total);
}

void DataPipe::WriteUnpacked(const uint8_t* data, size_t count) {
  if (growingTarget) {
    if (count <= growingLimit - growingTarget->Size()) growingTarget->Append(data, count);
    else memoryOverflow = true;
  } else if (memoryTarget) {
    // A block that does not fit is dropped whole; the CRC still covers it,
    // so the owner's check reports the damage.
    if (count <= memoryLeft) {
      if (count > 0) std::memcpy(memoryCursor, data, count);
      memoryCursor += count;
      memoryLeft -= static_cast<uint32_t>(count);
    }
  } else if (!noOutput && destination != nullptr) {
    destination->WriteAll(data, count);
    Ui().CountWritten(count);
  }
  unpackedWritten += count;
  if (!noCrc) unpackedCrc = Crc32Update(unpackedCrc, data, count);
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
