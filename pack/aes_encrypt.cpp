/*
 * Encrypts data in place with AES-128 in CBC mode. The constructor expands the 16-byte key into
 * eleven round keys and copies the IV into the chain. CbcEncryptInPlace XORs each block with the
 * chain, encrypts it and keeps the ciphertext as the next chain, so successive calls continue one
 * stream. It uses AES instructions when kav::UseAesInstructions allows and the table-driven rounds
 * otherwise. The destructor zeroes the round keys, and AesCbcEncrypt wraps one construction and
 * one call.
 */
#include "aes_encrypt.h"

#include <cstring>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAVPACK_AES_NI 1
#endif

namespace kavpack {
namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Byte(uint32_t w, int k) { return (w >> (8 * k)) & 0xFF; }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (8 * k));
}
// Doubling in GF(2^8), reducing by 0x1B on overflow: 0x80 gives 0x1B and 0x57 gives 0xAE.
inline uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

// Forward round tables from the module's S-box: row 0 contributes
// (02, 01, 01, 03)·S[x] to its column, rows 1..3 the same rotated.
struct ForwardTables {
  const uint8_t* sbox;
  uint32_t round[4][256];
  ForwardTables() : sbox(kav::AesSbox()) {
    for (int i = 0; i < 256; i++) {
      const uint8_t s = sbox[i], s2 = XTime(s);
      // Byte k of a little-endian state word is row k, so the low byte holds 2·S and the high byte
      // holds 3·S, computed as 2·S ^ S.
      const uint32_t w = uint32_t(s2) | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(s2 ^ s) << 24);
      for (int k = 0; k < 4; k++) round[k][i] = k ? Rotl(w, 8 * k) : w;
    }
  }
};

const ForwardTables& Tables() {
  // A function-local static is built once, on first use, and its initialization is thread-safe in
  // C++11.
  static const ForwardTables tables;
  return tables;
}

#define KAVPACK_FWD_COLUMN(a, b, c, d, key)                                             \
  (t.round[0][Byte(a, 0)] ^ t.round[1][Byte(b, 1)] ^ t.round[2][Byte(c, 2)] ^ \
   t.round[3][Byte(d, 3)] ^ (key))
#define KAVPACK_LAST_COLUMN(a, b, c, d, key)                                                        \
  ((uint32_t(t.sbox[Byte(a, 0)]) | (uint32_t(t.sbox[Byte(b, 1)]) << 8) |                           \
    (uint32_t(t.sbox[Byte(c, 2)]) << 16) | (uint32_t(t.sbox[Byte(d, 3)]) << 24)) ^ (key))

// ShiftRows moves row k left by k, so column c takes row k from column c + k.
void EncryptBlockPortable(const uint8_t rk[11][16], uint8_t block[16]) {
  const ForwardTables& t = Tables();
  uint32_t s0 = LoadLe32(block) ^ LoadLe32(rk[0]), s1 = LoadLe32(block + 4) ^ LoadLe32(rk[0] + 4);
  uint32_t s2 = LoadLe32(block + 8) ^ LoadLe32(rk[0] + 8), s3 = LoadLe32(block + 12) ^ LoadLe32(rk[0] + 12);
  // Rounds 1 to 9 each do SubBytes, ShiftRows, MixColumns and AddRoundKey through four table
  // lookups per column. The final round below has no MixColumns, so it takes plain S-box bytes.
  for (int r = 1; r < 10; r++) {
    const uint32_t n0 = KAVPACK_FWD_COLUMN(s0, s1, s2, s3, LoadLe32(rk[r]));
    const uint32_t n1 = KAVPACK_FWD_COLUMN(s1, s2, s3, s0, LoadLe32(rk[r] + 4));
    const uint32_t n2 = KAVPACK_FWD_COLUMN(s2, s3, s0, s1, LoadLe32(rk[r] + 8));
    const uint32_t n3 = KAVPACK_FWD_COLUMN(s3, s0, s1, s2, LoadLe32(rk[r] + 12));
    s0 = n0;
    s1 = n1;
    s2 = n2;
    s3 = n3;
  }
  StoreLe32(block, KAVPACK_LAST_COLUMN(s0, s1, s2, s3, LoadLe32(rk[10])));
  StoreLe32(block + 4, KAVPACK_LAST_COLUMN(s1, s2, s3, s0, LoadLe32(rk[10] + 4)));
  StoreLe32(block + 8, KAVPACK_LAST_COLUMN(s2, s3, s0, s1, LoadLe32(rk[10] + 8)));
  StoreLe32(block + 12, KAVPACK_LAST_COLUMN(s3, s0, s1, s2, LoadLe32(rk[10] + 12)));
}

#ifdef KAVPACK_AES_NI
__attribute__((target("aes,sse4.1"))) void CbcEncryptNi(const uint8_t rk[11][16], uint8_t chain[16],
                                                       uint8_t* data, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rk[r]));
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);
  for (size_t b = 0; b < blocks; b++) {
    // Plaintext is XORed with the previous ciphertext (the IV for the first block) and with round
    // key 0 before the nine full rounds.
    c = _mm_xor_si128(_mm_xor_si128(_mm_loadu_si128(p + b), c), k[0]);
    for (int r = 1; r < 10; r++) c = _mm_aesenc_si128(c, k[r]);
    c = _mm_aesenclast_si128(c, k[10]);
    _mm_storeu_si128(p + b, c);
  }
  // The chain is saved so that the next call continues the CBC stream.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), c);
}
#endif

}  // namespace

AesEncryptor::AesEncryptor(const uint8_t key[16], const uint8_t iv[16]) {
  const uint8_t* sbox = Tables().sbox;
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadLe32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint32_t temp = w[i - 1];
    if (i % 4 == 0) {
      // Rotating left by 24 moves byte 1 into byte 0 in little-endian order, which is RotWord. The
      // round constant then goes into byte 0 only.
      temp = Rotl(temp, 24);
      temp = uint32_t(sbox[Byte(temp, 0)]) | (uint32_t(sbox[Byte(temp, 1)]) << 8) |
             (uint32_t(sbox[Byte(temp, 2)]) << 16) | (uint32_t(sbox[Byte(temp, 3)]) << 24);
      temp ^= rcon;
      // rcon runs 1, 2, 4, ..., 0x80, 0x1B, 0x36 over the ten expansion steps.
      rcon = XTime(rcon);
    }
    w[i] = w[i - 4] ^ temp;
  }
  // w[i] becomes bytes 4*(i%4) of round key i/4; for example, w[5] fills bytes 4 to 7 of round key
  // 1.
  for (int i = 0; i < 44; i++) StoreLe32(roundKeys_[i / 4] + 4 * (i % 4), w[i]);
  std::memset(w, 0, sizeof w);
  std::memcpy(chain_, iv, 16);
}

AesEncryptor::~AesEncryptor() {
  // Volatile writes keep the zeroing from being dropped as dead stores.
  volatile uint8_t* p = &roundKeys_[0][0];
  for (size_t i = 0; i < sizeof roundKeys_; i++) p[i] = 0;
}

size_t AesEncryptor::CbcEncryptInPlace(uint8_t* data, size_t length) {
  // A trailing partial block is left untouched: a length of 40 gives 2 blocks, returns 32 and
  // leaves the last 8 bytes as they were.
  const size_t blocks = length / 16;
#ifdef KAVPACK_AES_NI
  if (kav::UseAesInstructions()) {
    CbcEncryptNi(roundKeys_, chain_, data, blocks);
    return blocks * 16;
  }
#endif
  for (size_t b = 0; b < blocks; b++) {
    uint8_t* block = data + 16 * b;
    for (int i = 0; i < 16; i++) block[i] ^= chain_[i];
    EncryptBlockPortable(roundKeys_, block);
    std::memcpy(chain_, block, 16);
  }
  return blocks * 16;
}

void AesCbcEncrypt(const uint8_t key[16], const uint8_t iv[16], uint8_t* data, size_t length) {
  AesEncryptor aes(key, iv);
  aes.CbcEncryptInPlace(data, length);
}

}  // namespace kavpack
