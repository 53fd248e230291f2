// Comparison, full paths and directory lookup of the POSIX backend.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/posix/host_name.h"

namespace kav {

namespace {

// FoldedChar returns one folded character and moves the pointer past it, so both strings advance
// by character, not byte; the walk stops at n bytes or a NUL in either string.
int CompareFolded(const char* a, const char* b, size_t n) {
  const char* endA = a + n;
  const char* endB = b + n;
  while (a < endA && b < endB && *a && *b) {
    uint32_t ca = FoldedChar(a, &a);
    uint32_t cb = FoldedChar(b, &b);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // With no differing character, the string that still has characters compares greater: "ab"
  // against "abc" gives -1.
  bool moreA = a < endA && *a;
  bool moreB = b < endB && *b;
  return moreA == moreB ? 0 : moreA ? 1 : -1;
}

}  // namespace

// Half of SIZE_MAX serves as no limit, so only the NULs end the walk.
int CompareNoCase(const char* a, const char* b) { return CompareFolded(a, b, SIZE_MAX / 2); }

int CompareNoCaseN(const char* a, const char* b, size_t n) { return CompareFolded(a, b, n); }

// A relative name is joined to getcwd, then folded lexically; when getcwd fails or the result
// reaches kNameCapacity, out receives name unchanged, and nothing is copied when out is name
// itself.
void AbsolutePath(const char* name, char* out) {
  char joined[2 * kNameCapacity];
  if (IsPathSeparator(static_cast<unsigned char>(name[0]))) {
    snprintf(joined, sizeof joined, "%s", name);
  } else {
    char cwd[kNameCapacity];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
      if (out != name) snprintf(out, kNameCapacity, "%s", name);
      return;
    }
    snprintf(joined, sizeof joined, "%s/%s", cwd, name);
  }
  // Lexical clean-up of "." and ".." and repeated separators, as the Windows
  // call does.
  char result[2 * kNameCapacity];
  size_t length = 0;
  const char* p = joined;
  while (*p) {
    while (IsPathSeparator(static_cast<unsigned char>(*p))) ++p;
    const char* end = p;
    while (*end && !IsPathSeparator(static_cast<unsigned char>(*end))) ++end;
    size_t n = static_cast<size_t>(end - p);
    if (n == 0) break;
    if (n == 1 && p[0] == '.') {
      // stays in the same folder
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (length > 0 && result[length - 1] != '/') --length;
      if (length > 0) --length;
    } else {
      result[length++] = '/';
      memcpy(result + length, p, n);
      length += n;
    }
    p = end;
  }
  // A trailing separator in the input is kept, "x/" giving "/cwd/x/", and an empty result becomes
  // "/".
  bool trailing = IsPathSeparator(static_cast<unsigned char>(joined[strlen(joined) - 1]));
  if (length == 0 || trailing) result[length++] = '/';
  result[length] = '\0';
  // The check comes after the build, as result holds twice kNameCapacity.
  if (length >= kNameCapacity) {
    if (out != name) snprintf(out, kNameCapacity, "%s", name);
    return;
  }
  memcpy(out, result, length + 1);
}

namespace {

// A search: the folder being read and the pattern of the file-name part.
struct PosixSearch {
  DIR* dir;
  // Set when the pattern has no wildcards; the next step then returns kNoLookup without reading a
  // folder.
  bool single;  // the mask names one entry; it has been delivered
  char folder[kNameCapacity];  // folder part of the mask as given
  char pattern[kNameCapacity];
};

void FillEntry(const char* hostPath, const char* folder, const char* leaf, const struct stat& st,
               FoundEntry& out) {
  (void)hostPath;
  snprintf(out.name, sizeof out.name, "%s%s", folder, leaf);
  // wideName is filled only when the name converts and holds more than plain ASCII; otherwise it
  // is left empty.
  if (!AnsiToWide(out.name, out.wideName, kNameCapacity) || WideIsPlainAscii(out.wideName)) {
    out.wideName[0] = 0;
  }
  bool isDir = S_ISDIR(st.st_mode);
  out.size = isDir ? 0 : static_cast<uint64_t>(st.st_size);
  out.attributes = isDir ? kAttrFolder : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) out.attributes |= kAttrReadOnly;
  // Seconds since the Unix epoch plus kUnixEpochSeconds, in ticks, plus nanoseconds divided by
  // 100; a time that would fall below zero becomes 0.
  auto toFileTime = [](const timespec& ts) {
    int64_t seconds = static_cast<int64_t>(ts.tv_sec) + kUnixEpochSeconds;
    return seconds < 0 ? 0
                       : static_cast<uint64_t>(seconds) * kTicksPerSecond +
                             static_cast<uint64_t>(ts.tv_nsec / 100);
  };
  out.writeTime = toFileTime(st.st_mtim);
  out.accessTime = toFileTime(st.st_atim);
  out.creationTime = out.writeTime;  // POSIX keeps no creation time
  out.mtime = TimeFromFileTime(out.writeTime);
  out.ctime = TimeFromFileTime(out.creationTime);
  out.atime = TimeFromFileTime(out.accessTime);
  out.dosTime = TimeToDos(out.mtime);
  out.shortName[0] = '\0';  // no 8.3 aliases here
}

bool StatEntry(const char* folder, const char* leaf, FoundEntry& out) {
  char joined[kNameCapacity * 2];
  snprintf(joined, sizeof joined, "%s%s", folder, leaf);
  char host[posix::kHostNameCapacity];
  struct stat st;
  if (!posix::HostName(joined, nullptr, host)) return false;
  // A dangling link is still an entry (the Delete command must see it).
  if (stat(host, &st) != 0 && lstat(host, &st) != 0) return false;
  FillEntry(host, folder, leaf, st, out);
  return true;
}

// These errors mean nothing matched, which is not reported through out.failed.
bool NotFoundError(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

// Starting with kNoLookup begins a search; each call fills out and returns the handle while an
// entry is found, or returns kNoLookup at the end, with out.failed telling an error from no match.
// Once a handle has been returned, the caller frees it with EndLookup; a search that ends in the
// call that began it is freed here.
LookupHandle LookupStep(LookupHandle handle, const char* mask, const char16_t* wideMask,
                        FoundEntry& out) {
  out.failed = 0;
  PosixSearch* search = reinterpret_cast<PosixSearch*>(handle);
  if (handle == kNoLookup) {
    char narrow[kNameCapacity];
    if (wideMask && *wideMask) {
      if (!WideToAnsi(wideMask, narrow, sizeof narrow)) {
        out.failed = 1;
        return kNoLookup;
      }
    } else {
      snprintf(narrow, sizeof narrow, "%s", mask ? mask : "");
    }
    search = static_cast<PosixSearch*>(MemAlloc(sizeof(PosixSearch)));
    if (search == nullptr) {
      out.failed = 1;
      return kNoLookup;
    }
    CopyFolderPart(narrow, search->folder);
    snprintf(search->pattern, sizeof search->pattern, "%s", NameStart(narrow));
    search->dir = nullptr;
    search->single = !ContainsWildcards(search->pattern);
    if (search->single) {
      // An exact name is found by its own status, as the Windows search does.
      if (search->pattern[0] && StatEntry(search->folder, search->pattern, out)) {
        return reinterpret_cast<LookupHandle>(search);
      }
      // An empty pattern, as from a mask ending in a separator, finds nothing and is no failure.
      if (!NotFoundError(errno) && search->pattern[0]) out.failed = 1;
      MemFree(search);
      return kNoLookup;
    }
    char host[posix::kHostNameCapacity];
    // An empty folder part reads the current folder.
    const char* folder = search->folder[0] ? search->folder : ".";
    if (!posix::HostName(folder, nullptr, host) || (search->dir = opendir(host)) == nullptr) {
      if (!NotFoundError(errno)) out.failed = 1;
      MemFree(search);
      return kNoLookup;
    }
  } else if (search->single) {
    return kNoLookup;
  }
  for (;;) {
    // errno is cleared so the end of the listing, where readdir leaves it at 0, can be told from a
    // read error.
    errno = 0;
    struct dirent* entry = readdir(search->dir);
    if (entry == nullptr) {
      if (errno != 0) out.failed = 1;
      if (handle == kNoLookup) EndLookup(reinterpret_cast<LookupHandle>(search));
      return kNoLookup;
    }
    if (!WildMatch(search->pattern, entry->d_name)) continue;
    // Entries that match but whose status cannot be read are passed over.
    if (StatEntry(search->folder, entry->d_name, out)) return reinterpret_cast<LookupHandle>(search);
  }
}

void EndLookup(LookupHandle handle) {
  if (handle == kNoLookup) return;
  auto* search = reinterpret_cast<PosixSearch*>(handle);
  if (search->dir) closedir(search->dir);
  MemFree(search);
}

}  // namespace kav
