// Character sets of the POSIX backend. It behaves like an NT-family system
// whose ANSI code page is UTF-8 and whose OEM code page is 437.
#include <cstring>

#include "platform/charset.h"
#include "platform/posix/utf8.h"

namespace kav {

// Defined with its builder so that every user of the table also links the
// start-up code that fills it.
LeadByteTable g_leadBytes;

namespace {

const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Upper case of the letters that names commonly use: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic.
uint32_t UpperCodePoint(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if (cp < 0x80) return cp;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x100 && cp <= 0x137) return cp & ~1u;
  if (cp >= 0x139 && cp <= 0x148) return (cp & 1) ? cp : cp - 1;
  if (cp >= 0x14A && cp <= 0x177) return cp & ~1u;
  if (cp >= 0x179 && cp <= 0x17E) return (cp & 1) ? cp : cp - 1;
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

int OemFromCodePoint(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i) {
    if (kCp437High[i] == cp) return 0x80 + i;
  }
  return -1;
}

// The table is ready before any other code runs.
struct LeadByteTableInit {
  LeadByteTableInit() { BuildLeadByteTable(); }
} g_leadByteTableInit;

}  // namespace

void BuildLeadByteTable() {
  for (int b = 0; b < 256; ++b) g_leadBytes.lead[b] = b >= 0xC0 && b <= 0xF7;
  g_leadBytes.multiByte = true;
  g_leadBytes.utf8 = true;
}

namespace {
int g_versionOverride = -1;
}  // namespace

void OverridePlatformVersionForTests(int major) { g_versionOverride = major; }

// This backend behaves as a current NT-family system.
int NtPlatformVersion() { return g_versionOverride >= 0 ? g_versionOverride : 10; }

bool WideToAnsi(const char16_t* wide, char* out, size_t capacity) {
  if (capacity == 0) return false;
  char* p = out;
  const char* end = out + capacity - 1;
  for (const char16_t* w = wide; *w; ++w) {
    uint32_t cp = *w;
    if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[1] - 0xDC00);
      ++w;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    p = posix::EncodeOne(cp, p, end);
    if (p == nullptr) {
      out[0] = '\0';
      return false;
    }
  }
  *p = '\0';
  return true;
}

// The locale's bytes are the narrow text already.
bool NarrowIsAnsiCodePage() { return true; }

size_t AnsiCodePageToNarrow(const char* text, size_t length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
  return length;
}

bool AnsiToWide(const char* narrow, char16_t* out, size_t capacity) {
  if (capacity == 0) return false;
  size_t n = 0;
  auto* s = reinterpret_cast<const unsigned char*>(narrow);
  while (*s) {
    size_t length;
    uint32_t cp = posix::DecodeOne(s, &length);
    s += length;
    size_t units = cp > 0xFFFF ? 2 : 1;
    if (n + units >= capacity) {
      out[0] = 0;
      return false;
    }
    if (units == 2) {
      out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out[n] = 0;
  return true;
}

void OemToAnsiInPlace(char* text, size_t capacity) {
  if (capacity == 0) return;
  size_t length = strlen(text);
  // Work from a copy: the UTF-8 form may be longer than the OEM one.
  char source[4096];
  if (length >= sizeof source) length = sizeof source - 1;
  memcpy(source, text, length);
  source[length] = '\0';
  char* p = text;
  const char* end = text + capacity - 1;
  for (size_t i = 0; i < length; ++i) {
    auto b = static_cast<unsigned char>(source[i]);
    uint32_t cp = b < 0x80 ? b : kCp437High[b - 0x80];
    char* next = posix::EncodeOne(cp, p, end);
    if (next == nullptr) break;
    p = next;
  }
  *p = '\0';
}

void AnsiToOemInPlace(char* text) {
  auto* s = reinterpret_cast<const unsigned char*>(text);
  char* out = text;
  while (*s) {
    size_t length;
    uint32_t cp = posix::DecodeOne(s, &length);
    s += length;
    int oem = OemFromCodePoint(cp);
    *out++ = static_cast<char>(oem < 0 ? '?' : oem);
  }
  *out = '\0';
}

unsigned char UpperOemChar(unsigned char c) {
  uint32_t cp = c < 0x80 ? c : kCp437High[c - 0x80];
  int oem = OemFromCodePoint(UpperCodePoint(cp));
  return oem < 0 ? c : static_cast<unsigned char>(oem);
}

uint32_t FoldedChar(const char* p, const char** next) {
  auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t length;
  uint32_t cp = posix::DecodeOne(s, &length);
  if (cp == 0xFFFD && !(s[0] == 0xEF && s[1] == 0xBF && s[2] == 0xBD)) {
    // A stray byte compares as itself, apart from every real character.
    cp = 0x110000 + s[0];
  }
  *next = p + length;
  return UpperCodePoint(cp);
}

}  // namespace kav
