// ArchiveReader: finds the archive in a file, checks its main header and reads
// one block header after another. Entry headers are parsed in
// entry_header.cpp; comments and service data in service_blocks.cpp.
#include "archive/archive_reader.h"

#include <cstring>

#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "archive/marker.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

size_t ReadUpTo(DiskFile& file, void* out, size_t count) {
  auto* p = static_cast<uint8_t*>(out);
  size_t total = 0;
  while (total < count) {
    int64_t got = file.ReadInto(p + total, count - total);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

constexpr size_t kReadAheadBytes = 0x20000;

// a + b, or UINT64_MAX when that does not fit.
uint64_t AddCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

}  // namespace

ArchiveReader::ArchiveReader() {
  // Only the reader reads through the pipe for comment and service data.
  pipe_.packed.ShowProgress(false);
  // Headers come in reads of a few bytes each and the walk seeks from one
  // to the next: read ahead, so most of that is served from memory.
  file_.UseReadAhead(kReadAheadBytes);
}

ArchiveReader::~ArchiveReader() = default;

void ArchiveReader::PrepareFileEntry() {
  OemToAnsiInPlace(view_.file.name);
  NormaliseFileHostAttributes();
}

bool ArchiveReader::OpenArchiveFile(const char* narrowName, const char16_t* wide) {
  if (!OpenExistingOrReport(narrowName, wide)) return false;
  if (!ValidateArchive(false)) {
    g_errors.ReportError(LoadText(MsgUnknownFormat), file_.name);
    Release();
    return false;
  }
  return true;
}

void ArchiveReader::ValidateArchiveOrAbort(bool tolerateBadMainCrc) {
  if (!ValidateArchive(tolerateBadMainCrc)) {
    g_errors.ReportError(LoadText(MsgUnknownFormat), file_.name);
    g_errors.Abort(Unrecoverable);
  }
}

bool ArchiveReader::FindMarker() {
  uint64_t start = Position();
  if (ReadUpTo(file_, marker_, kMarkerSize) < kMarkerSize) return false;
  if (MatchesArchiveMarker(marker_, kMarkerSize)) {
    if (start > UINT32_MAX) return false;
    view_.markerOffset = static_cast<uint32_t>(start);
    return true;
  }
  // The 7 bytes already read stay in front of the window, so a marker that
  // starts inside them is found too; the searched span (524,279 bytes) is
  // the same.
  auto* data = static_cast<uint8_t*>(MemAlloc(kMarkerSearchBuffer));
  if (data == nullptr) g_errors.OutOfMemory();
  std::memcpy(data, marker_, kMarkerSize);
  size_t got = kMarkerSize + ReadUpTo(file_, data + kMarkerSize, kMarkerSearchRead);
  for (size_t i = 1; i + kMarkerSize <= got; ++i) {
    uint8_t first;
    CopyArchiveMarker(&first, 1);
    const void* hit = std::memchr(data + i, first, got - kMarkerSize + 1 - i);
    if (hit == nullptr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (!MatchesArchiveMarker(data + i, kMarkerSize)) continue;
    uint64_t found = start + i;
    MemFree(data);
    if (found > UINT32_MAX) return false;
    view_.markerOffset = static_cast<uint32_t>(found);
    MoveTo(static_cast<int64_t>(found));
    return ReadUpTo(file_, marker_, kMarkerSize) == kMarkerSize;
  }
  MemFree(data);
  return false;
}

bool ArchiveReader::ValidateArchive(bool tolerateBadMainCrc) {
  // A reader is reused for the volumes of a set: nothing of the previous
  // file's main header may carry over.
  view_.isSolid = view_.hasComment = view_.encryptedHeaders = false;
  view_.markerOffset = 0;
  view_.start = view_.end = 0;
  view_.type = 0;
  view_.main = MainBlockHeader{};

  if (!IsOpen() || !FindMarker()) return false;
  // Without a readable header after the marker there is no archive to check
  // (LoadNextHeader has said why).
  if (LoadNextHeader() == 0) return false;
  SkipToBlockEnd();
  if (view_.type != kMainBlock || view_.computedHeaderCrc != view_.main.headerCrc16) {
    g_errors.ReportError(LoadText(MsgArchiveHeaderCorrupt), file_.name);
    if (!tolerateBadMainCrc) return false;
  }
  uint16_t flags = view_.main.blockFlags;
  view_.isSolid = (flags & kMainSolid) != 0;
  view_.hasComment = (flags & kMainOldComment) != 0;
  view_.encryptedHeaders = (flags & kMainEncryptedHeaders) != 0;
  if (view_.main.cipherVersion > kMaxCipherVersion) {
    g_errors.RecordCode(Minor);
    return false;
  }
  ScanLeadingServiceBlocks();
  return true;
}

void ArchiveReader::ScanLeadingServiceBlocks() {
  uint64_t savedStart = view_.start;
  uint64_t savedEnd = view_.end;
  {
    PositionGuard guard(file_);
    while (LoadNextHeader() != 0 && view_.type == kServiceBlock) {
      if (std::strcmp(view_.service.name, "CMT") == 0) view_.hasComment = true;
      SkipToBlockEnd();
    }
  }
  view_.start = savedStart;
  view_.end = savedEnd;
}

void ArchiveReader::SkipToBlockEnd() {
  // A block that claims to reach past the end of the file stops at the end:
  // the next LoadNextHeader then finds no bytes and reports the archive cut
  // short, where seeking to a wild 64-bit offset could fail the whole run.
  if (!IsOpen()) return;
  // The file's length is asked again only when a block reaches past what is
  // known, or the file was reopened (another volume): one query per entry
  // would cost three seeks each.
  if (knownSizeSerial_ != file_.reopenSerial || view_.end > knownSize_) {
    knownSize_ = SizeOnDisk();
    knownSizeSerial_ = file_.reopenSerial;
  }
  MoveTo(static_cast<int64_t>(view_.end < knownSize_ ? view_.end : knownSize_));
}

void ArchiveReader::ReportCorrupt(const char* what, int code) {
  view_.headerDamaged = true;
  g_errors.RecordCode(code);
  g_errors.ReportError(LoadText(MsgFileHeaderCorrupt), what);
}

bool ArchiveReader::EndBlockTailIsZero() {
  uint64_t here = Position();
  if (here < 7) return false;
  PositionGuard guard(file_);
  MoveTo(static_cast<int64_t>(here - 7));
  uint8_t tail[7] = {1, 1, 1, 1, 1, 1, 1};
  if (ReadUpTo(file_, tail, sizeof tail) != sizeof tail) return false;
  for (uint8_t b : tail) {
    if (b != 0) return false;
  }
  return true;
}

bool ArchiveReader::SetUpHeaderDecryption() {
  if (ReadUpTo(file_, blockSalt_, kSaltBytes) < kSaltBytes) return false;
  PasswordHolder& password = kav::Password();
  if (password.Empty()) passwordTaken_ = false;  // cleared since it was taken
  if (!passwordTaken_ && !mayAskPassword_) {
    Release();
    return false;
  }
  if (!passwordTaken_) {
    // Until this header's CRC proves it, a wrong password is asked for again.
    headerPasswordAsked_ = true;
    if (password.Empty() && !(Ui().AskPassword(PasswordKind::EncryptedHeaders, file_.name) && !password.Empty())) {
      password.Clear();
      Release();
      g_errors.Abort(UserCancelled);
    }
    passwordTaken_ = true;
  }
  SetupDecryptor(headerDecryptor_, password.View(), blockSalt_,
                 view_.main.cipherVersion >= kMaxCipherVersion, false);
  return true;
}

// A password typed for encrypted headers is proved by the first header's
// CRC: a wrong one is asked for again, three times in all.
size_t ArchiveReader::LoadNextHeader() {
  constexpr int kHeaderPasswordTries = 3;
  for (int attempt = 1;; ++attempt) {
    headerPasswordAsked_ = false;
    headerPasswordWrong_ = false;
    size_t got = LoadNextHeaderOnce();
    if (!headerPasswordWrong_) return got;
    passwordTaken_ = false;
    kav::Password().Clear();  // so that the next try asks again
    if (attempt == kHeaderPasswordTries) {
      g_errors.ReportError(LoadText(MsgCrcFailedEncrypted), file_.name);
      Release();
      view_.headerDamaged = true;
      g_errors.RecordCode(BadChecksum);
      return 0;
    }
    MoveTo(static_cast<int64_t>(view_.start));
  }
}

size_t ArchiveReader::LoadNextHeaderOnce() {
  if (!IsOpen()) return 0;
  view_.start = Position();
  headerIsEncrypted_ = view_.encryptedHeaders && view_.start >= uint64_t{view_.markerOffset} + kFirstEncryptedBlockOffset;
  header_.Begin(&file_, nullptr);
  if (headerIsEncrypted_) {
    if (!SetUpHeaderDecryption()) return 0;
    header_.decryptor = &headerDecryptor_;
  }

  if (header_.Fill(kBlockPrefixSize) == 0) {
    uint64_t size = SizeOnDisk();
    if (view_.start > size || view_.end > size) {
      g_errors.ReportError(LoadText(MsgUnexpectedEnd), file_.name);
      g_errors.RecordCode(Minor);
    }
    return 0;
  }
  view_.prefix.headerCrc16 = header_.TakeU16();
  view_.prefix.blockType = header_.TakeU8();
  view_.prefix.blockFlags = header_.TakeU16();
  view_.prefix.headerSize = header_.TakeU16();
  const uint8_t type = view_.prefix.blockType;
  const uint16_t flags = view_.prefix.blockFlags;
  if (view_.prefix.headerSize < kBlockPrefixSize) {
    ReportCorrupt("???", BadChecksum);
    return 0;
  }
  // The old comment block, and a main header that embeds one, are read only
  // up to their fixed part.
  bool fixedPartOnly = type == kOldCommentBlock || (type == kMainBlock && (flags & kMainOldComment));
  header_.Fill(fixedPartOnly ? kMainHeaderFixedSize - kBlockPrefixSize
                            : view_.prefix.headerSize - kBlockPrefixSize);
  view_.end = view_.start + view_.prefix.headerSize;

  switch (type) {
    case kMainBlock:
      ParseMainHeader();
      break;
    case kEndBlock:
      ParseEndHeader();
      break;
    case kFileBlock:
      ParseEntryHeader(view_.file, false);
      break;
    case kServiceBlock:
      ParseEntryHeader(view_.service, true);
      break;
    case kOldCommentBlock:
      break;
    default:
      if (flags & kBlockHasData) view_.end = AddCapped(view_.end, header_.TakeU32());
      break;
  }

  view_.computedHeaderCrc = header_.HeaderChecksum(false);
  view_.type = type;

  if (headerIsEncrypted_) {
    view_.end = AddCapped(view_.end, header_.Surplus() + kSaltBytes);
    // An end block whose encrypted bytes end in zeros is accepted as it is.
    if (view_.computedHeaderCrc != view_.prefix.headerCrc16 &&
        !(type == kEndBlock && (flags & kEndZeroTail) && EndBlockTailIsZero())) {
      if (headerPasswordAsked_) {
        headerPasswordWrong_ = true;
        return 0;
      }
      g_errors.ReportError(LoadText(MsgCrcFailedEncrypted), file_.name);
      Release();
      view_.headerDamaged = true;
      g_errors.RecordCode(BadChecksum);
      return 0;
    }
  }
  // Sizes are 64-bit and come from the file: a block whose end does not lie
  // after its start (the sum overflowed) cannot be walked past.
  if (view_.end <= view_.start || view_.end == UINT64_MAX) {
    ReportCorrupt("???", BadChecksum);
    return 0;
  }
  return header_.filled;
}

void ArchiveReader::ParseMainHeader() {
  MainBlockHeader& m = view_.main;
  m.headerCrc16 = view_.prefix.headerCrc16;
  m.blockType = view_.prefix.blockType;
  m.blockFlags = view_.prefix.blockFlags;
  m.headerSize = view_.prefix.headerSize;
  m.reserved1 = header_.TakeU16();
  m.reserved2 = header_.TakeU32();
  m.cipherVersion = (m.blockFlags & kMainCipherVersion) ? header_.TakeU8() : 0;
}

void ArchiveReader::ParseEndHeader() {
  EndBlockHeader& e = view_.endBlock;
  e.headerCrc16 = view_.prefix.headerCrc16;
  e.blockType = view_.prefix.blockType;
  e.blockFlags = view_.prefix.blockFlags;
  e.archiveDataCrc = (e.blockFlags & kEndDataCrc) ? header_.TakeU32() : 0;
  e.volumeIndex = (e.blockFlags & kEndVolumeIndex) ? header_.TakeU16() : 0;
}

}  // namespace kav
