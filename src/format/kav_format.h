// The Kav archive format as both directions see it: block types, flags,
// fixed sizes, host systems, packing methods, the PPMd escape codes and the
// standard filter kinds. The reader, the decoders and the creator all take
// their numbers from here, so a bit has one name whichever side uses it.
//
// Every number in the format is little-endian. The archive marker itself is
// not here: the module must never hold its plain bytes (see
// archive/marker.h), and the creator builds it with ArchiveMarkerBytes().
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kav::format {

// ---- Marker and fixed sizes ---------------------------------------------

// "Kav!" 1A 07 00: the first 7 bytes of every archive.
constexpr size_t kMarkerSize = 7;
// The marker kept masked, so that a program holding this table does not hold
// the marker: a self-extractor finds its archive by the first marker in its
// own file.
constexpr uint8_t kMarkerMask = 0xA5;
constexpr uint8_t kMaskedMarker[kMarkerSize] = {
    'K' ^ kMarkerMask, 'a' ^ kMarkerMask,  'v' ^ kMarkerMask, '!' ^ kMarkerMask,
    0x1A ^ kMarkerMask, 0x07 ^ kMarkerMask, 0x00 ^ kMarkerMask};
// The plain marker, for the creator (never called by the module).
constexpr std::array<uint8_t, kMarkerSize> ArchiveMarkerBytes() {
  std::array<uint8_t, kMarkerSize> out{};
  for (size_t i = 0; i < kMarkerSize; i++) out[i] = kMaskedMarker[i] ^ kMarkerMask;
  return out;
}

// The marker is searched for in the first kMarkerSearchSpan bytes of a file
// (the self-extractor module in front of it is smaller than that).
constexpr size_t kMarkerSearchBuffer = 0x80000;
constexpr size_t kMarkerSearchRead = kMarkerSearchBuffer - 16;       // 524,272
constexpr size_t kMarkerSearchSpan = kMarkerSize + kMarkerSearchRead;  // 524,279

constexpr size_t kBlockPrefixSize = 7;
constexpr size_t kMainHeaderFixedSize = 13;
// Headers from this distance after the marker's start on are encrypted when
// the archive encrypts its headers (marker plus a 13-byte main header).
constexpr size_t kFirstEncryptedBlockOffset = kMarkerSize + kMainHeaderFixedSize;  // 20
constexpr size_t kEntryFixedSize = 32;  // file/service header up to the name
constexpr size_t kMaxStoredNameBytes = 4095;
constexpr size_t kSaltBytes = 8;
constexpr uint8_t kMaxCipherVersion = 36;

// ---- Blocks ----------------------------------------------------------------

constexpr uint8_t kMainBlock = 0x73;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldCommentBlock = 0x75;
constexpr uint8_t kServiceBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;

// Any block: a u32 count of data bytes after the header follows the prefix
// (file and service blocks always carry it; the reader skips the data of
// blocks it does not parse by it).
constexpr uint16_t kBlockHasData = 0x8000;

// Main header flags.
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;  // volumes named name.partN.kav
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kMainCipherVersion = 0x0200;  // a cipher version byte follows

// File and service header flags.
constexpr uint16_t kEntrySplitBefore = 0x0001;  // data continues from the previous volume
constexpr uint16_t kEntrySplitAfter = 0x0002;   // data continues in the next volume
constexpr uint16_t kEntryEncrypted = 0x0004;
constexpr uint16_t kEntryExtraBytes = 0x0008;  // trailing bytes outside the header CRC
constexpr uint16_t kEntrySolid = 0x0010;
constexpr uint16_t kEntryDirectoryMask = 0x00E0;  // all three set: a folder
constexpr uint16_t kEntryLargeSizes = 0x0100;
constexpr uint16_t kEntryUnicodeName = 0x0200;
constexpr uint16_t kEntrySalt = 0x0400;
constexpr uint16_t kEntryVersionSuffix = 0x0800;
constexpr uint16_t kEntryExtendedTimes = 0x1000;

// End header flags.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndZeroTail = 0x0004;  // only consulted for encrypted headers
constexpr uint16_t kEndVolumeIndex = 0x0008;

// ---- Entries -----------------------------------------------------------------

// Host systems: 0..2 store DOS/Windows attribute words.
constexpr uint8_t kHostDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;

// Packing methods: stored, then levels 1..5.
constexpr uint8_t kMethodStore = 0x30;
constexpr uint8_t kMethodBest = 0x35;

// Attribute bits of hosts 0..2.
constexpr uint32_t kHostAttrReadOnly = 0x01;
constexpr uint32_t kHostAttrVolumeLabel = 0x08;
constexpr uint32_t kHostAttrDirectory = 0x10;
constexpr uint32_t kHostAttrArchive = 0x20;

// Comment service blocks: attribute bit 0x01 marks UTF-16 text.
constexpr uint32_t kCommentUtf16 = 0x01;

// ---- PPMd blocks ---------------------------------------------------------

// The escape character's codes in a PPMd stream.
constexpr uint8_t kPpmCodeNewTables = 0;
constexpr uint8_t kPpmCodeLiteralEscape = 1;
constexpr uint8_t kPpmCodeEndOfEntry = 2;
constexpr uint8_t kPpmCodeFilterRecord = 3;
constexpr uint8_t kPpmCodeMatch = 4;
constexpr uint8_t kPpmCodeRun = 5;
// Lengths and distances the match and run codes carry.
constexpr uint32_t kPpmMatchMinLength = 32;
constexpr uint32_t kPpmMatchMaxLength = kPpmMatchMinLength + 255;
constexpr uint32_t kPpmMatchMinDistance = 2;
constexpr uint32_t kPpmRunMinLength = 4;
constexpr uint32_t kPpmRunMaxLength = kPpmRunMinLength + 255;

// ---- Filters -----------------------------------------------------------------

// The standard filters, recognised by their code's size and CRC-32 and run
// natively.
enum StandardFilterKind : uint32_t {
  kStandardNone = 0,
  kStandardX86Call = 1,
  kStandardX86CallJump = 2,
  kStandardIa64 = 3,
  kStandardRgb = 4,
  kStandardAudio = 5,
  kStandardDelta = 6,
  kStandardCaseEscape = 7,
};

}  // namespace kav::format
