/*
 * Copies and compares the archive marker and the messages marker from masked tables. Each call
 * unmasks byte by byte with a key read through a volatile variable.
 */
#include "archive/marker.h"

#include "format/kav_format.h"

namespace kav {
namespace {

using format::kMaskedMarker;
constexpr uint8_t kMask = format::kMarkerMask;
const uint8_t kMaskedMessages[13] = {'*' ^ kMask, '*' ^ kMask, '*' ^ kMask, 'm' ^ kMask, 'e' ^ kMask,
                                     's' ^ kMask, 's' ^ kMask, 'a' ^ kMask, 'g' ^ kMask, 'e' ^ kMask,
                                     's' ^ kMask, '*' ^ kMask, '*' ^ kMask};
// Read at run time, so the compiler cannot fold the plain marker into the
// module's code or data.
volatile uint8_t g_unmask = kMask;

}  // namespace

void CopyArchiveMarker(uint8_t* out, size_t count) {
  uint8_t key = g_unmask;
  // Counts larger than the table copy only the table's length.
  for (size_t i = 0; i < count && i < sizeof kMaskedMarker; i++) out[i] = kMaskedMarker[i] ^ key;
}

bool MatchesArchiveMarker(const uint8_t* p, size_t count) {
  uint8_t key = g_unmask;
  // A count of zero compares nothing and returns true; p must hold every byte that is compared.
  for (size_t i = 0; i < count && i < sizeof kMaskedMarker; i++)
    if (p[i] != (kMaskedMarker[i] ^ key)) return false;
  return true;
}

bool MatchesMessagesMarker(const uint8_t* p) {
  uint8_t key = g_unmask;
  // p must hold all 13 bytes, and the loop stops at the first mismatch.
  for (size_t i = 0; i < sizeof kMaskedMessages; i++)
    if (p[i] != (kMaskedMessages[i] ^ key)) return false;
  return true;
}

}  // namespace kav
