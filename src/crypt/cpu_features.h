// Run-time choice between the portable crypto code and the processor's AES
// and SHA instructions. Both give identical results; the portable path can be
// forced so that tests and benchmarks cover it on any machine.
#pragma once

namespace kav {

bool CpuHasAesInstructions();  // AES-NI with SSE4.1
bool CpuHasShaInstructions();  // SHA extensions with SSE4.1
bool CpuHasCarrylessMultiply();  // PCLMULQDQ with SSE4.1 (CRC-32)

// While on, SHA-1, AES and the CRC-32 use only the portable code.
void ForcePortableCrypto(bool on);
bool UseAesInstructions();
bool UseShaInstructions();
bool UseCarrylessMultiply();

}  // namespace kav
