// The block layout of Kav archives: the marker, the main header, file and
// service headers and the end block, each built complete with its CRC-16.
#pragma once
#include <array>
#include <cstdint>

#include "byte_writer.h"
#include "format/kav_format.h"

namespace kavpack {

// The format's numbers, as the reader names them.
using namespace kav::format;

inline constexpr std::array<uint8_t, kMarkerSize> kMarker = ArchiveMarkerBytes();

// Sets headerSize (offset 5) and the CRC-16 (offset 0) of a finished header.
void SealHeader(Bytes& header);

// cipherVersion is written (with flag 0x0200) when it is not 0.
Bytes BuildMainHeader(uint16_t flags, uint8_t cipherVersion);

struct EntryFields {
  uint8_t type = kFileBlock;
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

// Derives the large-sizes, Unicode-name, salt, extended-times and has-data
// flags from the fields.
Bytes BuildEntryHeader(const EntryFields& fields);

Bytes BuildEndHeader(uint16_t flags);

}  // namespace kavpack
