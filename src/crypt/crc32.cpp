#include "crypt/crc32.h"

#include "crypt/crc32_internal.h"
#include "crypt/cpu_features.h"

namespace kav {
namespace {

// Slicing-by-8 tables; table[0] is the classic byte-wise table.
uint32_t g_crcTable[8][256];
bool g_crcReady = false;

// Built on first use; nothing outside needs to prepare it.
void BuildCrcTable() {
  if (g_crcReady) return;
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    g_crcTable[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = g_crcTable[0][i];
    for (int t = 1; t < 8; t++) {
      c = g_crcTable[0][c & 0xFF] ^ (c >> 8);
      g_crcTable[t][i] = c;
    }
  }
  g_crcReady = true;
}

// Also built before main: the creator's worker threads all compute CRCs, and
// a table first built by two of them at once would be a data race. The lazy
// check stays for anything that runs earlier than this initialiser.
[[maybe_unused]] const bool g_crcBuiltAtStart = (BuildCrcTable(), true);

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__) || defined(__i386__)
  if (count >= 64 && UseCarrylessMultiply()) return Crc32UpdateClmul(crc, p, count);
#endif
  return Crc32UpdateTable(crc, p, count);
}

uint32_t Crc32UpdateTable(uint32_t crc, const uint8_t* p, size_t count) {
  if (!g_crcReady) BuildCrcTable();
  for (; count && (reinterpret_cast<uintptr_t>(p) & 7); count--)
    crc = g_crcTable[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  const auto& t = g_crcTable;
  for (; count >= 8; count -= 8, p += 8) {
    uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                         uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  while (count--) crc = g_crcTable[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t Crc32(const void* data, size_t count) { return ~Crc32Update(0xFFFFFFFFu, data, count); }

}  // namespace kav
