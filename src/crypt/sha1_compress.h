// The SHA-1 block functions behind Sha1Update (internal to crypt/).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// Compresses one 64-byte block. When writeBack is given (it may equal block),
// it receives the schedule words W[64]..W[79] as little-endian numbers, which
// is what compressing a block in place leaves behind.
void Sha1CompressPortable(uint32_t state[5], const uint8_t* block, uint8_t* writeBack);

// Compresses blocks consecutive 64-byte blocks with the SHA instructions;
// writeBack (may equal data) receives W[64]..W[79] of the last block as
// little-endian numbers. Only call when UseShaInstructions() is true.
void Sha1CompressShaNi(uint32_t state[5], const uint8_t* data, size_t blocks,
                       uint8_t* writeBack = nullptr);

}  // namespace kav
