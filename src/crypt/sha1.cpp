// SHA-1 with the in-place behaviour described in sha1.h. The portable block
// function keeps its 16-word schedule as a ring and addresses the five working
// variables through a table of 80 rows, which keeps the code small; the SHA
// instructions take over where the processor has them.
#include "crypt/sha1.h"

#include <cstring>

#include "crypt/cpu_features.h"
#include "crypt/sha1_compress.h"

namespace kav {
namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Row t names the working variables a, b, c, d, e of round t as indices into
// the five-word array: (c, c+1, c+2, c+3, c+4) mod 5, c starting at 0 and
// falling by one each round, so no values have to be moved between rounds.
uint8_t g_roundIndex[80][5];
bool g_roundIndexBuilt = false;

void BuildRoundIndex() {
  int c = 0;
  for (int t = 0; t < 80; t++) {
    for (int k = 0; k < 5; k++) g_roundIndex[t][k] = uint8_t((c + k) % 5);
    c = (c + 4) % 5;
  }
  g_roundIndexBuilt = true;
}

inline void LoadSchedule(uint32_t w[16], const uint8_t* block) {
  for (int i = 0; i < 16; i++) w[i] = LoadBe32(block + 4 * i);
}

inline uint32_t NextScheduleWord(uint32_t w[16], int t) {
  const uint32_t v = Rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  w[t & 15] = v;
  return v;
}

inline void StoreSchedule(const uint32_t w[16], uint8_t* out) {
  // After round 79 slot t & 15 holds W[64 + t & 15], so the ring is in order.
  for (int i = 0; i < 16; i++) StoreLe32(out + 4 * i, w[i]);
}

}  // namespace

void Sha1CompressPortable(uint32_t state[5], const uint8_t* block, uint8_t* writeBack) {
  if (!g_roundIndexBuilt) BuildRoundIndex();
  uint32_t w[16];
  LoadSchedule(w, block);
  uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
  for (int t = 0; t < 80; t++) {
    const uint8_t* r = g_roundIndex[t];
    const uint32_t b = v[r[1]], c = v[r[2]], d = v[r[3]];
    const uint32_t x = t < 16 ? w[t] : NextScheduleWord(w, t);
    uint32_t f;
    if (t < 20) {
      f = (d ^ (b & (c ^ d))) + 0x5A827999u;
    } else if (t < 40) {
      f = (b ^ c ^ d) + 0x6ED9EBA1u;
    } else if (t < 60) {
      f = ((b & c) | (d & (b | c))) + 0x8F1BBCDCu;
    } else {
      f = (b ^ c ^ d) + 0xCA62C1D6u;
    }
    v[r[4]] += Rol(v[r[0]], 5) + f + x;
    v[r[1]] = Rol(b, 30);
  }
  for (int i = 0; i < 5; i++) state[i] += v[i];
  if (writeBack) StoreSchedule(w, writeBack);
}

namespace {

inline void CompressBlocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseShaInstructions()) {
    Sha1CompressShaNi(state, data, blocks);
    return;
  }
#endif
  for (size_t i = 0; i < blocks; i++) Sha1CompressPortable(state, data + 64 * i, nullptr);
}

// Compresses a block of the caller's and leaves W[64]..W[79] in it.
inline void CompressInPlace(uint32_t state[5], uint8_t* block) {
#if defined(__x86_64__) || defined(__i386__)
  if (UseShaInstructions()) {
    Sha1CompressShaNi(state, block, 1, block);
    return;
  }
#endif
  Sha1CompressPortable(state, block, block);
}

// One update; inPlace selects the rewriting of whole blocks taken from data.
void Update(Sha1& ctx, const uint8_t* data, size_t count, uint8_t* inPlace) {
  size_t used = size_t(ctx.bitCount >> 3) & 63;
  ctx.bitCount += uint64_t(count) << 3;
  size_t i = 0;
  if (used + count > 63) {
    // The block that completes the partial buffer is always assembled there,
    // even when the buffer is empty; only the blocks after it are taken from
    // the caller's bytes.
    i = 64 - used;
    memcpy(ctx.buffer + used, data, i);
    CompressBlocks(ctx.state, ctx.buffer, 1);
    if (inPlace) {
      for (; i + 63 < count; i += 64) CompressInPlace(ctx.state, inPlace + i);
    } else if (i + 63 < count) {
      const size_t blocks = (count - i) / 64;
      CompressBlocks(ctx.state, data + i, blocks);
      i += blocks * 64;
    }
    used = 0;
  }
  if (count > i) memcpy(ctx.buffer + used, data + i, count - i);
}

}  // namespace

void Sha1Init(Sha1& ctx) {
  ctx.state[0] = 0x67452301u;
  ctx.state[1] = 0xEFCDAB89u;
  ctx.state[2] = 0x98BADCFEu;
  ctx.state[3] = 0x10325476u;
  ctx.state[4] = 0xC3D2E1F0u;
  ctx.bitCount = 0;
  memset(ctx.buffer, 0, sizeof(ctx.buffer));
}

void Sha1Update(Sha1& ctx, uint8_t* data, size_t count, bool keepInput) {
  Update(ctx, data, count, keepInput ? nullptr : data);
}

void Sha1Update(Sha1& ctx, const void* data, size_t count) {
  Update(ctx, static_cast<const uint8_t*>(data), count, nullptr);
}

void Sha1Final(Sha1& ctx, uint32_t digest[5], bool /*keepInput*/) {
  const uint64_t bits = ctx.bitCount;
  size_t used = size_t(bits >> 3) & 63;
  ctx.buffer[used++] = 0x80;
  if (used > 56) {
    memset(ctx.buffer + used, 0, 64 - used);
    CompressBlocks(ctx.state, ctx.buffer, 1);
    used = 0;
  }
  memset(ctx.buffer + used, 0, 56 - used);
  for (int k = 0; k < 8; k++) ctx.buffer[56 + k] = uint8_t(bits >> (56 - 8 * k));
  CompressBlocks(ctx.state, ctx.buffer, 1);
  for (int k = 0; k < 5; k++) digest[k] = ctx.state[k];
  // The context has held the password; leave nothing of it behind.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&ctx);
  for (size_t k = 0; k < sizeof(ctx); k++) p[k] = 0;
}

void Sha1DigestBytes(const uint32_t digest[5], uint8_t out[20]) {
  for (int k = 0; k < 5; k++) {
    out[4 * k] = uint8_t(digest[k] >> 24);
    out[4 * k + 1] = uint8_t(digest[k] >> 16);
    out[4 * k + 2] = uint8_t(digest[k] >> 8);
    out[4 * k + 3] = uint8_t(digest[k]);
  }
}

}  // namespace kav
