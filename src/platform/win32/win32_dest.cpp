// The destination walk of the Windows backend. Every folder on the way to a
// name is looked at before it is used: a junction, symbolic link or other
// reparse point there stops the entry instead of leading elsewhere, and the
// name itself is opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link there is
// handled as the link it is.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/extract_os.h"
#include "platform/fs.h"
#include "platform/name_capacity.h"
#include "platform/win32/win32_names.h"

namespace kav {

using win32::A;
using win32::WideName;
using win32::WideSystem;
using win32::W;

namespace {

constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;

DWORD Attributes(const char* narrow) { return GetFileAttributesA(narrow); }
DWORD Attributes(const char16_t* wide) { return GetFileAttributesW(W(wide)); }
BOOL MakeDirectory(const char* narrow) { return CreateDirectoryA(narrow, nullptr); }
BOOL MakeDirectory(const char16_t* wide) { return CreateDirectoryW(W(wide), nullptr); }

template <typename C>
bool IsSeparator(C c) {
  return c == '\\' || c == '/';
}

// An absolute name ("C:...", "\\server", "\folder") was typed by the user:
// its folders are taken as given.
template <typename C>
bool IsAbsolute(const C* s) {
  return IsSeparator(s[0]) || (s[0] != 0 && s[1] == ':');
}

// Checks (and with makeMissing, makes) every folder on the way to name.
// 0 when all are plain folders, ERROR_PATH_NOT_FOUND when one is missing,
// ERROR_CANT_ACCESS_FILE when a reparse point or a non-folder is on the way.
template <typename C>
DWORD CheckWay(const C* name, bool makeMissing) {
  size_t n = win32::TextLength(name);
  if (n >= kNameCapacity) return ERROR_FILENAME_EXCED_RANGE;
  if (IsAbsolute(name)) return 0;
  C prefix[kNameCapacity];
  for (size_t i = 1; i < n; ++i) {
    if (!IsSeparator(name[i])) continue;
    memcpy(prefix, name, i * sizeof(C));
    prefix[i] = 0;
    DWORD a = Attributes(prefix);
    if (a == INVALID_FILE_ATTRIBUTES) {
      if (!makeMissing) return ERROR_PATH_NOT_FOUND;
      MakeDirectory(prefix);
      a = Attributes(prefix);
      if (a == INVALID_FILE_ATTRIBUTES) return ERROR_PATH_NOT_FOUND;
    }
    if ((a & kReparse) || !(a & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_CANT_ACCESS_FILE;
  }
  return 0;
}

DWORD CheckWay(const char* name, const char16_t* wideName, bool makeMissing) {
  return WideSystem() ? CheckWay(WideName(name, wideName).u16(), makeMissing)
                      : CheckWay(A(name), makeMissing);
}

DWORD LeafAttributes(const char* name, const char16_t* wideName) {
  return WideSystem() ? GetFileAttributesW(WideName(name, wideName)) : GetFileAttributesA(A(name));
}

HANDLE OpenLeaf(const char* name, const char16_t* wideName, DWORD access, DWORD disposition,
                DWORD flags) {
  flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  DWORD share = FILE_SHARE_READ;
  return WideSystem()
             ? CreateFileW(WideName(name, wideName), access, share, nullptr, disposition, flags, nullptr)
             : CreateFileA(A(name), access, share, nullptr, disposition, flags, nullptr);
}

// The folder part of a name (up to and with its last separator) and a new
// leaf, into out (false when it does not fit).
template <typename C>
bool Sibling(const C* name, const char* leaf, C* out) {
  size_t n = win32::TextLength(name), keep = 0;
  for (size_t i = 0; i < n; ++i)
    if (IsSeparator(name[i])) keep = i + 1;
  size_t leafLength = strlen(leaf);
  if (keep + leafLength >= kNameCapacity) return false;
  for (size_t i = 0; i < keep; ++i) out[i] = name[i];
  for (size_t i = 0; i < leafLength; ++i) out[keep + i] = static_cast<C>(leaf[i]);
  out[keep + leafLength] = 0;
  return true;
}

// Unguessable where the system offers its generator (it may be missing on
// old systems, hence looked up); the exclusive create keeps even a guessed
// name from being taken over.
void TempLeaf(char* out, size_t capacity) {
  unsigned long long r = 0;
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  auto generate =
      advapi ? reinterpret_cast<GenRandom>(reinterpret_cast<void*>(GetProcAddress(advapi, "SystemFunction036")))
             : nullptr;
  if (generate == nullptr || !generate(&r, sizeof r)) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    static unsigned long long serial = 0;
    r = static_cast<unsigned long long>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^
        (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^ ++serial * 0xBF58476D1CE4E5B9ull ^
        GetTickCount();
  }
  if (advapi) FreeLibrary(advapi);
  snprintf(out, capacity, "~kav%016llx.tmp", r);
}

}  // namespace

DestKind LookAtDestName(const char* name, const char16_t* wideName, uint64_t* size) {
  DWORD way = CheckWay(name, wideName, false);
  if (way == ERROR_PATH_NOT_FOUND) return DestKind::NoParent;
  if (way != 0) return DestKind::Blocked;
  DWORD a = LeafAttributes(name, wideName);
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? DestKind::Missing
           : error == ERROR_PATH_NOT_FOUND ? DestKind::NoParent
                                           : DestKind::Blocked;
  }
  if (a & kReparse) return DestKind::Link;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return DestKind::Folder;
  if (a & FILE_ATTRIBUTE_DEVICE) return DestKind::Special;
  if (size) *size = 0;
  return DestKind::File;
}

bool MakeDestParents(const char* name, const char16_t* wideName) {
  return CheckWay(name, wideName, true) == 0;
}

int MakeDestFolder(const char* name, const char16_t* wideName, uint32_t attributes) {
  DWORD way = CheckWay(name, wideName, false);
  if (way == ERROR_PATH_NOT_FOUND) return FolderParentMissing;
  if (way != 0) return FolderFailed;
  return MakeFolder(name, wideName, attributes);
}

bool RemoveDestName(const char* name, const char16_t* wideName) {
  if (CheckWay(name, wideName, false) != 0) return false;
  DWORD a = LeafAttributes(name, wideName);
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & kReparse)) return false;
  // Attributes of a link are the link's own: clearing read-only here never
  // reaches its target.
  if (a & FILE_ATTRIBUTE_READONLY) WriteAttributes(name, wideName, a & ~FILE_ATTRIBUTE_READONLY);
  BOOL ok;
  if (a & FILE_ATTRIBUTE_DIRECTORY)  // a folder link or junction: the link goes
    ok = WideSystem() ? RemoveDirectoryW(WideName(name, wideName)) : RemoveDirectoryA(A(name));
  else
    ok = WideSystem() ? DeleteFileW(WideName(name, wideName)) : DeleteFileA(A(name));
  return ok != 0;
}

// Windows has no modes: a Unix host's entry has its attributes normalised.
bool WriteDestAttributes(const char* name, const char16_t* wideName, uint32_t attributes, uint32_t,
                         bool) {
  if (CheckWay(name, wideName, false) != 0) return false;
  DWORD a = LeafAttributes(name, wideName);
  if (a == INVALID_FILE_ATTRIBUTES || (a & kReparse)) return false;
  return WriteAttributes(name, wideName, attributes);
}

void StampDestFolderTimes(const char* name, const char16_t* wideName, const TimeRecord* mtime) {
  if (mtime == nullptr || mtime->year == 0 || NtPlatformVersion() == 0) return;
  if (CheckWay(name, wideName, false) != 0) return;
  DWORD a = LeafAttributes(name, wideName);
  if (a == INVALID_FILE_ATTRIBUTES || (a & kReparse) || !(a & FILE_ATTRIBUTE_DIRECTORY)) return;
  HANDLE h = OpenLeaf(name, wideName, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return;
  uint64_t t = FileTimeFromTime(*mtime);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

namespace os {

Handle CreateDestFile(const char* name, const char16_t* wideName, bool* parentMissing) {
  DWORD way = CheckWay(name, wideName, false);
  *parentMissing = way == ERROR_PATH_NOT_FOUND;
  if (way != 0) return kInvalidHandle;
  // CREATE_NEW fails on anything at the name, a dangling link included.
  HANDLE h = OpenLeaf(name, wideName, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0);
  if (h == INVALID_HANDLE_VALUE) *parentMissing = GetLastError() == ERROR_PATH_NOT_FOUND;
  return reinterpret_cast<Handle>(h);
}

Handle CreateDestReplacement(const char* name, const char16_t* wideName, char* tempName,
                             char16_t* tempWide) {
  tempName[0] = '\0';
  tempWide[0] = 0;
  if (CheckWay(name, wideName, false) != 0) return kInvalidHandle;
  bool wide = WideSystem();
  WideName full(name, wideName);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char leaf[32];
    TempLeaf(leaf, sizeof leaf);
    if (!Sibling(A(name), leaf, tempName)) return kInvalidHandle;
    if (wide && !Sibling(full.u16(), leaf, tempWide)) return kInvalidHandle;
    HANDLE h = OpenLeaf(tempName, wide ? tempWide : nullptr, GENERIC_READ | GENERIC_WRITE,
                        CREATE_NEW, 0);
    if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<Handle>(h);
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  tempName[0] = '\0';
  tempWide[0] = 0;
  return kInvalidHandle;
}

bool CommitDestReplacement(const char* tempName, const char16_t* tempWide, const char* name,
                           const char16_t* wideName) {
  if (CheckWay(name, wideName, false) != 0) return false;
  bool wide = WideSystem();
  auto move = [&] {
    if (NtPlatformVersion() == 0) {
      // No MoveFileEx on the old family: the name is freed first.
      DeleteFileA(A(name));
      return MoveFileA(A(tempName), A(name)) != 0;
    }
    return (wide ? MoveFileExW(WideName(tempName, tempWide), WideName(name, wideName),
                               MOVEFILE_REPLACE_EXISTING)
                 : MoveFileExA(A(tempName), A(name), MOVEFILE_REPLACE_EXISTING)) != 0;
  };
  DWORD held = LeafAttributes(name, wideName);
  if (held != INVALID_FILE_ATTRIBUTES && (held & kReparse) && (held & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder link or junction is replaced as a link: it goes first, as no
    // file can be moved over a folder entry.
    if (!RemoveDestName(name, wideName)) return false;
  }
  if (move()) return true;
  // A read-only file (or link) refuses to be replaced: its own read-only
  // bit goes, and comes back if the move still fails.
  DWORD a = LeafAttributes(name, wideName);
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY) ||
      ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & kReparse)))
    return false;
  WriteAttributes(name, wideName, a & ~FILE_ATTRIBUTE_READONLY);
  if (move()) return true;
  WriteAttributes(name, wideName, a);
  return false;
}

// Replacements here always have a name from the start.
bool NameDestReplacement(Handle, const char*, const char16_t*, char*, char16_t*) { return false; }

bool SetHandleAttributes(Handle, uint32_t, uint32_t) { return false; }

}  // namespace os
}  // namespace kav
