#include "archive/packed_stream.h"

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

// Largest count one Read serves, so the result fits its int.
constexpr uint32_t kMaxReadCount = 0x7FFFFFF0u;

}  // namespace

void PackedStream::Reset() {
  source_ = nullptr;
  entry_ = nullptr;
  packedLeft_ = 0;
  packedRead_ = 0;
  archiveSize_ = 0;
  volumePartCrc_ = 0xFFFFFFFFu;
  decryptVersion_ = 0;
  continuesInNextVolume_ = false;
  volumeSwitchFailed_ = false;
  reportProgress_ = true;
  readBroke_ = false;
}

void PackedStream::Begin(ArchiveReader* source, const EntryHeader* entry, uint64_t packedSize) {
  source_ = source;
  entry_ = entry;
  packedLeft_ = packedSize;
  packedRead_ = 0;
  volumePartCrc_ = 0xFFFFFFFFu;
  continuesInNextVolume_ = entry != nullptr && entry->Has(kEntrySplitAfter);
  volumeSwitchFailed_ = false;
  decryptVersion_ = 0;
}

void PackedStream::ConfigureDecryptor(uint32_t version, const char* password, const uint8_t* salt,
                                      bool newScheme) {
  bool havePassword = password != nullptr && password[0] != 0;
  decryptVersion_ = havePassword ? version : 0;
  // A plain entry (version 0) needs no key; deriving one would only cost time.
  if (decryptVersion_ != 0) SetupDecryptor(decryptor_, password, salt, newScheme, version < 29);
}

void PackedStream::ContinueWith(const EntryHeader* part, uint64_t archiveSize) {
  if (part == nullptr) {
    continuesInNextVolume_ = false;
  } else {
    continuesInNextVolume_ = part->Has(kEntrySplitAfter);
    packedLeft_ = part->packedSize;
  }
  archiveSize_ = archiveSize;
  packedRead_ = 0;
  volumePartCrc_ = 0xFFFFFFFFu;
}

int PackedStream::Read(uint8_t* buffer, uint32_t count) {
  if (count > kMaxReadCount) count = kMaxReadCount;
  const uint32_t asked = count;
  readBroke_ = false;
  uint32_t total = 0;
  uint8_t* position = buffer;
  bool failed = false;
  while (count > 0) {
    uint32_t chunk = packedLeft_ < count ? static_cast<uint32_t>(packedLeft_) : count;
    if (source_ == nullptr || !source_->IsOpen()) return -1;
    int64_t got = chunk > 0 ? source_->File().ReadInto(position, chunk) : 0;
    if (got < 0) {
      failed = readBroke_ = true;
      break;
    }
    uint32_t n = static_cast<uint32_t>(got);
    if (entry_ != nullptr && entry_->Has(kEntrySplitAfter) && n > 0) {
      volumePartCrc_ = Crc32Update(volumePartCrc_, position, n);
    }
    packedRead_ += n;
    position += n;
    total += n;
    count -= n;
    packedLeft_ -= n;
    // One read per call, unless the end of this volume's part is reached
    // and the data goes on in the next volume.
    if (packedLeft_ > 0 || !continuesInNextVolume_) break;
    if (!SwitchToNextVolume(*source_, this)) {
      volumeSwitchFailed_ = true;
      return -1;
    }
  }
  if (reportProgress_ && source_ != nullptr) {
    Ui().SetProgress(archiveSize_, source_->Block().start + static_cast<uint64_t>(packedRead_));
    Ui().PumpOneMessage();
  }
  if (!failed && decryptVersion_ != 0 && total > 0) {
    // Whole AES blocks: the read is padded up to 16 bytes, but never past
    // the space the caller gave.
    uint32_t padded = (total + 15u) & ~15u;
    if (padded > asked) padded = asked & ~15u;
    decryptor_.CbcDecryptInPlace(buffer, padded);
  }
  return failed ? -1 : static_cast<int>(total);
}

}  // namespace kav
