// Finding blocks by type or service name, the archive comment, and unpacking
// the data of a service block into memory or a file.
#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_reader.h"
#include "platform/run_status.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "unpack/lz_decoder.h"

namespace kav {

namespace {

constexpr unsigned kHeadersPerBreakCheck = 128;
constexpr uint8_t kMaxServiceVersion = 36;

// Packed service data (a packed comment, security descriptor or stream) goes
// through a short-lived decoder of its own, so the extraction's decoder and
// its solid window stay untouched.
DecodeResult DecodeServiceStream(DataPipe& pipe, uint8_t version, uint64_t unpackedSize) {
  auto decoder = std::unique_ptr<LzDecoder>(new (std::nothrow) LzDecoder(&pipe));
  if (decoder == nullptr) return DecodeResult::OutOfMemory;
  return decoder->Decode(version, false, static_cast<int64_t>(unpackedSize));
}

}  // namespace

size_t ArchiveReader::ScanForBlockType(uint8_t blockType) {
  for (unsigned count = 1;; ++count) {
    size_t size = LoadNextHeader();
    if (size == 0) return 0;
    if (view_.type == blockType) return size;
    if (view_.type == kEndBlock) return 0;
    SkipToBlockEnd();
    if (count % kHeadersPerBreakCheck == 0) pipe_.PumpThrottled();
  }
}

size_t ArchiveReader::ScanForServiceName(const char* wanted) {
  for (unsigned count = 1;; ++count) {
    size_t size = LoadNextHeader();
    if (size == 0 || view_.type == kEndBlock) return 0;
    if (view_.type == kServiceBlock && std::strcmp(view_.service.name, wanted) == 0) return size;
    SkipToBlockEnd();
    if (count % kHeadersPerBreakCheck == 0) pipe_.PumpThrottled();
  }
}

bool ArchiveReader::LoadArchiveComment(GrowArray<uint8_t>& out) {
  out.Clear();
  if (!view_.hasComment || !IsOpen()) return false;
  PositionGuard guard(file_);
  if (view_.main.blockFlags & kMainOldComment) {
    // The old form inside the main header carries no text we use; its block
    // is read only to step over it.
    MoveTo(int64_t{view_.markerOffset} + static_cast<int64_t>(kFirstEncryptedBlockOffset));
    LoadNextHeader();
    return false;
  }
  MoveTo(int64_t{view_.markerOffset} + static_cast<int64_t>(kMarkerSize) + view_.main.headerSize);
  if (ScanForServiceName("CMT") == 0) return false;
  if (!UnpackServiceData(&out, nullptr, kCommentLimit)) {
    out.Clear();
    return false;
  }
  if (view_.service.attributes & 0x01) {
    // UTF-16 little-endian: an odd last byte is ignored, a zero character
    // ends the text.
    size_t units = out.Size() / 2;
    if (units > (SIZE_MAX - 1) / 4) g_errors.OutOfMemory();
    GrowArray<uint8_t> wide;
    wide.Resize((units + 1) * sizeof(char16_t));
    auto* text = reinterpret_cast<char16_t*>(wide.Data());
    LeBytesToWide(out.Data(), text, units);
    text[units] = 0;
    GrowArray<uint8_t> ansi;
    ansi.Resize(units * 4 + 1);
    WideToAnsi(text, reinterpret_cast<char*>(ansi.Data()), ansi.Size());
    ansi[ansi.Size() - 1] = 0;
    size_t length = std::strlen(reinterpret_cast<const char*>(ansi.Data()));
    out.Resize(length);
    if (length > 0) std::memcpy(out.Data(), ansi.Data(), length);
  } else if (!NarrowIsAnsiCodePage() && !out.Empty()) {
    // 8-bit text of the ANSI code page, in the module's own form (where
    // that is UTF-8, each character may take up to three bytes).
    if (out.Size() > (SIZE_MAX - 1) / 3) g_errors.OutOfMemory();
    GrowArray<uint8_t> narrow;
    narrow.Resize(out.Size() * 3 + 1);
    size_t length = AnsiCodePageToNarrow(reinterpret_cast<const char*>(out.Data()), out.Size(),
                                         reinterpret_cast<char*>(narrow.Data()), narrow.Size());
    out.Resize(length);
    if (length > 0) std::memcpy(out.Data(), narrow.Data(), length);
  }
  return !out.Empty();
}

bool ArchiveReader::UnpackServiceData(GrowArray<uint8_t>* memory, DiskFile* file, uint32_t memoryLimit) {
  const EntryHeader& h = view_.service;
  if (view_.computedHeaderCrc != h.headerCrc16) {
    g_errors.RecordCode(BadChecksum);
    return false;
  }
  if (h.packingMethod < '0' || h.packingMethod > '5' || h.neededVersion > kMaxServiceVersion) {
    return false;
  }
  if (h.packedSizeLow == 0 && !h.Has(kEntrySplitAfter)) return true;
  // No prompt is shown for service data: without the password the headers
  // took (or the caller gave) it stays packed.
  if (h.Has(kEntryEncrypted) && (!passwordTaken_ || kav::Password().Empty())) return false;

  if (memory != nullptr) {
    memory->Clear();
    if (h.unpackedSizeLow > memoryLimit) {
      g_errors.RecordCode(BadChecksum);
      return false;
    }
  }

  pipe_.Reset();
  pipe_.packed.ShowProgress(false);
  pipe_.packed.Begin(this, &h, h.packedSizeLow);
  if (memory != nullptr)
    pipe_.unpacked.BeginGrowing(memory, h.unpackedSizeLow);
  else
    pipe_.unpacked.Begin(file);
  if (h.Has(kEntryEncrypted)) {
    pipe_.packed.ConfigureDecryptor(h.neededVersion, kav::Password().View(), h.Has(kEntrySalt) ? h.entrySalt : nullptr,
                            h.neededVersion >= 36);
  }

  DecodeResult result = h.packingMethod == '0' ? pipe_.CopyStored(h.unpackedSizeLow)
                                               : DecodeServiceStream(pipe_, h.neededVersion, h.unpackedSizeLow);
  if (result == DecodeResult::OutOfMemory) g_errors.OutOfMemory();
  if (result == DecodeResult::Cancelled) g_errors.Abort(UserCancelled);
  // Short data is damaged whatever its CRC says, as is data that did not fit.
  if (result == DecodeResult::Damaged || pipe_.unpacked.Crc() != ~h.contentCrc || pipe_.unpacked.Overflowed() ||
      pipe_.unpacked.Written() < h.unpackedSizeLow) {
    g_errors.RecordCode(BadChecksum);
    if (memory != nullptr) memory->Clear();
    return false;
  }
  return true;
}

}  // namespace kav
