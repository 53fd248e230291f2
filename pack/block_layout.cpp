/*
 * Builds each archive header as little-endian bytes. PutPrefix writes a seven-byte prefix: CRC,
 * type, flags and size, with the CRC and size as zero placeholders. Each builder then appends its
 * own fields, and SealHeader finally patches the size at offset 5 and the low 16 bits of a CRC-32
 * at offset 0. SealHeader must be the last step, because bytes appended after it would be covered
 * by neither the size nor the CRC.
 */
#include "block_layout.h"

#include <stdexcept>

#include "crypt/crc32.h"

namespace kavpack {

void SealHeader(Bytes& header) {
  // The size field holds only 16 bits, so a larger header is refused here rather than written with
  // a wrapped size.
  if (header.size() > 0xFFFF) throw std::runtime_error("header larger than 65535 bytes");
  PatchU16(header, 5, static_cast<uint32_t>(header.size()));
  // The CRC starts at offset 2, which leaves out the CRC field itself. It is computed after the
  // size patch, so the size bytes are covered.
  uint32_t crc = kav::Crc32(header.data() + 2, header.size() - 2);
  PatchU16(header, 0, crc & 0xFFFF);
}

static void PutPrefix(Bytes& out, uint8_t type, uint16_t flags) {
  PutU16(out, 0);  // CRC, sealed later
  PutU8(out, type);
  PutU16(out, flags);
  PutU16(out, 0);  // size, sealed later
}

Bytes BuildMainHeader(uint16_t flags, uint8_t cipherVersion) {
  Bytes out;
  // The flag is forced on whenever a version is given, so that the reader expects the extra byte.
  // If the caller sets the flag with cipherVersion 0, a 0 byte is still written.
  if (cipherVersion != 0) flags |= kMainCipherVersion;
  PutPrefix(out, kMainBlock, flags);
  PutU16(out, 0);  // reserved1
  PutU32(out, 0);  // reserved2
  if (flags & kMainCipherVersion) PutU8(out, cipherVersion);
  SealHeader(out);
  return out;
}

bool NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize) {
  // The two tests differ at the boundary. An unpacked size of 0xFFFFFFFF takes the large form
  // because of >=, but a packed size of 0xFFFFFFFF still fits in the short form because of >.
  return packedSize > 0xFFFFFFFFull || unpackedSize >= 0xFFFFFFFFull;
}

Bytes BuildEntryHeader(const EntryFields& f) {
  // The has-data bit is always set on entry headers, whatever the caller passed.
  uint16_t flags = f.flags | kBlockHasData;
  bool large = f.largeSizes || NeedsLargeSizes(f.packedSize, f.unpackedSize);
  if (large) flags |= kEntryLargeSizes;
  if (f.unicodeName) flags |= kEntryUnicodeName;
  if (f.hasSalt) flags |= kEntrySalt;
  if (!f.extendedTimes.empty()) flags |= kEntryExtendedTimes;
  // The stored name length is written as a 16-bit field, so a longer name cannot be described.
  if (f.storedName.size() > 0xFFFF) throw std::runtime_error("name too long");

  Bytes out;
  PutPrefix(out, f.type, flags);
  // Only the low 32 bits go here. For example, a packed size of 0x100000010 writes 0x10 here and 1
  // in the high half below.
  PutU32(out, static_cast<uint32_t>(f.packedSize));
  PutU32(out, static_cast<uint32_t>(f.unpackedSize));
  PutU8(out, f.creatorSystem);
  PutU32(out, f.contentCrc);
  PutU32(out, f.dosTime);
  PutU8(out, f.neededVersion);
  PutU8(out, f.method);
  PutU16(out, static_cast<uint32_t>(f.storedName.size()));
  PutU32(out, f.attributes);
  if (large) {
    PutU32(out, static_cast<uint32_t>(f.packedSize >> 32));
    PutU32(out, static_cast<uint32_t>(f.unpackedSize >> 32));
  }
  PutBytes(out, f.storedName);
  // Exactly 8 salt bytes are written, and only when hasSalt is set.
  if (f.hasSalt) PutBytes(out, f.salt, 8);
  PutBytes(out, f.extendedTimes);
  SealHeader(out);
  return out;
}

Bytes BuildEndHeader(uint16_t flags) {
  Bytes out;
  PutPrefix(out, kEndBlock, flags);
  SealHeader(out);
  return out;
}

}  // namespace kavpack
