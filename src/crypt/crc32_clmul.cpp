// CRC-32 on the processor's carry-less multiply: four 16-byte lanes are
// folded forward 64 bytes at a time, then into one lane, whose 16 bytes and
// the tail go through the table code. Folding a 128-bit lane A forward by D
// bits replaces A = H * x^64 + L by H * (x^(D+64) mod P) + L * (x^D mod P),
// which leaves the CRC unchanged; in the bit-reflected form used here the
// two constants are the reflected remainders (tests compare with the table
// code over every length and alignment).
#include "crypt/crc32_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows only guarantees 4-byte stack alignment at entry.
#define KAV_CLMUL_ENTRY __attribute__((target("pclmul,sse4.1"), force_align_arg_pointer))
#else
#define KAV_CLMUL_ENTRY __attribute__((target("pclmul,sse4.1")))
#endif

namespace kav {
namespace {

// Folding by D bits: the lane's first 8 bytes are multiplied by the
// bit-reflected x^(D+32) mod P, its last 8 bytes by x^(D-32) mod P, both
// shifted left by one bit as the reflected product needs (D = 512 and 128).
constexpr long long kFold512Lo = 0x154442bd4, kFold512Hi = 0x1c6e41596;
constexpr long long kFold128Lo = 0x1751997d0, kFold128Hi = 0x0ccaa009e;

}  // namespace

// Macros rather than helper functions: on i686 the baseline has no SSE, and
// a function passing vectors would need a different calling convention.
#define KAV_LOAD(at) _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
#define KAV_FOLD(lane, constants, next)                                   \
  _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), \
                              _mm_clmulepi64_si128(lane, constants, 0x11)), \
                next)

KAV_CLMUL_ENTRY uint32_t Crc32UpdateClmul(uint32_t crc, const uint8_t* p, size_t count) {
  // Callers pass at least 64 bytes.
  __m128i x0 = _mm_xor_si128(KAV_LOAD(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = KAV_LOAD(p + 16), x2 = KAV_LOAD(p + 32), x3 = KAV_LOAD(p + 48);
  p += 64;
  count -= 64;
  const __m128i k512 = _mm_set_epi64x(kFold512Hi, kFold512Lo);
  for (; count >= 64; count -= 64, p += 64) {
    x0 = KAV_FOLD(x0, k512, KAV_LOAD(p));
    x1 = KAV_FOLD(x1, k512, KAV_LOAD(p + 16));
    x2 = KAV_FOLD(x2, k512, KAV_LOAD(p + 32));
    x3 = KAV_FOLD(x3, k512, KAV_LOAD(p + 48));
  }
  const __m128i k128 = _mm_set_epi64x(kFold128Hi, kFold128Lo);
  __m128i x = KAV_FOLD(x0, k128, x1);
  x = KAV_FOLD(x, k128, x2);
  x = KAV_FOLD(x, k128, x3);
  for (; count >= 16; count -= 16, p += 16) x = KAV_FOLD(x, k128, KAV_LOAD(p));
  alignas(16) uint8_t last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  return Crc32UpdateTable(Crc32UpdateTable(0, last, 16), p, count);
}

#undef KAV_FOLD
#undef KAV_LOAD

}  // namespace kav
#endif
