// CBC decryption on the processor's AES instructions. CBC decryption has no
// chain between the block ciphers, only in the final XOR, so eight blocks are
// kept in flight to hide the latency of the round instruction.
#include "crypt/aes_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment at entry.
#define KAV_SIMD_ENTRY __attribute__((target("aes,sse4.1"), force_align_arg_pointer))
#else
#define KAV_SIMD_ENTRY __attribute__((target("aes,sse4.1")))
#endif

namespace kav {

KAV_SIMD_ENTRY void AesCbcDecryptNi(const uint8_t roundKeys[11][16], uint8_t chain[16],
                                    uint8_t* data, size_t blocks) {
  __m128i k[11];
  for (int r = 0; r < 11; r++) k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
  __m128i iv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain));
  __m128i* p = reinterpret_cast<__m128i*>(data);

  // Written out by hand: the compiler keeps arrays of vectors in memory
  // unless their loops are unrolled.
#define KAV_EACH_LANE(op) op(0) op(1) op(2) op(3) op(4) op(5) op(6) op(7)
  for (; blocks >= 8; blocks -= 8, p += 8) {
#define KAV_LOAD(i) const __m128i c##i = _mm_loadu_si128(p + i); __m128i s##i = _mm_xor_si128(c##i, k[10]);
    KAV_EACH_LANE(KAV_LOAD)
#define KAV_ROUND(i) s##i = _mm_aesdec_si128(s##i, key);
    for (int r = 9; r >= 1; r--) {
      const __m128i key = k[r];
      KAV_EACH_LANE(KAV_ROUND)
    }
#define KAV_LAST(i) s##i = _mm_aesdeclast_si128(s##i, k[0]);
    KAV_EACH_LANE(KAV_LAST)
    _mm_storeu_si128(p + 0, _mm_xor_si128(s0, iv));
    _mm_storeu_si128(p + 1, _mm_xor_si128(s1, c0));
    _mm_storeu_si128(p + 2, _mm_xor_si128(s2, c1));
    _mm_storeu_si128(p + 3, _mm_xor_si128(s3, c2));
    _mm_storeu_si128(p + 4, _mm_xor_si128(s4, c3));
    _mm_storeu_si128(p + 5, _mm_xor_si128(s5, c4));
    _mm_storeu_si128(p + 6, _mm_xor_si128(s6, c5));
    _mm_storeu_si128(p + 7, _mm_xor_si128(s7, c6));
    iv = c7;
#undef KAV_LOAD
#undef KAV_ROUND
#undef KAV_LAST
  }
#undef KAV_EACH_LANE
  for (; blocks > 0; blocks--, p++) {
    const __m128i c = _mm_loadu_si128(p);
    __m128i s = _mm_xor_si128(c, k[10]);
    for (int r = 9; r >= 1; r--) s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[0]);
    _mm_storeu_si128(p, _mm_xor_si128(s, iv));
    iv = c;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), iv);
}

}  // namespace kav

#endif
