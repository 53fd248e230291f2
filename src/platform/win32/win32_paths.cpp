// Comparison, full paths and directory lookup of the Windows backend.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/paths.h"
#include "platform/win32/win32_names.h"

namespace kav {

namespace {
// Case is ignored, and SORT_STRINGSORT makes hyphens and apostrophes sort as ordinary symbols. The
// narrow and the wide comparison use the same flags, so both order names alike.
constexpr DWORD kCompareFlags = NORM_IGNORECASE | SORT_STRINGSORT;

// Gives the length to pass to CompareString, counting at most n bytes: "abc" with n = 2 gives 2,
// and "ab" with n = 5 gives 2.
int BoundedLength(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return static_cast<int>(i);
}
}  // namespace

// Each side is counted only up to its terminator, so a short string is never
// read past its end.
int CompareNoCaseN(const char* a, const char* b, size_t n) {
  int lengthA = BoundedLength(a, n), lengthB = BoundedLength(b, n);
  // CompareString answers 1, 2 or 3 for less, equal and greater, so subtracting 2 yields -1, 0 or
  // 1. A failed call answers 0 and so yields -2.
  if (!win32::WideSystem())
    return CompareStringA(LOCALE_USER_DEFAULT, kCompareFlags, a, lengthA, b, lengthB) - 2;
  wchar_t wideA[kNameCapacity], wideB[kNameCapacity];
  int unitsA = MultiByteToWideChar(CP_UTF8, 0, a, lengthA, wideA, kNameCapacity);
  int unitsB = MultiByteToWideChar(CP_UTF8, 0, b, lengthB, wideB, kNameCapacity);
  // A zero count for a non-empty side means the UTF-8 conversion failed, and the raw bytes are
  // then compared by the A call. An empty side converts to zero units without any failure.
  if ((unitsA == 0 && lengthA > 0) || (unitsB == 0 && lengthB > 0))
    return CompareStringA(LOCALE_USER_DEFAULT, kCompareFlags, a, lengthA, b, lengthB) - 2;
  return CompareStringW(LOCALE_USER_DEFAULT, kCompareFlags, wideA, unitsA, wideB, unitsB) - 2;
}

int CompareNoCase(const char* a, const char* b) { return CompareNoCaseN(a, b, kNameCapacity); }

void AbsolutePath(const char* name, char* out) {
  char buffer[kNameCapacity];
  DWORD n = 0;
  if (win32::WideSystem()) {
    wchar_t wide[kNameCapacity];
    // GetFullPathName returns the length without the terminator on success, or the size it needs
    // (terminator included) when the buffer is too small. So n >= kNameCapacity means the path did
    // not fit. After conversion, n becomes the narrow length, or 0 when the narrow form does not
    // fit.
    n = GetFullPathNameW(win32::WideName(name), kNameCapacity, wide, nullptr);
    if (n > 0 && n < kNameCapacity && !win32::FromWide(wide, buffer, sizeof buffer)) n = 0;
    else if (n > 0 && n < kNameCapacity) n = static_cast<DWORD>(strlen(buffer));
  } else {
    n = GetFullPathNameA(name, sizeof buffer, buffer, nullptr);
  }
  // On any failure the name is copied unchanged. The copy is skipped when out and name are the
  // same buffer, where snprintf would read and write overlapping memory.
  if (n == 0 || n >= sizeof buffer) {
    if (out != name) snprintf(out, kNameCapacity, "%s", name);
    return;
  }
  memcpy(out, buffer, n + 1);
}

namespace {

uint64_t Ticks(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Serves both find-data structures, whose fields share names. The raw 100-nanosecond ticks are
// kept beside the converted local times, and the DOS time is derived from the write time.
template <typename FindData>
void FillCommon(const FindData& data, FoundEntry& out) {
  out.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.attributes = data.dwFileAttributes;
  out.creationTime = Ticks(data.ftCreationTime);
  out.accessTime = Ticks(data.ftLastAccessTime);
  out.writeTime = Ticks(data.ftLastWriteTime);
  out.mtime = TimeFromFileTime(out.writeTime);
  out.ctime = TimeFromFileTime(out.creationTime);
  out.atime = TimeFromFileTime(out.accessTime);
  out.dosTime = TimeToDos(out.mtime);
}

// Ending a listing is not a failure. That covers "no more files" at any step, and on the first
// step a missing file or folder, which only means the mask matches nothing.
bool NotFound(DWORD error, bool first) {
  if (error == ERROR_NO_MORE_FILES) return true;
  return first && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}

}  // namespace

// Pass kNoLookup to start a listing and the returned handle to continue it. kNoLookup comes back
// at the end, and out.failed tells a real error from an empty or finished listing.
LookupHandle LookupStep(LookupHandle handle, const char* mask, const char16_t* wideMask,
                        FoundEntry& out) {
  out.failed = 0;
  bool first = handle == kNoLookup;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  if (NtPlatformVersion() != 0) {
    char16_t wide[kNameCapacity];
    if (wideMask && *wideMask) {
      WideCopy(wide, wideMask, kNameCapacity);
    } else if (!AnsiToWide(mask ? mask : "", wide, kNameCapacity)) {
      out.failed = 1;
      return kNoLookup;
    }
    WIN32_FIND_DATAW data;
    if (first) {
      h = FindFirstFileW(win32::W(wide), &data);
      if (h == INVALID_HANDLE_VALUE) {
        if (!NotFound(GetLastError(), true)) out.failed = 1;
        return kNoLookup;
      }
    } else if (!FindNextFileW(h, &data)) {
      if (!NotFound(GetLastError(), false)) out.failed = 1;
      return kNoLookup;
    }
    // The entry's name is the mask's folder part plus the found leaf: mask dir\*.txt and leaf
    // a.txt give dir\a.txt, with folder = 4 units. The leaf is cut so that the name and its
    // terminator fit.
    size_t folder = static_cast<size_t>(NameStart(wide) - wide);
    size_t leaf = WideLength(reinterpret_cast<const char16_t*>(data.cFileName));
    if (folder + leaf >= kNameCapacity) leaf = kNameCapacity - 1 - folder;
    memcpy(out.wideName, wide, folder * sizeof(char16_t));
    memcpy(out.wideName + folder, data.cFileName, leaf * sizeof(char16_t));
    out.wideName[folder + leaf] = 0;
    if (!WideToAnsi(out.wideName, out.name, kNameCapacity)) out.name[0] = '\0';
    if (!WideToAnsi(reinterpret_cast<const char16_t*>(data.cAlternateFileName), out.shortName,
                    sizeof out.shortName)) {
      out.shortName[0] = '\0';
    }
    FillCommon(data, out);
    // An empty wide name marks an all-ASCII entry whose narrow name is enough. The narrow branch
    // does the same for names made only of bytes 32 to 127.
    if (WideIsPlainAscii(out.wideName)) out.wideName[0] = 0;
  } else {
    char narrow[kNameCapacity];
    if (mask && *mask) {
      snprintf(narrow, sizeof narrow, "%s", mask);
    } else if (!wideMask || !WideToAnsi(wideMask, narrow, sizeof narrow)) {
      out.failed = 1;
      return kNoLookup;
    }
    WIN32_FIND_DATAA data;
    if (first) {
      h = FindFirstFileA(narrow, &data);
      if (h == INVALID_HANDLE_VALUE) {
        if (!NotFound(GetLastError(), true)) out.failed = 1;
        return kNoLookup;
      }
    } else if (!FindNextFileA(h, &data)) {
      if (!NotFound(GetLastError(), false)) out.failed = 1;
      return kNoLookup;
    }
    size_t folder = static_cast<size_t>(NameStart(narrow) - narrow);
    snprintf(out.name, sizeof out.name, "%.*s%s", static_cast<int>(folder), narrow, data.cFileName);
    snprintf(out.shortName, sizeof out.shortName, "%s", data.cAlternateFileName);
    if (!AnsiToWide(out.name, out.wideName, kNameCapacity)) out.wideName[0] = 0;
    FillCommon(data, out);
    bool plain = true;
    for (const char* p = out.name; *p; ++p) {
      auto c = static_cast<unsigned char>(*p);
      if (c < 32 || c > 127) plain = false;
    }
    if (plain) out.wideName[0] = 0;
  }
  return reinterpret_cast<LookupHandle>(h);
}

void EndLookup(LookupHandle handle) {
  if (handle != kNoLookup) FindClose(reinterpret_cast<HANDLE>(handle));
}

}  // namespace kav
