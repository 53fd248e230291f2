// Character sets of the Windows backend: the system's ANSI and OEM code pages.
#include <windows.h>

#include "platform/charset.h"
#include "platform/win32/win32_names.h"

namespace kav {

// Defined with its builder so that every user of the table also links the
// start-up code that fills it.
LeadByteTable g_leadBytes;

namespace {

struct PlatformVersion {
  int platformId = -1;  // not asked yet
  int major = 0;
} g_version;

// The table is ready before any other code runs.
struct LeadByteTableInit {
  LeadByteTableInit() { BuildLeadByteTable(); }
} g_leadByteTableInit;

}  // namespace

void BuildLeadByteTable() {
  CPINFO info;
  g_leadBytes.multiByte = GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
  g_leadBytes.utf8 = GetACP() == CP_UTF8;
  for (int b = 0; b < 256; ++b) {
    g_leadBytes.lead[b] = g_leadBytes.utf8 ? (b >= 0xC0 && b <= 0xF7)
                                           : IsDBCSLeadByte(static_cast<BYTE>(b)) != 0;
  }
}

namespace {
int g_versionOverride = -1;
}  // namespace

void OverridePlatformVersionForTests(int major) { g_versionOverride = major; }

int NtPlatformVersion() {
  if (g_versionOverride >= 0) return g_versionOverride;
  if (g_version.platformId < 0) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = 148;  // the size of the basic structure
    if (GetVersionExA(&info)) {
      g_version.platformId = static_cast<int>(info.dwPlatformId);
      g_version.major = static_cast<int>(info.dwMajorVersion);
    } else {
      g_version.platformId = 0;
    }
  }
  return g_version.platformId == VER_PLATFORM_WIN32_NT ? g_version.major : 0;
}

bool WideToAnsi(const char16_t* wide, char* out, size_t capacity) {
  if (capacity == 0) return false;
  int n = WideCharToMultiByte(CP_ACP, 0, win32::W(wide), -1, out, static_cast<int>(capacity),
                              nullptr, nullptr);
  if (n == 0) out[0] = '\0';
  return n != 0;
}

bool AnsiToWide(const char* narrow, char16_t* out, size_t capacity) {
  if (capacity == 0) return false;
  int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, win32::W(out), static_cast<int>(capacity));
  if (n == 0) out[0] = 0;
  return n != 0;
}

void OemToAnsiInPlace(char* text, size_t capacity) {
  if (!g_leadBytes.utf8) {
    OemToCharA(text, text);
    return;
  }
  // With a UTF-8 ANSI code page the result may be longer than the source.
  wchar_t wide[1024];
  if (MultiByteToWideChar(CP_OEMCP, 0, text, -1, wide, 1024) == 0) return;
  if (WideCharToMultiByte(CP_ACP, 0, wide, -1, text, static_cast<int>(capacity), nullptr,
                          nullptr) == 0 && capacity > 0) {
    text[capacity - 1] = '\0';
  }
}

void AnsiToOemInPlace(char* text) { CharToOemA(text, text); }

unsigned char UpperOemChar(unsigned char c) {
  char oem = static_cast<char>(c);
  char ansi = 0;
  OemToCharBuffA(&oem, &ansi, 1);
  auto upper = static_cast<char>(reinterpret_cast<UINT_PTR>(
      CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(static_cast<unsigned char>(ansi))))));
  char back = 0;
  CharToOemBuffA(&upper, &back, 1);
  return static_cast<unsigned char>(back);
}

uint32_t FoldedChar(const char* p, const char** next) {
  const char* after = NextChar(p);
  *next = after;
  auto b = static_cast<unsigned char>(*p);
  if (after - p == 1) {
    return static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(
               CharUpperA(reinterpret_cast<LPSTR>(static_cast<UINT_PTR>(b))))) & 0xFF;
  }
  // A multi-byte character compares by its bytes.
  uint32_t value = 0x100;
  for (const char* q = p; q < after; ++q) value = (value << 8) | static_cast<unsigned char>(*q);
  return value;
}

}  // namespace kav
