// The two ways the CRC-32 is computed; Crc32Update chooses between them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

uint32_t Crc32UpdateTable(uint32_t crc, const uint8_t* p, size_t count);
#if defined(__x86_64__) || defined(__i386__)
// At least 64 bytes; only where the processor has PCLMULQDQ and SSE4.1.
uint32_t Crc32UpdateClmul(uint32_t crc, const uint8_t* p, size_t count);
#endif

}  // namespace kav
