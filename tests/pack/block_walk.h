// A small independent walker over plain (unencrypted) archives written by
// kavpack, for checking the layout rules byte by byte. It trusts nothing and
// fails the test on any inconsistency.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "crypt/crc32.h"

namespace kavpack_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Little-endian reads with no bounds check; WalkBlocks checks lengths before calling them.
inline uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
inline uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16); }

struct Block {
  size_t start = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t headerSize = 0;
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  uint32_t crc = 0;
  uint8_t version = 0;
  uint8_t method = 0;
  uint32_t attributes = 0;
  std::string name;
  Bytes data;
};

// Marker offset, or npos.
inline size_t FindMarker(const Bytes& b) {
  static const uint8_t marker[7] = {'K', 'a', 'v', '!', 0x1A, 0x07, 0x00};
  for (size_t i = 0; i + 7 <= b.size(); i++)
    if (std::equal(marker, marker + 7, b.begin() + static_cast<std::ptrdiff_t>(i))) return i;
  return std::string::npos;
}

// All blocks after the marker, the main header first. Checks every header CRC.
inline std::vector<Block> WalkBlocks(const Bytes& b) {
  std::vector<Block> blocks;
  size_t pos = FindMarker(b);
  EXPECT_NE(pos, std::string::npos);
  if (pos == std::string::npos) return blocks;
  pos += 7;
  while (pos < b.size()) {
    Block k;
    k.start = pos;
    // Seven bytes are the least a block needs: 2 of CRC, the type, 2 of flags and 2 of header
    // size.
    if (pos + 7 > b.size()) {
      ADD_FAILURE() << "truncated prefix at " << pos;
      break;
    }
    k.type = b[pos + 2];
    k.flags = U16(b, pos + 3);
    k.headerSize = U16(b, pos + 5);
    // A header size below 7 would not even cover its own prefix, and one past the buffer cannot be
    // read, so the walk stops there.
    if (k.headerSize < 7 || pos + k.headerSize > b.size()) {
      ADD_FAILURE() << "bad header size at " << pos;
      break;
    }
    uint32_t crc = kav::Crc32(b.data() + pos + 2, k.headerSize - 2);
    // Only the low 16 bits of the CRC-32 over type byte to header end are stored.
    EXPECT_EQ(U16(b, pos), crc & 0xFFFF) << "header CRC of block at " << pos;
    size_t next = pos + k.headerSize;
    // Types 0x74 and 0x7A carry the file-style fields and data right after the header; other
    // blocks end at their header.
    if (k.type == 0x74 || k.type == 0x7A) {
      k.packedSize = U32(b, pos + 7);
      k.unpackedSize = U32(b, pos + 11);
      k.crc = U32(b, pos + 16);
      k.version = b[pos + 24];
      k.method = b[pos + 25];
      uint16_t nameLength = U16(b, pos + 26);
      k.attributes = U32(b, pos + 28);
      size_t at = pos + 32;
      // Flag 0x0100 puts the high 32 bits of both sizes after the fixed fields and before the
      // name, moving the name by 8 bytes.
      if (k.flags & 0x0100) {
        k.packedSize |= static_cast<uint64_t>(U32(b, at)) << 32;
        k.unpackedSize |= static_cast<uint64_t>(U32(b, at + 4)) << 32;
        at += 8;
      }
      k.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(at + nameLength));
      if (next + k.packedSize > b.size()) {
        ADD_FAILURE() << "data past the end at " << pos;
        break;
      }
      k.data.assign(b.begin() + static_cast<std::ptrdiff_t>(next),
                    b.begin() + static_cast<std::ptrdiff_t>(next + k.packedSize));
      next += k.packedSize;
    }
    blocks.push_back(k);
    pos = next;
    if (k.type == 0x7B) break;
  }
  // The walk must end exactly at the buffer's end, whether it stopped at the end block or ran out
  // of bytes.
  EXPECT_EQ(pos, b.size()) << "bytes after the end block";
  return blocks;
}

}  // namespace kavpack_test
