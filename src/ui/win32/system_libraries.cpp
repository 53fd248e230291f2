/*
 * Loads system DLLs from the system folder only. RestrictDllSearch looks up
 * SetDefaultDllDirectories at run time and records whether the call succeeded. LoadSystemLibrary
 * then either passes the system-folder search flag to LoadLibraryExA or builds the library's full
 * path under GetSystemDirectoryA. Until RestrictDllSearch has succeeded, the full-path route is
 * taken.
 */
#include "ui/win32/system_libraries.h"

#include <cstring>

namespace kav::win {
namespace {

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// Known only once RestrictDllSearch has run: systems without
// SetDefaultDllDirectories do not understand the search flags either.
bool g_searchFlagsSupported = false;

}  // namespace

void RestrictDllSearch() {
  using SetDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Looked up by name rather than linked, so the program still starts where kernel32 lacks the
  // call.
  auto setDirectories = kernel ? reinterpret_cast<SetDirectoriesFn>(reinterpret_cast<void*>(
                                     GetProcAddress(kernel, "SetDefaultDllDirectories")))
                               : nullptr;
  // The flag is set only when the call exists and reports success.
  if (setDirectories && setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) g_searchFlagsSupported = true;
}

HMODULE LoadSystemLibrary(const char* name) {
  if (g_searchFlagsSupported) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  char path[MAX_PATH + 32];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  size_t nameLength = std::strlen(name);
  // Zero means the call failed, and a result of MAX_PATH or more is the size it needed. For
  // example, a 19-letter folder plus the separator and "user32.dll" (10) needs 30 bytes plus the
  // terminator, well inside the buffer.
  if (length == 0 || length >= MAX_PATH || length + 1 + nameLength >= sizeof path) return nullptr;
  path[length] = '\\';
  std::memcpy(path + length + 1, name, nameLength + 1);
  return LoadLibraryA(path);
}

}  // namespace kav::win
