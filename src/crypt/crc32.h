#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// CRC-32 with the reflected polynomial 0xEDB88320, table built at run time
// on first use. The register is not finalised: callers start with 0xFFFFFFFF
// and compare with the complement of the stored value.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t count);
// Convenience: the finished CRC-32 of a buffer (~Crc32Update(~0, ...)).
uint32_t Crc32(const void* data, size_t count);

}  // namespace kav
