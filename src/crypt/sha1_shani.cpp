// SHA-1 block function on the processor's SHA extensions. Gives the same
// state and the same in-place schedule write-back as Sha1CompressPortable.
#include "crypt/sha1_compress.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment at entry.
#define KAV_SIMD_ENTRY __attribute__((target("sha,sse4.1"), force_align_arg_pointer))
#else
#define KAV_SIMD_ENTRY __attribute__((target("sha,sse4.1")))
#endif

namespace kav {

KAV_SIMD_ENTRY void Sha1CompressShaNi(uint32_t state[5], const uint8_t* data, size_t blocks,
                                     uint8_t* writeBack) {
  // Byte reversal of the whole vector: big-endian words, W0 in the top lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);

  for (; blocks > 0; blocks--, data += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i w[4];
    for (int k = 0; k < 4; k++) {
      w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)),
                              reverse);
    }
    // Group g covers rounds 4g..4g+3 with message words w[g % 4]; from group 4
    // on those are computed from the four previous groups.
    __m128i prev = abcd;
    __m128i e = _mm_add_epi32(e0, w[0]);
    abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
#define KAV_SHA1_GROUP(g)                                                                   \
  do {                                                                                      \
    if ((g) >= 4) {                                                                         \
      w[(g) % 4] = _mm_sha1msg2_epu32(                                                      \
          _mm_xor_si128(_mm_sha1msg1_epu32(w[(g) % 4], w[((g) + 1) % 4]), w[((g) + 2) % 4]), \
          w[((g) + 3) % 4]);                                                                \
    }                                                                                       \
    e = _mm_sha1nexte_epu32(prev, w[(g) % 4]);                                              \
    prev = abcd;                                                                            \
    abcd = _mm_sha1rnds4_epu32(abcd, e, (g) / 5);                                           \
  } while (0)
    KAV_SHA1_GROUP(1);
    KAV_SHA1_GROUP(2);
    KAV_SHA1_GROUP(3);
    KAV_SHA1_GROUP(4);
    KAV_SHA1_GROUP(5);
    KAV_SHA1_GROUP(6);
    KAV_SHA1_GROUP(7);
    KAV_SHA1_GROUP(8);
    KAV_SHA1_GROUP(9);
    KAV_SHA1_GROUP(10);
    KAV_SHA1_GROUP(11);
    KAV_SHA1_GROUP(12);
    KAV_SHA1_GROUP(13);
    KAV_SHA1_GROUP(14);
    KAV_SHA1_GROUP(15);
    KAV_SHA1_GROUP(16);
    KAV_SHA1_GROUP(17);
    KAV_SHA1_GROUP(18);
    KAV_SHA1_GROUP(19);
#undef KAV_SHA1_GROUP
    e0 = _mm_sha1nexte_epu32(prev, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
    if (writeBack) {
      // w[k] holds W[64 + 4k]..W[67 + 4k], the first in the top lane.
      for (int k = 0; k < 4; k++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(writeBack + 16 * k), _mm_shuffle_epi32(w[k], 0x1B));
      }
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace kav

#endif
