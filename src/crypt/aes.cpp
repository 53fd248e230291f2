// AES-128 decryption, CBC mode. The portable path uses the four-table form of
// the equivalent inverse cipher; its round keys are the same ones the AES
// instructions take, so both paths share SetKey.
#include "crypt/aes.h"

#include <cstring>

#include "crypt/aes_tables.h"
#include "crypt/cpu_features.h"
#include "platform/memory.h"

namespace kav {

AesTables g_aesTables;

namespace {

// Set only after every table is complete, so later calls return at once.
bool g_aesTablesBuilt = false;

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline uint8_t XTime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

inline uint32_t Byte(uint32_t w, int k) { return (w >> (8 * k)) & 0xFF; }

}  // namespace

void BuildAesTables() {
  if (g_aesTablesBuilt) return;
  AesTables& t = g_aesTables;
  // Powers and logarithms of the generator 3 under the polynomial 0x11B.
  uint8_t power[256];
  uint8_t logarithm[256] = {};
  uint8_t x = 1;
  // x ^ XTime(x) multiplies x by 3; starting from 1, the 255 steps visit each nonzero byte once,
  // which fills every logarithm entry except that of 0.
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = uint8_t(x ^ XTime(x));
  }
  power[255] = power[0];
  auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
    // Zero has no logarithm (its entry stays 0), so any product with it is handled apart.
    if (a == 0 || b == 0) return 0;
    return power[(logarithm[a] + logarithm[b]) % 255];
  };
  // S-box: multiplicative inverse followed by the affine map with 0x63.
  for (int i = 0; i < 256; i++) {
    // The inverse's logarithm is 255 minus the byte's; the modulo maps byte 1 (logarithm 0) to
    // power[0], which is 1.
    const uint8_t inv = i == 0 ? 0 : power[(255 - logarithm[i]) % 255];
    uint32_t s = inv;
    // Shifting inside 32 bits and folding the high byte back with s >> 8 turns each shift into an
    // 8-bit rotation by 1 to 4 bits.
    s ^= (s << 1) ^ (s << 2) ^ (s << 3) ^ (s << 4);
    s = (s ^ (s >> 8)) & 0xFF;
    t.sbox[i] = uint8_t(s ^ 0x63);
    t.invSbox[t.sbox[i]] = uint8_t(i);
  }
  uint8_t r = 1;
  // Ten round constants, each the previous doubled in the field: 01, 02, 04, ... 80, 1B, 36.
  for (int i = 0; i < 10; i++, r = XTime(r)) t.rcon[i] = r;
  // A byte in row 0 contributes (0e, 09, 0d, 0b)·x to the column; rows 1..3
  // contribute the same words rotated by one byte each.
  for (int i = 0; i < 256; i++) {
    const uint8_t v = uint8_t(i);
    const uint32_t mix = uint32_t(mul(v, 0x0E)) | (uint32_t(mul(v, 0x09)) << 8) |
                         (uint32_t(mul(v, 0x0D)) << 16) | (uint32_t(mul(v, 0x0B)) << 24);
    // invRound applies the inverse S-box before the mixing, so one lookup serves both steps of a
    // decryption round.
    const uint8_t u = t.invSbox[i];
    const uint32_t round = uint32_t(mul(u, 0x0E)) | (uint32_t(mul(u, 0x09)) << 8) |
                           (uint32_t(mul(u, 0x0D)) << 16) | (uint32_t(mul(u, 0x0B)) << 24);
    for (int k = 0; k < 4; k++) {
      // Byte k of a little-endian word is row k of the column; rotating by 8k moves the four
      // coefficients to start at that row.
      t.invMix[k][i] = k ? Rotl(mix, 8 * k) : mix;
      t.invRound[k][i] = k ? Rotl(round, 8 * k) : round;
    }
  }
  g_aesTablesBuilt = true;
}

const uint8_t* AesSbox() {
  BuildAesTables();
  return g_aesTables.sbox;
}

AesDecryptor::AesDecryptor() { BuildAesTables(); }

AesDecryptor::~AesDecryptor() { WipeMemory(roundKeys, sizeof(roundKeys)); }

void AesDecryptor::SetKey(const uint8_t key[kAesKeySize], const uint8_t iv[kAesBlockSize]) {
  const AesTables& t = g_aesTables;
  // 44 words make the 11 round keys of four words each.
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadLe32(key + 4 * i);
  for (int i = 4; i < 44; i++) {
    uint32_t temp = w[i - 1];
    if (i % 4 == 0) {
      // RotWord then SubWord, then the round constant in row 0.
      temp = Rotl(temp, 24);
      temp = uint32_t(t.sbox[Byte(temp, 0)]) | (uint32_t(t.sbox[Byte(temp, 1)]) << 8) |
             (uint32_t(t.sbox[Byte(temp, 2)]) << 16) | (uint32_t(t.sbox[Byte(temp, 3)]) << 24);
      // The constant lands in the low byte, which is row 0.
      temp ^= t.rcon[i / 4 - 1];
    }
    w[i] = w[i - 4] ^ temp;
  }
  for (int round = 0; round <= 10; round++) {
    for (int c = 0; c < 4; c++) {
      uint32_t v = w[4 * round + c];
      // In the equivalent inverse cipher, only rounds 1 to 9 take their keys through
      // InvMixColumns. Rounds 0 and 10 are used as the expansion gave them.
      if (round > 0 && round < 10) {
        v = t.invMix[0][Byte(v, 0)] ^ t.invMix[1][Byte(v, 1)] ^ t.invMix[2][Byte(v, 2)] ^
            t.invMix[3][Byte(v, 3)];
      }
      StoreLe32(roundKeys[round] + 4 * c, v);
    }
  }
  // Through volatile, the clearing stores cannot be dropped as dead writes.
  volatile uint32_t* wipe = w;
  for (int i = 0; i < 44; i++) wipe[i] = 0;
  // Every SetKey restarts the CBC chain at the given IV.
  memcpy(chain, iv, kAesBlockSize);
  mode = kDecrypt;
}

namespace {

// Column c of the next state takes row k from column c - k (InvShiftRows),
// then one lookup per row does InvSubBytes and InvMixColumns together.
#define KAV_INV_COLUMN(a, b, c, d, key)                                                 \
  (t.invRound[0][Byte(a, 0)] ^ t.invRound[1][Byte(b, 1)] ^ t.invRound[2][Byte(c, 2)] ^ \
   t.invRound[3][Byte(d, 3)] ^ (key))
#define KAV_LAST_COLUMN(a, b, c, d, key)                                                   \
  ((uint32_t(t.invSbox[Byte(a, 0)]) | (uint32_t(t.invSbox[Byte(b, 1)]) << 8) |              \
    (uint32_t(t.invSbox[Byte(c, 2)]) << 16) | (uint32_t(t.invSbox[Byte(d, 3)]) << 24)) ^ \
   (key))

void DecryptBlockPortable(const uint8_t roundKeys[11][16], const uint8_t in[16], uint8_t out[16]) {
  const AesTables& t = g_aesTables;
  // Decryption walks the round keys backwards, from 10 down to 0.
  const uint8_t* rk = roundKeys[10];
  uint32_t s0 = LoadLe32(in) ^ LoadLe32(rk), s1 = LoadLe32(in + 4) ^ LoadLe32(rk + 4);
  uint32_t s2 = LoadLe32(in + 8) ^ LoadLe32(rk + 8), s3 = LoadLe32(in + 12) ^ LoadLe32(rk + 12);
  for (int round = 9; round >= 1; round--) {
    rk = roundKeys[round];
    // The argument order does InvShiftRows: column 0 takes row 1 from column 3, row 2 from column
    // 2 and row 3 from column 1.
    const uint32_t n0 = KAV_INV_COLUMN(s0, s3, s2, s1, LoadLe32(rk));
    const uint32_t n1 = KAV_INV_COLUMN(s1, s0, s3, s2, LoadLe32(rk + 4));
    const uint32_t n2 = KAV_INV_COLUMN(s2, s1, s0, s3, LoadLe32(rk + 8));
    const uint32_t n3 = KAV_INV_COLUMN(s3, s2, s1, s0, LoadLe32(rk + 12));
    s0 = n0;
    s1 = n1;
    s2 = n2;
    s3 = n3;
  }
  rk = roundKeys[0];
  StoreLe32(out, KAV_LAST_COLUMN(s0, s3, s2, s1, LoadLe32(rk)));
  StoreLe32(out + 4, KAV_LAST_COLUMN(s1, s0, s3, s2, LoadLe32(rk + 4)));
  StoreLe32(out + 8, KAV_LAST_COLUMN(s2, s1, s0, s3, LoadLe32(rk + 8)));
  StoreLe32(out + 12, KAV_LAST_COLUMN(s3, s2, s1, s0, LoadLe32(rk + 12)));
}

#undef KAV_INV_COLUMN
#undef KAV_LAST_COLUMN

}  // namespace

// Only whole blocks are decrypted and the tail is left as it is. Length 40 gives 2 blocks; 32
// bytes are decrypted and returned, and the last 8 are untouched.
size_t AesDecryptor::CbcDecryptInPlace(uint8_t* data, size_t length) {
  const size_t blocks = length / kAesBlockSize;
  if (blocks == 0) return 0;
#if defined(__x86_64__) || defined(__i386__)
  if (UseAesInstructions()) {
    AesCbcDecryptNi(roundKeys, chain, data, blocks);
    return blocks * kAesBlockSize;
  }
#endif
  for (size_t b = 0; b < blocks; b++) {
    uint8_t* block = data + b * kAesBlockSize;
    uint8_t cipher[kAesBlockSize];
    uint8_t plain[kAesBlockSize];
    // The ciphertext is saved before the block is overwritten in place, because it becomes the
    // chain value for the next block.
    memcpy(cipher, block, kAesBlockSize);
    DecryptBlockPortable(roundKeys, cipher, plain);
    for (size_t i = 0; i < kAesBlockSize; i++) block[i] = uint8_t(plain[i] ^ chain[i]);
    // chain keeps the last ciphertext block across calls, so successive calls continue one CBC
    // stream.
    memcpy(chain, cipher, kAesBlockSize);
  }
  return blocks * kAesBlockSize;
}

}  // namespace kav
