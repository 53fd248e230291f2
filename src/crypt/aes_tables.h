// Process-wide AES tables, computed from GF(2^8) on first use (internal to
// crypt/). Words are little-endian columns: byte 0 of a word is row 0.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  uint8_t rcon[10];
  // One inverse round as four lookups: invRound[k][x] is InvMixColumns of
  // InvSubBytes(x) standing in row k of a column.
  uint32_t invRound[4][256];
  // InvMixColumns of a raw byte standing in row k, for turning round keys
  // into their decryption form.
  uint32_t invMix[4][256];
};

extern AesTables g_aesTables;
void BuildAesTables();  // idempotent

// Decrypts blocks consecutive 16-byte blocks in CBC mode with the AES
// instructions. Only call when UseAesInstructions() is true.
void AesCbcDecryptNi(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                     size_t blocks);

}  // namespace kav
