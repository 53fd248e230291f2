// Parsing of file and service block headers: sizes, names in their three
// encodings (OEM, UTF-8, packed Unicode), salt, extended times, and the header
// CRC check that marks a damaged entry but still hands it over.
#include <cstring>

#include "archive/archive_reader.h"
#include "platform/bounded_text.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/messages.h"

namespace kav {

namespace {

constexpr size_t kUnicodeLimit = 1024;  // 1023 characters and a terminator

uint64_t Join(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }

}  // namespace

void NormaliseHostAttributes(EntryHeader& h) {
  h.unixMode = h.creatorSystem == kHostUnix ? h.attributes : kNoUnixMode;
  if (h.creatorSystem >= 3) h.attributes = IsDirectoryEntry(h) ? 0x10 : 0x20;
}

void DecodePackedUnicodeName(const char* oemName, const uint8_t* packed, size_t packedCount,
                             char16_t* out, size_t limit) {
  if (limit == 0) return;
  size_t in = 0;
  size_t pos = 0;
  auto oem = [&](size_t i) { return static_cast<uint8_t>(oemName[i]); };
  if (packedCount > 0) {
    const unsigned high = packed[in++];
    unsigned flags = 0;
    int flagBits = 0;
    // Every code checks that its operand bytes are there before taking them.
    while (in < packedCount && pos < limit) {
      if (flagBits == 0) {
        flags = packed[in++];
        flagBits = 8;
        if (in >= packedCount) break;
      }
      switch (flags >> 6) {
        case 0:
          out[pos++] = packed[in++];
          break;
        case 1:
          out[pos++] = static_cast<char16_t>((high << 8) | packed[in++]);
          break;
        case 2:
          if (in + 1 >= packedCount) {
            in = packedCount;
            break;
          }
          out[pos++] = static_cast<char16_t>(packed[in] | (packed[in + 1] << 8));
          in += 2;
          break;
        default: {
          unsigned length = packed[in++];
          if (length & 0x80) {
            if (in >= packedCount) break;
            uint8_t delta = packed[in++];
            for (length = (length & 0x7F) + 2; length > 0 && pos < limit; --length, ++pos) {
              out[pos] = static_cast<char16_t>((high << 8) | static_cast<uint8_t>(oem(pos) + delta));
            }
          } else {
            for (length += 2; length > 0 && pos < limit; --length, ++pos) out[pos] = oem(pos);
          }
          break;
        }
      }
      flags = (flags << 2) & 0xFF;
      flagBits -= 2;
    }
  }
  if (pos >= limit) pos = limit - 1;
  out[pos] = 0;
}

void ArchiveReader::ReadName(EntryHeader& h) {
  // Names longer than 4095 bytes keep their first 4095; the fields after the
  // name are still read from where the whole name ends.
  char stored[kMaxStoredNameBytes + 1];
  size_t taken = h.nameLength < kMaxStoredNameBytes ? h.nameLength : kMaxStoredNameBytes;
  header_.TakeBytes(stored, taken);
  std::memset(stored + taken, 0, sizeof stored - taken);
  header_.Skip(h.nameLength - taken);

  CopyBounded(h.name, kNameCapacity, stored);
  h.wideName[0] = 0;
  if (h.blockType != kFileBlock || !h.Has(kEntryUnicodeName)) return;

  size_t oemLength = std::strlen(stored);
  if (oemLength == taken) {
    DecodeUtf8(stored, h.wideName, kNameCapacity);
    // An undecodable name keeps its stored bytes rather than becoming empty.
    if (h.wideName[0] != 0) {
      WideToAnsi(h.wideName, h.name, kNameCapacity);
      AnsiToOemInPlace(h.name);
    }
  } else {
    DecodePackedUnicodeName(stored, reinterpret_cast<const uint8_t*>(stored) + oemLength + 1,
                            taken - oemLength - 1, h.wideName, kUnicodeLimit);
  }
  if (h.wideName[0] == 0) h.blockFlags &= static_cast<uint16_t>(~kEntryUnicodeName);
}

void ArchiveReader::ReadExtendedTimes(EntryHeader& h) {
  TimeRecord* times[4] = {&h.modifiedAt, &h.createdAt, &h.accessedAt, &h.archivedAt};
  unsigned flags = header_.TakeU16();
  for (int i = 0; i < 4; ++i) {
    unsigned mode = (flags >> ((3 - i) * 4)) & 0xF;
    if (!(mode & 0x8)) continue;
    TimeRecord& t = *times[i];
    if (i != 0) DosToTime(header_.TakeU32(), t);  // the modification time is already set
    if (mode & 0x4) ++t.second;
    unsigned count = mode & 0x3;
    uint32_t ticks = 0;
    for (unsigned j = 0; j < count; ++j) ticks |= uint32_t{header_.TakeU8()} << (8 * (j + 3 - count));
    t.subSecond = ticks;
  }
}

void ArchiveReader::ParseEntryHeader(EntryHeader& h, bool isService) {
  h.headerCrc16 = view_.prefix.headerCrc16;
  h.blockType = view_.prefix.blockType;
  h.blockFlags = view_.prefix.blockFlags;
  h.headerSize = view_.prefix.headerSize;
  h.packedSizeLow = header_.TakeU32();
  h.unpackedSizeLow = header_.TakeU32();
  h.creatorSystem = header_.TakeU8();
  h.contentCrc = header_.TakeU32();
  h.dosModTime = header_.TakeU32();
  h.neededVersion = header_.TakeU8();
  h.packingMethod = header_.TakeU8();
  h.nameLength = header_.TakeU16();
  h.attributes = header_.TakeU32();
  if (h.Has(kEntryLargeSizes)) {
    h.packedSizeHigh = header_.TakeU32();
    h.unpackedSizeHigh = header_.TakeU32();
  } else {
    h.packedSizeHigh = h.unpackedSizeHigh = 0;
    // The archiver did not know the size: taken as "very large".
    if (h.unpackedSizeLow == 0xFFFFFFFFu) {
      h.unpackedSizeLow = 0;
      h.unpackedSizeHigh = 0x7FFFFFFF;
    }
  }
  h.packedSize = Join(h.packedSizeHigh, h.packedSizeLow);
  h.unpackedSize = Join(h.unpackedSizeHigh, h.unpackedSizeLow);

  ReadName(h);

  if (isService) {
    // The header's bytes after the name (less the salt) are the service
    // data. Counted from where the name really ends, so 64-bit sizes do not
    // push the count past the header.
    size_t reserved = h.Has(kEntrySalt) ? kSaltBytes : 0;
    size_t used = header_.cursor + reserved;
    if (h.headerSize > used) {
      size_t count = h.headerSize - used;
      h.serviceData.Resize(count);
      header_.TakeBytes(h.serviceData.Data(), count);
    } else {
      h.serviceData.Clear();
    }
  } else {
    if (h.neededVersion < 20 && (h.attributes & 0x10)) h.blockFlags |= kEntryDirectoryMask;
    if (h.creatorSystem >= 6) h.attributes = IsDirectoryEntry(h) ? 0x10 : 0x20;
    for (char* p = h.name; *p; p = NextChar(p)) {
      if (*p == '/') *p = '\\';
    }
    for (char16_t* p = h.wideName; *p; ++p) {
      if (*p == u'/') *p = u'\\';
    }
  }

  if (h.Has(kEntrySalt)) {
    header_.TakeBytes(h.entrySalt, kSaltBytes);
  } else {
    std::memset(h.entrySalt, 0, kSaltBytes);
  }
  DosToTime(h.dosModTime, h.modifiedAt);
  h.createdAt = h.accessedAt = h.archivedAt = TimeRecord{};
  if (h.Has(kEntryExtendedTimes)) ReadExtendedTimes(h);

  view_.end = h.packedSize > UINT64_MAX - view_.end ? UINT64_MAX : view_.end + h.packedSize;

  uint16_t crc = header_.HeaderChecksum(h.Has(kEntryExtraBytes));
  if (crc != h.headerCrc16) {
    view_.headerDamaged = true;
    g_errors.RecordCode(Minor);
    if (isService) {
      // Appended where it fits; a very long name gives up its tail for it.
      static const char kMark[] = "- ???";
      size_t at = std::strlen(h.name);
      if (at > kNameCapacity - sizeof kMark) at = kNameCapacity - sizeof kMark;
      std::memcpy(h.name + at, kMark, sizeof kMark);
    }
    // An encrypted header that fails its check means a wrong password, which
    // LoadNextHeader reports; its decrypted name would be noise.
    if (!headerIsEncrypted_) {
      char shown[kNameCapacity];
      CopyBounded(shown, kNameCapacity, h.name);
      OemToAnsiInPlace(shown);
      g_errors.ReportError(LoadText(MsgFileHeaderCorrupt), shown);
    }
  }
}

}  // namespace kav
