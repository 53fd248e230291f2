// File-system operations of the Windows backend.
#include <windows.h>

#include "platform/fs.h"
#include "platform/win32/win32_names.h"

namespace kav {

using win32::A;
using win32::WideName;
using win32::WideSystem;
using win32::W;

int MakeFolder(const char* name, const char16_t* wideName, uint32_t attributes) {
  BOOL ok = WideSystem() ? CreateDirectoryW(WideName(name, wideName), nullptr)
                              : CreateDirectoryA(A(name), nullptr);
  if (ok) {
    // The result of WriteAttributes is ignored, so the folder counts as created even if its
    // attributes fail.
    WriteAttributes(name, wideName, attributes);
    return FolderCreated;
  }
  DWORD error = GetLastError();
  // A missing parent shows up as either of these two codes. An existing name, such as
  // ERROR_ALREADY_EXISTS, gives FolderFailed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderParentMissing
                                                                        : FolderFailed;
}

void StampFolderTimes(const char* name, const TimeRecord* mtime, const TimeRecord* ctime,
                      const TimeRecord* atime) {
  // Does nothing on systems where NtPlatformVersion is 0. A year of 0 below marks a time that is
  // absent.
  if (NtPlatformVersion() == 0) return;
  bool haveM = mtime && mtime->year != 0;
  bool haveC = ctime && ctime->year != 0;
  bool haveA = atime && atime->year != 0;
  if (!haveM && !haveC && !haveA) return;
  uint32_t old = ReadAttributes(name, nullptr);
  bool wasReadOnly = old != kInvalidAttributes && (old & kAttrReadOnly);
  // A read-only folder is made writable for the open and gets its old attributes back at the end.
  if (wasReadOnly) WriteAttributes(name, nullptr, 0);
  // CreateFileW is called directly because the early return above leaves only the NT family.
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
  HANDLE h = CreateFileW(WideName(name), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    auto toFileTime = [](const TimeRecord* rec) {
      uint64_t t = FileTimeFromTime(*rec);
      FILETIME ft;
      ft.dwLowDateTime = static_cast<DWORD>(t);
      ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
      return ft;
    };
    FILETIME m, c, a;
    if (haveM) m = toFileTime(mtime);
    if (haveC) c = toFileTime(ctime);
    if (haveA) a = toFileTime(atime);
    // SetFileTime takes creation, access and modification in that order, and a null pointer keeps
    // that time unchanged.
    SetFileTime(h, haveC ? &c : nullptr, haveA ? &a : nullptr, haveM ? &m : nullptr);
    CloseHandle(h);
  }
  if (wasReadOnly) WriteAttributes(name, nullptr, old);
}

uint32_t ReadAttributes(const char* name, const char16_t* wideName) {
  return WideSystem() ? GetFileAttributesW(WideName(name, wideName)) : GetFileAttributesA(A(name));
}

bool PathExists(const char* name, const char16_t* wideName) {
  // Any failure to read the attributes counts as absent, whether the name is missing or access is
  // denied.
  return ReadAttributes(name, wideName) != kInvalidAttributes;
}

bool WriteAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
  return (WideSystem() ? SetFileAttributesW(WideName(name, wideName), attributes)
                            : SetFileAttributesA(A(name), attributes)) != 0;
}

bool RemoveFile(const char* name, const char16_t* wideName) {
  return (WideSystem() ? DeleteFileW(WideName(name, wideName)) : DeleteFileA(A(name))) != 0;
}

}  // namespace kav
