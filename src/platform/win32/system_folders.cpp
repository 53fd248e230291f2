// Windows side of folders and entries: current, temporary and Program Files
// folders, folder creation, the Delete command's mask scan and a removal that
// takes junctions and links away without entering them.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/charset.h"
#include "platform/system.h"
#include "platform/win32/win32_names.h"

namespace kav::sys {

using win32::FromWide;
using win32::WideName;
using win32::WideSystem;

namespace {

constexpr DWORD kNameCapacity = win32::kWideStackUnits;

}  // namespace

bool CurrentFolder(char* out, size_t capacity) {
  if (capacity) out[0] = 0;
  if (!WideSystem()) {
    DWORD got = GetCurrentDirectoryA(static_cast<DWORD>(capacity), out);
    return got > 0 && got < capacity;
  }
  wchar_t wide[kNameCapacity];
  DWORD got = GetCurrentDirectoryW(kNameCapacity, wide);
  return got > 0 && got < kNameCapacity && FromWide(wide, out, capacity);
}

bool ChangeFolder(const char* path) {
  if (!*path) return false;
  return (WideSystem() ? SetCurrentDirectoryW(WideName(path)) : SetCurrentDirectoryA(path)) != 0;
}

// On the NT family the destination goes through the wide calls in the
// long-path form (\\?\ before the full path), so neither letters outside the
// code page nor the old 260-character limit stop it.
bool EnterDestination(const char* path, const char16_t* widePath) {
  if (NtPlatformVersion() == 0) {
    if (!*path) return false;
    MakeFolders(path, false);
    return ChangeFolder(path);
  }
  constexpr DWORD kLongest = 32768;
  auto* given = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, 3 * kLongest * sizeof(wchar_t)));
  if (!given) return false;
  wchar_t* full = given + kLongest;
  wchar_t* lookup = full + kLongest;
  bool entered = false;
  if (widePath && *widePath) {
    lstrcpynW(given, reinterpret_cast<const wchar_t*>(widePath), kLongest);
  } else if (MultiByteToWideChar(CP_UTF8, 0, path, -1, given, kLongest) == 0) {
    given[0] = 0;
  }
  // Trailing blanks and dots would be dropped by the normal path rules but
  // kept by the long-path form: the user meant the folder without them.
  size_t n = lstrlenW(given);
  while (n > 0 && (given[n - 1] == L' ' || given[n - 1] == L'.') &&
         !(n >= 2 && given[n - 2] == L'.' && given[n - 1] == L'.'))
    given[--n] = 0;
  DWORD got = given[0] ? GetFullPathNameW(given, kLongest - 8, lookup, nullptr) : 0;
  if (got > 0 && got < kLongest - 8) {
    // \\?\C:\... or \\?\UNC\server\share\...; a path already in that form stays.
    size_t skip = 0;
    if (lookup[0] == L'\\' && lookup[1] == L'\\' && (lookup[2] == L'?' || lookup[2] == L'.') &&
        lookup[3] == L'\\') {
      lstrcpyW(full, lookup);
      skip = 4;
    } else if (lookup[0] == L'\\' && lookup[1] == L'\\') {
      lstrcpyW(full, L"\\\\?\\UNC");
      lstrcatW(full, lookup + 1);
      skip = 8;
    } else {
      lstrcpyW(full, L"\\\\?\\");
      lstrcatW(full, lookup);
      skip = 4;
    }
    // Every folder on the way, from the root down; failures of single steps
    // (the drive, a share, a folder that exists) are left to the last call.
    size_t length = lstrlenW(full);
    for (size_t i = skip + 1; i <= length; ++i) {
      if (full[i] != L'\\' && full[i] != 0) continue;
      wchar_t kept = full[i];
      full[i] = 0;
      CreateDirectoryW(full, nullptr);
      full[i] = kept;
    }
    entered = SetCurrentDirectoryW(full) != 0;
    // Some systems keep the current folder within the old limit even in
    // the long-path form: the full path without the prefix is worth a try.
    if (!entered) entered = SetCurrentDirectoryW(full + skip) != 0;
  }
  HeapFree(GetProcessHeap(), 0, given);
  return entered;
}

bool TempFolder(char* out, size_t capacity) {
  if (!WideSystem()) {
    DWORD got = GetTempPathA(static_cast<DWORD>(capacity), out);
    return got > 0 && got < capacity;
  }
  wchar_t wide[kNameCapacity];
  DWORD got = GetTempPathW(kNameCapacity, wide);
  return got > 0 && got < kNameCapacity && FromWide(wide, out, capacity);
}

bool ProgramFilesFolder(char* out, size_t capacity) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  LONG rc;
  char value[1024] = {};
  if (WideSystem()) {
    wchar_t wide[1024] = {};
    DWORD size = sizeof wide - sizeof(wchar_t);
    rc = RegQueryValueExW(key, L"ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(wide),
                          &size);
    if (rc == ERROR_SUCCESS && !FromWide(wide, value, sizeof value)) rc = ERROR_MORE_DATA;
  } else {
    DWORD size = sizeof value - 1;
    rc = RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                          &size);
    value[size < sizeof value ? size : sizeof value - 1] = 0;
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && CopyBounded(out, capacity, value);
}

namespace {
DWORD AttributesOf(const char* path) {
  return WideSystem() ? GetFileAttributesW(WideName(path)) : GetFileAttributesA(path);
}
BOOL CreateOneFolder(const char* path) {
  return WideSystem() ? CreateDirectoryW(WideName(path), nullptr) : CreateDirectoryA(path, nullptr);
}
}  // namespace

bool Exists(const char* path) { return *path && AttributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool IsLink(const char* path) {
  DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool FullPath(const char* name, char* out, size_t capacity) {
  if (!WideSystem()) {
    DWORD got = GetFullPathNameA(name, static_cast<DWORD>(capacity), out, nullptr);
    return got > 0 && got < capacity;
  }
  wchar_t wide[kNameCapacity];
  DWORD got = GetFullPathNameW(WideName(name), kNameCapacity, wide, nullptr);
  return got > 0 && got < kNameCapacity && FromWide(wide, out, capacity);
}

void MakeFolders(const char* path, bool parentsOnly) {
  char prefix[1024];
  if (!CopyBounded(prefix, sizeof prefix, path)) return;
  for (size_t i = 0; prefix[i]; ++i) {
    if (prefix[i] != '\\' && prefix[i] != '/') continue;
    char kept = prefix[i];
    prefix[i] = 0;
    if (i > 0) CreateOneFolder(prefix);  // "C:" and server names just fail
    prefix[i] = kept;
  }
  size_t length = std::strlen(prefix);
  if (!parentsOnly && length > 0 && prefix[length - 1] != '\\' && prefix[length - 1] != '/')
    CreateOneFolder(prefix);
}

bool MakeFolderExclusive(const char* path) {
  // CreateDirectory fails when anything has the name; the folder inherits
  // the user's temporary folder's protection.
  return CreateOneFolder(path) != 0;
}

bool RemoveEmptyFolder(const char* path) {
  return (WideSystem() ? RemoveDirectoryW(WideName(path)) : RemoveDirectoryA(path)) != 0;
}

namespace {

// The A or W calls of the folder walks, chosen by the character type.
template <typename C>
struct Calls;
template <>
struct Calls<char> {
  using FindData = WIN32_FIND_DATAA;
  static DWORD Attributes(const char* p) { return GetFileAttributesA(p); }
  static BOOL SetAttributes(const char* p, DWORD a) { return SetFileAttributesA(p, a); }
  static BOOL Delete(const char* p) { return DeleteFileA(p); }
  static BOOL RemoveFolder(const char* p) { return RemoveDirectoryA(p); }
  static HANDLE FindFirst(const char* p, FindData* d) { return FindFirstFileA(p, d); }
  static BOOL FindNext(HANDLE h, FindData* d) { return FindNextFileA(h, d); }
};
template <>
struct Calls<wchar_t> {
  using FindData = WIN32_FIND_DATAW;
  static DWORD Attributes(const wchar_t* p) { return GetFileAttributesW(p); }
  static BOOL SetAttributes(const wchar_t* p, DWORD a) { return SetFileAttributesW(p, a); }
  static BOOL Delete(const wchar_t* p) { return DeleteFileW(p); }
  static BOOL RemoveFolder(const wchar_t* p) { return RemoveDirectoryW(p); }
  static HANDLE FindFirst(const wchar_t* p, FindData* d) { return FindFirstFileW(p, d); }
  static BOOL FindNext(HANDLE h, FindData* d) { return FindNextFileW(h, d); }
};

template <typename C>
bool IsDots(const C* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One folder being emptied: its search and the length of its path.
struct FindLevel {
  HANDLE search;
  size_t length;
};

// Read-only entries cannot be deleted; the attribute goes first.
template <typename C>
void AllowDelete(const C* path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY)
    Calls<C>::SetAttributes(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Starts the listing of the folder whose path fills path up to length.
template <typename C>
HANDLE FindFirstIn(C* path, size_t capacity, size_t length, typename Calls<C>::FindData* found) {
  if (length + 3 > capacity) return INVALID_HANDLE_VALUE;
  path[length] = '\\';
  path[length + 1] = '*';
  path[length + 2] = 0;
  HANDLE search = Calls<C>::FindFirst(path, found);
  path[length] = 0;
  return search;
}

template <typename C>
bool RemoveTreeOf(C* buffer, size_t bufferSize) {
  using Api = Calls<C>;
  DWORD attributes = Api::Attributes(buffer);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  AllowDelete(buffer, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Api::Delete(buffer) != 0;
  // A junction or folder link: remove the link, never what it points to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Api::RemoveFolder(buffer) != 0;

  // Any depth, with the open searches on the heap rather than the stack. A
  // folder is removed once its listing has been read to the end; entries
  // that cannot be removed are passed over.
  typename Api::FindData found;
  size_t length = win32::TextLength(buffer);
  HANDLE search = FindFirstIn(buffer, bufferSize, length, &found);
  if (search == INVALID_HANDLE_VALUE) return Api::RemoveFolder(buffer) != 0;
  size_t depth = 0, capacity = 32;
  auto* levels = static_cast<FindLevel*>(std::malloc(capacity * sizeof(FindLevel)));
  if (!levels) {
    FindClose(search);
    return false;
  }
  levels[depth++] = {search, length};
  bool ok = true, haveEntry = true;
  while (depth > 0) {
    FindLevel top = levels[depth - 1];
    if (!haveEntry) haveEntry = Api::FindNext(top.search, &found) != 0;
    if (!haveEntry) {
      FindClose(top.search);
      buffer[top.length] = 0;
      if (!Api::RemoveFolder(buffer)) ok = false;
      --depth;
      continue;
    }
    haveEntry = false;
    const C* name = found.cFileName;
    if (IsDots(name)) continue;
    size_t nameLength = win32::TextLength(name);
    if (top.length + 1 + nameLength >= bufferSize) {
      ok = false;
      continue;
    }
    buffer[top.length] = '\\';
    std::memcpy(buffer + top.length + 1, name, (nameLength + 1) * sizeof(C));
    attributes = found.dwFileAttributes;
    AllowDelete(buffer, attributes);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!Api::Delete(buffer)) ok = false;
      continue;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (!Api::RemoveFolder(buffer)) ok = false;
      continue;
    }
    if (depth == capacity) {
      auto* grown = static_cast<FindLevel*>(std::realloc(levels, 2 * capacity * sizeof(FindLevel)));
      if (!grown) {
        ok = false;
        continue;
      }
      levels = grown;
      capacity *= 2;
    }
    size_t childLength = top.length + 1 + nameLength;
    search = FindFirstIn(buffer, bufferSize, childLength, &found);
    if (search == INVALID_HANDLE_VALUE) {
      if (!Api::RemoveFolder(buffer)) ok = false;
      continue;
    }
    levels[depth++] = {search, childLength};
    haveEntry = true;
  }
  std::free(levels);
  return ok;
}

// The names of the entries matching a mask, each after a 'd' (folder) or
// 'f' and with its terminator, in the module's narrow form.
template <typename C>
char* CollectMatches(const C* mask, size_t* used) {
  typename Calls<C>::FindData found;
  HANDLE search = Calls<C>::FindFirst(mask, &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  size_t capacity = 4096;
  char* names = static_cast<char*>(std::malloc(capacity));
  do {
    if (!names) break;
    if (IsDots(found.cFileName)) continue;
    char name[kNameCapacity * 3];
    if constexpr (sizeof(C) == 1) {
      if (!CopyBounded(name, sizeof name, found.cFileName)) continue;
    } else {
      if (!FromWide(found.cFileName, name, sizeof name)) continue;
    }
    size_t length = std::strlen(name) + 2;
    if (*used + length > capacity) {
      char* grown = static_cast<char*>(std::realloc(names, capacity * 2 + length));
      if (!grown) break;
      names = grown;
      capacity = capacity * 2 + length;
    }
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    names[(*used)++] = isFolder ? 'd' : 'f';
    std::memcpy(names + *used, name, length - 1);
    *used += length - 1;
  } while (Calls<C>::FindNext(search, &found));
  FindClose(search);
  return names;
}

}  // namespace

bool RemoveTree(const char* path) {
  if (!WideSystem()) {
    char buffer[1024];
    return CopyBounded(buffer, sizeof buffer, path) && RemoveTreeOf(buffer, sizeof buffer);
  }
  wchar_t buffer[kNameCapacity];
  if (MultiByteToWideChar(CP_UTF8, 0, path, -1, buffer, kNameCapacity) == 0) return false;
  return RemoveTreeOf(buffer, kNameCapacity);
}

void ScanMask(const char* mask, EntryVisitor visitor, void* context) {
  char folder[1024];
  if (!CopyBounded(folder, sizeof folder, mask)) return;
  char* cut = nullptr;
  for (char* p = folder; *p; ++p)
    if (*p == '\\' || *p == '/') cut = p + 1;
  if (cut) *cut = 0;
  else folder[0] = 0;
  // Names are collected first: the visitor renames entries, and a renamed
  // entry must not be met again.
  size_t used = 0;
  char* names = WideSystem() ? CollectMatches(WideName(mask).operator LPCWSTR(), &used)
                             : CollectMatches(mask, &used);
  char full[1024];
  for (size_t at = 0; names && at < used; at += std::strlen(names + at) + 1) {
    if (!CopyBounded(full, sizeof full, folder)) break;
    size_t base = std::strlen(full);
    if (!CopyBounded(full + base, sizeof full - base, names + at + 1)) continue;
    if (!visitor(context, full, names[at] == 'd')) break;
  }
  std::free(names);
}

void ClearAttributes(const char* path) {
  if (WideSystem()) SetFileAttributesW(WideName(path), 0);
  else SetFileAttributesA(path, 0);
}

bool RemoveFile(const char* path) {
  return (WideSystem() ? DeleteFileW(WideName(path)) : DeleteFileA(path)) != 0;
}

bool MoveEntry(const char* from, const char* to) {
  return (WideSystem() ? MoveFileW(WideName(from), WideName(to)) : MoveFileA(from, to)) != 0;
}

void RemoveAtRestart(const char* path) {
  if (WideSystem()) MoveFileExW(WideName(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace kav::sys
