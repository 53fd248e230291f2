// Little-endian byte building for archive headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavpack {

using Bytes = std::vector<uint8_t>;

// Every Put function appends in little-endian order. PutU8 keeps only the low byte of the value it
// is given.
inline void PutU8(Bytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void PutU16(Bytes& out, uint32_t v) {
  PutU8(out, v & 0xFF);
  PutU8(out, (v >> 8) & 0xFF);
}
inline void PutU32(Bytes& out, uint32_t v) {
  // For example, 0x12345678 appends the bytes 78 56 34 12.
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline void PutBytes(Bytes& out, const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + count);
}
inline void PutBytes(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Overwrites two bytes that were already appended, so `at + 1` must be below out.size(). The
// header prefix makes offsets 0 and 5 valid.
inline void PatchU16(Bytes& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// These are the inverse of PutU16 and PutU32. The caller must make sure 2 or 4 bytes are readable
// at p.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kavpack
