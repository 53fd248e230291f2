// The block layout of Kav archives: the marker, the main header, file and
// service headers and the end block, each built complete with its CRC-16.
#pragma once
#include <cstdint>

#include "byte_writer.h"

namespace kavpack {

inline constexpr uint8_t kMarker[7] = {'K', 'a', 'v', '!', 0x1A, 0x07, 0x00};

enum BlockType : uint8_t {
  kMainBlock = 0x73,
  kFileBlock = 0x74,
  kServiceBlock = 0x7A,
  kEndBlock = 0x7B,
};

// Main header flags.
inline constexpr uint16_t kMainVolume = 0x0001;
inline constexpr uint16_t kMainSolid = 0x0008;
inline constexpr uint16_t kMainNewNaming = 0x0010;
inline constexpr uint16_t kMainEncryptedHeaders = 0x0080;
inline constexpr uint16_t kMainFirstVolume = 0x0100;
inline constexpr uint16_t kMainHasCipherVersion = 0x0200;

// File and service header flags.
inline constexpr uint16_t kEntryFromPrevious = 0x0001;
inline constexpr uint16_t kEntryToNext = 0x0002;
inline constexpr uint16_t kEntryEncrypted = 0x0004;
inline constexpr uint16_t kEntrySolid = 0x0010;
inline constexpr uint16_t kEntryDirectory = 0x00E0;
inline constexpr uint16_t kEntryLargeSizes = 0x0100;
inline constexpr uint16_t kEntryUnicodeName = 0x0200;
inline constexpr uint16_t kEntrySalt = 0x0400;
inline constexpr uint16_t kEntryExtendedTimes = 0x1000;
inline constexpr uint16_t kEntryHasData = 0x8000;

// End block flags.
inline constexpr uint16_t kEndNextVolume = 0x0001;

// Host system written into entries: 2 keeps the Windows attribute words that
// the module restores.
inline constexpr uint8_t kHostWindows = 2;

inline constexpr uint8_t kMethodStore = 0x30;

// Windows attribute bits.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;

// Comment service blocks: attribute bit 0x01 marks UTF-16 text.
inline constexpr uint32_t kCommentUtf16 = 0x01;

// Sets headerSize (offset 5) and the CRC-16 (offset 0) of a finished header.
void SealHeader(Bytes& header);

// cipherVersion is written (with flag 0x0200) when it is not 0.
Bytes BuildMainHeader(uint16_t flags, uint8_t cipherVersion);

struct EntryFields {
  BlockType type = kFileBlock;
  uint16_t flags = 0;  // split, encrypted, solid, directory bits; the rest is derived
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint8_t creatorSystem = kHostWindows;
  uint32_t contentCrc = 0;
  uint32_t dosTime = 0;
  uint8_t neededVersion = 29;
  uint8_t method = kMethodStore;
  uint32_t attributes = 0;
  Bytes storedName;
  bool unicodeName = false;
  bool hasSalt = false;
  uint8_t salt[8] = {};
  Bytes extendedTimes;  // empty: none
  bool largeSizes = false;  // write the high halves even when the sizes do not need them
};

// True when the sizes need the high halves (an unpacked low half of
// 0xFFFFFFFF would read as "size unknown", so it takes them too).
bool NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize);

// Derives flags 0x0100, 0x0200, 0x0400, 0x1000 and 0x8000 from the fields.
Bytes BuildEntryHeader(const EntryFields& fields);

Bytes BuildEndHeader(uint16_t flags);

}  // namespace kavpack
