// Character sets of the Windows backend: the module's narrow text (UTF-8 on
// the NT family, the ANSI code page elsewhere), the OEM code page of stored
// names and UTF-16.
#include <windows.h>

#include <cstdlib>
#include <cstring>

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

namespace {
// UTF-8 wherever the W calls exist: names and texts then keep every letter,
// whatever the ANSI code page can show.
UINT NarrowCodePage() { return NtPlatformVersion() != 0 ? CP_UTF8 : CP_ACP; }
}  // namespace

void BuildLeadByteTable() {
  CPINFO info;
  g_leadBytes.utf8 = NarrowCodePage() == CP_UTF8 || GetACP() == CP_UTF8;
  g_leadBytes.multiByte = g_leadBytes.utf8 || (GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1);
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
  int n = WideCharToMultiByte(NarrowCodePage(), 0, win32::W(wide), -1, out, static_cast<int>(capacity),
                              nullptr, nullptr);
  if (n == 0) out[0] = '\0';
  return n != 0;
}

bool AnsiToWide(const char* narrow, char16_t* out, size_t capacity) {
  if (capacity == 0) return false;
  int n = MultiByteToWideChar(NarrowCodePage(), 0, narrow, -1, win32::W(out), static_cast<int>(capacity));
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
  if (WideCharToMultiByte(NarrowCodePage(), 0, wide, -1, text, static_cast<int>(capacity), nullptr,
                          nullptr) == 0 && capacity > 0) {
    text[capacity - 1] = '\0';
  }
}

bool NarrowIsAnsiCodePage() { return NarrowCodePage() == CP_ACP || GetACP() == CP_UTF8; }

size_t AnsiCodePageToNarrow(const char* text, size_t length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = 0;
  if (length == 0) return 0;
  int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  auto* wide = units > 0 ? static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t))) : nullptr;
  if (!wide) return 0;
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide, units);
  // Fewer characters until the result fits, so it ends at a whole one.
  int n = 0;
  while (units > 0 && (n = WideCharToMultiByte(NarrowCodePage(), 0, wide, units, out,
                                               static_cast<int>(capacity - 1), nullptr,
                                               nullptr)) == 0)
    --units;
  std::free(wide);
  out[n] = 0;
  return static_cast<size_t>(n);
}

void AnsiToOemInPlace(char* text) {
  if (!g_leadBytes.utf8) {
    CharToOemA(text, text);
    return;
  }
  // The OEM form is never longer than the UTF-8 one.
  wchar_t wide[1024];
  if (MultiByteToWideChar(NarrowCodePage(), 0, text, -1, wide, 1024) == 0) return;
  size_t capacity = std::strlen(text) + 1;
  if (WideCharToMultiByte(CP_OEMCP, 0, wide, -1, text, static_cast<int>(capacity), nullptr,
                          nullptr) == 0)
    text[capacity - 1] = '\0';
}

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
  if (g_leadBytes.utf8) {
    // A letter outside ASCII compares by its upper-case UTF-16 form.
    wchar_t wide[2] = {};
    int units = MultiByteToWideChar(CP_UTF8, 0, p, static_cast<int>(after - p), wide, 2);
    if (units > 0) {
      CharUpperBuffW(wide, static_cast<DWORD>(units));
      return 0x1000000u | (static_cast<uint32_t>(wide[0]) << 16 | (units > 1 ? wide[1] : 0));
    }
  }
  // A multi-byte character compares by its bytes.
  uint32_t value = 0x100;
  for (const char* q = p; q < after; ++q) value = (value << 8) | static_cast<unsigned char>(*q);
  return value;
}

namespace win32 {

WideName::WideName(const char* narrow, const char16_t* wide) {
  if (wide && *wide) {
    text_ = const_cast<wchar_t*>(reinterpret_cast<const wchar_t*>(wide));
    return;
  }
  if (!narrow) return;
  text_ = small_;
  int n = MultiByteToWideChar(NarrowCodePage(), 0, narrow, -1, small_, kWideStackUnits);
  if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    int needed = MultiByteToWideChar(NarrowCodePage(), 0, narrow, -1, nullptr, 0);
    heap_ = needed > 0 ? static_cast<wchar_t*>(std::malloc(needed * sizeof(wchar_t))) : nullptr;
    if (heap_ && MultiByteToWideChar(NarrowCodePage(), 0, narrow, -1, heap_, needed) > 0) {
      text_ = heap_;
      return;
    }
    n = 0;
  }
  if (n == 0) small_[0] = 0;
}

WideName::~WideName() { std::free(heap_); }

bool FromWide(const wchar_t* wide, char* out, size_t capacity) {
  return WideToAnsi(reinterpret_cast<const char16_t*>(wide), out, capacity);
}

}  // namespace win32
}  // namespace kav
