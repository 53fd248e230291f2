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

  constexpr size_t kLanes = 8;
  for (; blocks >= kLanes; blocks -= kLanes, p += kLanes) {
    __m128i c[kLanes], s[kLanes];
    for (size_t i = 0; i < kLanes; i++) {
      c[i] = _mm_loadu_si128(p + i);
      s[i] = _mm_xor_si128(c[i], k[10]);
    }
    for (int r = 9; r >= 1; r--) {
      for (size_t i = 0; i < kLanes; i++) s[i] = _mm_aesdec_si128(s[i], k[r]);
    }
    for (size_t i = 0; i < kLanes; i++) s[i] = _mm_aesdeclast_si128(s[i], k[0]);
    _mm_storeu_si128(p, _mm_xor_si128(s[0], iv));
    for (size_t i = 1; i < kLanes; i++) _mm_storeu_si128(p + i, _mm_xor_si128(s[i], c[i - 1]));
    iv = c[kLanes - 1];
  }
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
