/*
 * Steps through narrow text one character at a time under g_leadBytes (single-byte, UTF-8 or
 * double-byte), so byte searches never match inside a multi-byte character. Also converts UTF-16
 * to and from little-endian byte pairs, decodes UTF-8 into bounded UTF-16, and offers wide length,
 * copy, search and ASCII checks.
 */
#include "platform/charset.h"

namespace kav {

char* NextChar(const char* p) {
  auto* q = reinterpret_cast<const unsigned char*>(p);
  if (!g_leadBytes.multiByte || !g_leadBytes.lead[*q]) return const_cast<char*>(p + 1);
  if (g_leadBytes.utf8) {
    // The lead byte sets the count of continuation bytes, e.g. 0xE3 means 2 more.
    int extra = *q >= 0xF0 ? 3 : *q >= 0xE0 ? 2 : 1;
    // Stop at anything that is not a continuation byte (also the terminator),
    // so a damaged sequence never swallows the next character.
    const unsigned char* r = q + 1;
    while (extra-- > 0 && (*r & 0xC0) == 0x80) ++r;
    return const_cast<char*>(reinterpret_cast<const char*>(r));
  }
  // A double-byte lead followed by the terminator advances only one byte, so the loop stops at the
  // end.
  return const_cast<char*>(q[1] != 0 ? p + 2 : p + 1);
}

char* FindCharDbcs(const char* s, char c) {
  for (const char* p = s; *p; p = NextChar(p)) {
    if (*p == c) return const_cast<char*>(p);
  }
  return nullptr;
}

char* FindLastCharDbcs(const char* s, char c) {
  const char* found = nullptr;
  for (const char* p = s; *p; p = NextChar(p)) {
    if (*p == c) found = p;
  }
  return const_cast<char*>(found);
}

// Returns s itself for an empty string.
char* LastCharOf(const char* s) {
  const char* last = s;
  for (const char* p = s; *p; p = NextChar(p)) last = p;
  return const_cast<char*>(last);
}

void WideToLeBytes(const char16_t* wide, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char16_t u = wide[i];
    out[2 * i] = static_cast<uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    // The zero unit is written, then copying stops; LeBytesToWide below also keeps its terminator.
    if (u == 0) break;
  }
}

void LeBytesToWide(const uint8_t* bytes, char16_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (out[i] == 0) break;
  }
}

// Stops at an invalid lead byte, a short sequence, a code point above 0x10FFFF or a full buffer;
// the output is always terminated.
void DecodeUtf8(const char* src, char16_t* out, size_t capacity) {
  if (capacity == 0) return;
  size_t room = capacity - 1;
  auto* s = reinterpret_cast<const unsigned char*>(src);
  while (*s) {
    uint32_t cp;
    int extra;
    if (*s < 0x80) {
      cp = *s;
      extra = 0;
    } else if ((*s & 0xE0) == 0xC0) {
      cp = *s & 0x1F;
      extra = 1;
    } else if ((*s & 0xF0) == 0xE0) {
      cp = *s & 0x0F;
      extra = 2;
    } else if ((*s & 0xF8) == 0xF0) {
      cp = *s & 0x07;
      extra = 3;
    } else {
      break;
    }
    int i = 1;
    for (; i <= extra; ++i) {
      if ((s[i] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (i <= extra || cp > 0x10FFFF) break;
    if (cp <= 0xFFFF) {
      if (room < 1) break;
      *out++ = static_cast<char16_t>(cp);
      room -= 1;
    } else {
      // E.g. U+1F600: 0xF600>>10=0x3D gives 0xD83D, and 0x1F600&0x3FF=0x200 gives 0xDE00.
      if (room < 2) break;
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      room -= 2;
    }
    s += 1 + extra;
  }
  *out = 0;
}

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void WideCopy(char16_t* dst, const char16_t* src, size_t capacity) {
  if (capacity == 0) return;
  size_t i = 0;
  // With capacity 1 only the terminator is written.
  for (; i + 1 < capacity && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
}

char16_t* WideFind(const char16_t* s, char16_t c) {
  for (; *s; ++s) {
    if (*s == c) return const_cast<char16_t*>(s);
  }
  return nullptr;
}

char16_t* WideFindLast(const char16_t* s, char16_t c) {
  const char16_t* found = nullptr;
  for (; *s; ++s) {
    if (*s == c) found = s;
  }
  return const_cast<char16_t*>(found);
}

bool WideIsPlainAscii(const char16_t* s) {
  for (; *s; ++s) {
    // Any control character or any unit above 127 fails; an empty string passes.
    if (*s < 32 || *s > 127) return false;
  }
  return true;
}

}  // namespace kav
