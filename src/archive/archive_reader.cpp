// ArchiveReader: finds the archive in a file, checks its main header and reads
// one block header after another. Entry headers are parsed in
// entry_header.cpp; comments and service data in service_blocks.cpp.
#include "archive/archive_reader.h"

#include <cstring>

#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "archive/marker.h"
#include "platform/error_sink.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/run_state.h"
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
  password.text = ownPassword;
  password.capacity = sizeof ownPassword;
  // Only the reader reads through the pipe for comment and service data.
  pipe.reportProgress = false;
  // Headers come in reads of a few bytes each and the walk seeks from one
  // to the next: read ahead, so most of that is served from memory.
  UseReadAhead(kReadAheadBytes);
}

ArchiveReader::~ArchiveReader() {
  // The password may have been typed in for the encrypted headers.
  volatile char* p = ownPassword;
  for (size_t i = 0; i < sizeof ownPassword; ++i) p[i] = 0;
}

void ArchiveReader::UsePasswordField(char* text, size_t capacity) {
  if (text == nullptr || capacity == 0) {
    password.text = ownPassword;
    password.capacity = sizeof ownPassword;
  } else {
    password.text = text;
    password.capacity = capacity;
  }
}

bool ArchiveReader::OpenArchiveFile(const char* narrowName, const char16_t* wide) {
  if (!OpenExistingOrReport(narrowName, wide)) return false;
  if (!ValidateArchive(false)) {
    g_errors.ReportError(LoadText(MsgUnknownFormat), name);
    Release();
    return false;
  }
  return true;
}

void ArchiveReader::ValidateArchiveOrAbort(bool tolerateBadMainCrc) {
  if (!ValidateArchive(tolerateBadMainCrc)) {
    g_errors.ReportError(LoadText(MsgUnknownFormat), name);
    g_errors.Abort(Unrecoverable);
  }
}

bool ArchiveReader::FindMarker() {
  uint64_t start = Position();
  if (ReadUpTo(*this, marker, kMarkerSize) < kMarkerSize) return false;
  if (MatchesArchiveMarker(marker, kMarkerSize)) {
    if (start > UINT32_MAX) return false;
    markerOffset = static_cast<uint32_t>(start);
    return true;
  }
  // The 7 bytes already read stay in front of the window, so a marker that
  // starts inside them is found too; the searched span (524,279 bytes) is
  // the same.
  auto* data = static_cast<uint8_t*>(MemAlloc(kMarkerSearchBuffer));
  if (data == nullptr) g_errors.OutOfMemory();
  std::memcpy(data, marker, kMarkerSize);
  size_t got = kMarkerSize + ReadUpTo(*this, data + kMarkerSize, kMarkerSearchRead);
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
    markerOffset = static_cast<uint32_t>(found);
    MoveTo(static_cast<int64_t>(found));
    return ReadUpTo(*this, marker, kMarkerSize) == kMarkerSize;
  }
  MemFree(data);
  return false;
}

bool ArchiveReader::ValidateArchive(bool tolerateBadMainCrc) {
  // A reader is reused for the volumes of a set: nothing of the previous
  // file's main header may carry over.
  isSolid = hasComment = encryptedHeaders = false;
  markerOffset = 0;
  blockStart = blockEnd = 0;
  lastBlockType = 0;
  mainHeader = MainBlockHeader{};

  if (!IsOpen() || !FindMarker()) return false;
  // Without a readable header after the marker there is no archive to check
  // (LoadNextHeader has said why).
  if (LoadNextHeader() == 0) return false;
  SkipToBlockEnd();
  if (lastBlockType != kMainBlock || computedHeaderCrc != mainHeader.headerCrc16) {
    g_errors.ReportError(LoadText(MsgArchiveHeaderCorrupt), name);
    if (!tolerateBadMainCrc) return false;
  }
  uint16_t flags = mainHeader.blockFlags;
  isSolid = (flags & kMainSolid) != 0;
  hasComment = (flags & kMainOldComment) != 0;
  encryptedHeaders = (flags & kMainEncryptedHeaders) != 0;
  if (mainHeader.cipherVersion > kMaxCipherVersion) {
    g_errors.RecordCode(Minor);
    return false;
  }
  ScanLeadingServiceBlocks();
  return true;
}

void ArchiveReader::ScanLeadingServiceBlocks() {
  uint64_t savedStart = blockStart;
  uint64_t savedEnd = blockEnd;
  {
    PositionGuard guard(*this);
    while (LoadNextHeader() != 0 && lastBlockType == kServiceBlock) {
      if (std::strcmp(serviceHeader.name, "CMT") == 0) hasComment = true;
      SkipToBlockEnd();
    }
  }
  blockStart = savedStart;
  blockEnd = savedEnd;
}

void ArchiveReader::SkipToBlockEnd() {
  // A block that claims to reach past the end of the file stops at the end:
  // the next LoadNextHeader then finds no bytes and reports the archive cut
  // short, where seeking to a wild 64-bit offset could fail the whole run.
  if (!IsOpen()) return;
  // The file's length is asked again only when a block reaches past what is
  // known, or the file was reopened (another volume): one query per entry
  // would cost three seeks each.
  if (knownSizeSerial_ != reopenSerial || blockEnd > knownSize_) {
    knownSize_ = SizeOnDisk();
    knownSizeSerial_ = reopenSerial;
  }
  MoveTo(static_cast<int64_t>(blockEnd < knownSize_ ? blockEnd : knownSize_));
}

void ArchiveReader::ReportCorrupt(const char* what, int code) {
  headerDamaged = true;
  g_errors.RecordCode(code);
  g_errors.ReportError(LoadText(MsgFileHeaderCorrupt), what);
}

bool ArchiveReader::EndBlockTailIsZero() {
  uint64_t here = Position();
  if (here < 7) return false;
  PositionGuard guard(*this);
  MoveTo(static_cast<int64_t>(here - 7));
  uint8_t tail[7] = {1, 1, 1, 1, 1, 1, 1};
  if (ReadUpTo(*this, tail, sizeof tail) != sizeof tail) return false;
  for (uint8_t b : tail) {
    if (b != 0) return false;
  }
  return true;
}

bool ArchiveReader::SetUpHeaderDecryption() {
  if (ReadUpTo(*this, blockSalt, kSaltBytes) < kSaltBytes) return false;
  if (password.text[0] == 0 && !mayAskPassword) {
    Release();
    return false;
  }
  if (password.text[0] == 0) {
    size_t room = password.capacity < 128 ? password.capacity : 128;
    headerPasswordAsked_ = true;
    bool given = Ui().AskPassword(PasswordKind::EncryptedHeaders, name, password.text, room);
    password.text[room - 1] = 0;
    if (!given || password.text[0] == 0) {
      password.text[0] = 0;
      Release();
      g_errors.Abort(UserCancelled);
    }
  }
  SetupDecryptor(headerDecryptor, password.text, blockSalt,
                 mainHeader.cipherVersion >= kMaxCipherVersion, false);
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
    WipeMemory(password.text, password.capacity);
    WipeMemory(g_sfx.password, sizeof g_sfx.password);  // the front end's copy of the answer
    if (attempt == kHeaderPasswordTries) {
      g_errors.ReportError(LoadText(MsgCrcFailedEncrypted), name);
      Release();
      headerDamaged = true;
      g_errors.RecordCode(BadChecksum);
      return 0;
    }
    MoveTo(static_cast<int64_t>(blockStart));
  }
}

size_t ArchiveReader::LoadNextHeaderOnce() {
  if (!IsOpen()) return 0;
  blockStart = Position();
  headerIsEncrypted_ = encryptedHeaders && blockStart >= uint64_t{markerOffset} + kFirstEncryptedBlockOffset;
  header.Begin(this, nullptr);
  if (headerIsEncrypted_) {
    if (!SetUpHeaderDecryption()) return 0;
    header.decryptor = &headerDecryptor;
  }

  if (header.Fill(kBlockPrefixSize) == 0) {
    uint64_t size = SizeOnDisk();
    if (blockStart > size || blockEnd > size) {
      g_errors.ReportError(LoadText(MsgUnexpectedEnd), name);
      g_errors.RecordCode(Minor);
    }
    return 0;
  }
  prefix.headerCrc16 = header.TakeU16();
  prefix.blockType = header.TakeU8();
  prefix.blockFlags = header.TakeU16();
  prefix.headerSize = header.TakeU16();
  const uint8_t type = prefix.blockType;
  const uint16_t flags = prefix.blockFlags;
  if (prefix.headerSize < kBlockPrefixSize) {
    ReportCorrupt("???", BadChecksum);
    return 0;
  }
  // The old comment block, and a main header that embeds one, are read only
  // up to their fixed part.
  bool fixedPartOnly = type == kOldCommentBlock || (type == kMainBlock && (flags & kMainOldComment));
  header.Fill(fixedPartOnly ? kMainHeaderFixedSize - kBlockPrefixSize
                            : prefix.headerSize - kBlockPrefixSize);
  blockEnd = blockStart + prefix.headerSize;

  switch (type) {
    case kMainBlock:
      ParseMainHeader();
      break;
    case kEndBlock:
      ParseEndHeader();
      break;
    case kFileBlock:
      ParseEntryHeader(fileHeader, false);
      break;
    case kServiceBlock:
      ParseEntryHeader(serviceHeader, true);
      break;
    case kOldCommentBlock:
      break;
    default:
      if (flags & kBlockHasData) blockEnd = AddCapped(blockEnd, header.TakeU32());
      break;
  }

  computedHeaderCrc = header.HeaderChecksum(false);
  lastBlockType = type;

  if (headerIsEncrypted_) {
    blockEnd = AddCapped(blockEnd, header.Surplus() + kSaltBytes);
    // An end block whose encrypted bytes end in zeros is accepted as it is.
    if (computedHeaderCrc != prefix.headerCrc16 &&
        !(type == kEndBlock && (flags & kEndZeroTail) && EndBlockTailIsZero())) {
      if (headerPasswordAsked_) {
        headerPasswordWrong_ = true;
        return 0;
      }
      g_errors.ReportError(LoadText(MsgCrcFailedEncrypted), name);
      Release();
      headerDamaged = true;
      g_errors.RecordCode(BadChecksum);
      return 0;
    }
  }
  // Sizes are 64-bit and come from the file: a block whose end does not lie
  // after its start (the sum overflowed) cannot be walked past.
  if (blockEnd <= blockStart || blockEnd == UINT64_MAX) {
    ReportCorrupt("???", BadChecksum);
    return 0;
  }
  return header.filled;
}

void ArchiveReader::ParseMainHeader() {
  MainBlockHeader& m = mainHeader;
  m.headerCrc16 = prefix.headerCrc16;
  m.blockType = prefix.blockType;
  m.blockFlags = prefix.blockFlags;
  m.headerSize = prefix.headerSize;
  m.reserved1 = header.TakeU16();
  m.reserved2 = header.TakeU32();
  m.cipherVersion = (m.blockFlags & kMainCipherVersion) ? header.TakeU8() : 0;
}

void ArchiveReader::ParseEndHeader() {
  EndBlockHeader& e = endHeader;
  e.headerCrc16 = prefix.headerCrc16;
  e.blockType = prefix.blockType;
  e.blockFlags = prefix.blockFlags;
  e.archiveDataCrc = (e.blockFlags & kEndDataCrc) ? header.TakeU32() : 0;
  e.volumeIndex = (e.blockFlags & kEndVolumeIndex) ? header.TakeU16() : 0;
}

}  // namespace kav
