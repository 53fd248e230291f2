/*
 * Converts single code points between UTF-8 and their numeric value; decoding reports how many
 * bytes it consumed and encoding returns the advanced output position, so callers can step through
 * buffers.
 */
#include "platform/posix/utf8.h"

namespace kav::posix {

uint32_t DecodeOne(const unsigned char* p, size_t* length) {
  uint32_t b = p[0];
  *length = 1;
  if (b < 0x80) return b;
  int extra;
  uint32_t cp, minimum;
  // Lead bytes 0xC0 and 0xC1 fall to the else branch, since they could only start overlong
  // two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1, cp = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2, cp = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3, cp = b & 0x07, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    // A bad continuation byte ends decoding with *length still 1, so the caller resumes at that
    // next byte.
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // For example, E0 80 80 builds 0, below the minimum 0x800, so it yields 0xFFFD.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

char* EncodeOne(uint32_t cp, char* out, const char* end) {
  auto room = end - out;
  // Each branch checks room before writing, so nothing is written when the form does not fit.
  if (cp < 0x80) {
    if (room < 1) return nullptr;
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    if (room < 2) return nullptr;
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (room < 3) return nullptr;
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    if (room < 4) return nullptr;
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace kav::posix
