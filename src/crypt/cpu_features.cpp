/*
 * Answers which crypto instructions the processor offers, probing it once on the first query and
 * keeping the answer in g_features. Each Use function also checks the ForcePortableCrypto switch,
 * so turning it on steers callers to portable code without reprobing.
 */
#include "crypt/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KAV_X86 1
#endif

namespace kav {
namespace {

struct CryptoFeatures {
  bool probed = false;
  bool aes = false;
  bool sha = false;
  bool clmul = false;
};

CryptoFeatures g_features;
bool g_forcePortable = false;

const CryptoFeatures& Features() {
  if (!g_features.probed) {
    // Set before probing; on builds other than x86 the probe is skipped and every feature stays
    // false.
    g_features.probed = true;
#ifdef KAV_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
      const bool ssse3 = (c & (1u << 9)) != 0;
      const bool sse41 = (c & (1u << 19)) != 0;
      g_features.aes = sse41 && (c & (1u << 25)) != 0;
      g_features.clmul = sse41 && (c & (1u << 1)) != 0;
      // SHA counts only when SSSE3 and SSE4.1 are also present; this leaf-7 query reuses a..d.
      if (ssse3 && sse41 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        g_features.sha = (b & (1u << 29)) != 0;
      }
    }
#endif
  }
  return g_features;
}

}  // namespace

bool CpuHasAesInstructions() { return Features().aes; }
bool CpuHasShaInstructions() { return Features().sha; }
bool CpuHasCarrylessMultiply() { return Features().clmul; }

void ForcePortableCrypto(bool on) { g_forcePortable = on; }

bool UseAesInstructions() { return !g_forcePortable && Features().aes; }
bool UseShaInstructions() { return !g_forcePortable && Features().sha; }
bool UseCarrylessMultiply() { return !g_forcePortable && Features().clmul; }

}  // namespace kav
