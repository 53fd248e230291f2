// Windows side of the saved destinations: string values under
// HKEY_CURRENT_USER\Software\Tarvix SFX.
#include <windows.h>

#include <cstring>

#include "platform/system.h"

namespace kav::sys {
namespace {
const char kKey[] = "Software\\Tarvix SFX";
}  // namespace

bool LoadSavedValue(const char* name, char* out, size_t capacity) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  char value[1024];
  DWORD size = sizeof value - 1;
  LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || capacity == 0) return false;
  value[size < sizeof value ? size : sizeof value - 1] = 0;
  size_t length = std::strlen(value);
  if (length >= capacity) return false;
  std::memcpy(out, value, length + 1);
  return true;
}

bool SavedFolderTrusted(const char*) { return true; }

bool StoreSavedValue(const char* name, const char* value) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace kav::sys
