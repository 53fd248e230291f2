// Windows side of the saved destinations: string values under
// HKEY_CURRENT_USER\Software\Tarvix SFX.
#include <windows.h>

#include <cstring>

#include "platform/system.h"
#include "platform/win32/win32_names.h"

namespace kav::sys {
namespace {
// Registry key under HKEY_CURRENT_USER that both calls share. StoreSavedValue creates it if it is
// missing, but LoadSavedValue only opens it, so a load before any store returns false.
const char kKey[] = "Software\\Tarvix SFX";
}  // namespace

bool LoadSavedValue(const char* name, char* out, size_t capacity) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  // Holds 1023 UTF-16 units at up to three narrow bytes each, which is the worst case when
  // FromWide produces UTF-8.
  char value[1024 * 3];
  LONG rc;
  if (win32::WideSystem()) {
    wchar_t wide[1024] = {};
    // One unit is held back so that the terminator written below always fits inside the array.
    DWORD size = sizeof wide - sizeof(wchar_t);
    rc = RegQueryValueExW(key, win32::WideName(name), nullptr, nullptr,
                          reinterpret_cast<BYTE*>(wide), &size);
    // Registry data need not end in a NUL, so one is placed after the returned bytes. For example,
    // 20 bytes returned puts the terminator at index 10, and the index is capped at 1023.
    wide[size / sizeof(wchar_t) < 1024 ? size / sizeof(wchar_t) : 1023] = 0;
    // A value that does not fit after conversion counts as a failed read rather than a truncated
    // one.
    if (rc == ERROR_SUCCESS && !win32::FromWide(wide, value, sizeof value)) rc = ERROR_MORE_DATA;
  } else {
    DWORD size = 1023;
    rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    value[size < 1024 ? size : 1023] = 0;
  }
  RegCloseKey(key);
  // The stored text is never truncated. With capacity 8, a 7-character value fits with its NUL,
  // but an 8-character value returns false.
  if (rc != ERROR_SUCCESS || capacity == 0) return false;
  size_t length = std::strlen(value);
  if (length >= capacity) return false;
  std::memcpy(out, value, length + 1);
  return true;
}

bool SavedFolderTrusted(const char*) { return true; }

// The key is created if needed. REG_SZ data counts its terminator, so the wide value "ab" is
// written as 6 bytes.
bool StoreSavedValue(const char* name, const char* value) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG rc;
  if (win32::WideSystem()) {
    win32::WideName wideValue(value);
    rc = RegSetValueExW(key, win32::WideName(name), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(static_cast<LPCWSTR>(wideValue)),
                        static_cast<DWORD>((lstrlenW(wideValue) + 1) * sizeof(wchar_t)));
  } else {
    rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                        static_cast<DWORD>(std::strlen(value) + 1));
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace kav::sys
