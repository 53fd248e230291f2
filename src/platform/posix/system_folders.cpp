// POSIX side of folders and entries: current, temporary and base folders,
// folder creation, the Delete command's mask scan and link-safe removal.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/posix/system_posix.h"
#include "platform/system.h"

namespace kav::sys {

bool HomeFolder(char* out, size_t capacity) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    passwd* entry = getpwuid(getuid());
    home = entry ? entry->pw_dir : nullptr;
  }
  if (!home || !*home) return false;
  return CopyBounded(out, capacity, home);
}

bool XdgFolder(const char* variable, const char* fallback, char* out, size_t capacity) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return CopyBounded(out, capacity, value);
  return HomeFolder(out, capacity) && AppendBounded(out, capacity, fallback);
}

bool CurrentFolder(char* out, size_t capacity) {
  if (capacity == 0) return false;
  if (!getcwd(out, capacity)) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool ChangeFolder(const char* path) { return *path && chdir(path) == 0; }

// Narrow names are UTF-8 here: the wide twin adds nothing.
bool EnterDestination(const char* path, const char16_t*) {
  if (!*path) return false;
  MakeFolders(path, false);
  return ChangeFolder(path);
}

bool TempFolder(char* out, size_t capacity) {
  const char* tmp = std::getenv("TMPDIR");
  if (!tmp || tmp[0] != '/') tmp = "/tmp";
  if (!CopyBounded(out, capacity, tmp)) return false;
  size_t length = std::strlen(out);
  if (out[length - 1] != '/') return AppendBounded(out, capacity, "/");
  return true;
}

bool ProgramFilesFolder(char* out, size_t capacity) {
  if (geteuid() == 0) return CopyBounded(out, capacity, "/opt");
  return HomeFolder(out, capacity) && AppendBounded(out, capacity, "/.local/opt");
}

bool Exists(const char* path) {
  struct stat info;
  return *path && lstat(path, &info) == 0;
}

bool IsLink(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool FullPath(const char* name, char* out, size_t capacity) {
  // Lexical, like the Windows call: "." and ".." are folded, links are not
  // resolved, and the name need not exist.
  char joined[4096];
  if (name[0] == '/') {
    if (!CopyBounded(joined, sizeof joined, name)) return false;
  } else {
    if (!CurrentFolder(joined, sizeof joined) || !AppendBounded(joined, sizeof joined, "/") ||
        !AppendBounded(joined, sizeof joined, name))
      return false;
  }
  char result[4096];
  size_t used = 0;
  const char* p = joined;
  while (*p) {
    while (*p == '/') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != '/') ++end;
    size_t length = static_cast<size_t>(end - p);
    if (length == 1 && p[0] == '.') {
    } else if (length == 2 && p[0] == '.' && p[1] == '.') {
      while (used > 0 && result[used - 1] != '/') --used;
      if (used > 0) --used;
    } else {
      if (used + 1 + length >= sizeof result) return false;
      result[used++] = '/';
      std::memcpy(result + used, p, length);
      used += length;
    }
    p = end;
  }
  if (used == 0) result[used++] = '/';
  result[used] = 0;
  return CopyBounded(out, capacity, result);
}

void MakeFolders(const char* path, bool parentsOnly) {
  char prefix[4096];
  if (!CopyBounded(prefix, sizeof prefix, path)) return;
  for (size_t i = 1; prefix[i]; ++i) {
    if (prefix[i] != '/') continue;
    prefix[i] = 0;
    mkdir(prefix, 0777);
    prefix[i] = '/';
  }
  size_t length = std::strlen(prefix);
  if (!parentsOnly && length > 0 && prefix[length - 1] != '/') mkdir(prefix, 0777);
}

bool MakeFolderExclusive(const char* path) { return mkdir(path, 0700) == 0; }

bool RemoveEmptyFolder(const char* path) { return rmdir(path) == 0; }

namespace {

// One folder being emptied: its open listing and its name in its parent.
struct OpenLevel {
  DIR* dir;
  char* name;
};

// Empties the folder open as rootFd, at any depth, with the open levels on
// the heap rather than the stack. Every entry is looked at without following
// links, and sub-folders are opened relative to their parent with
// O_NOFOLLOW, so a link swapped in cannot lead the removal elsewhere. A
// folder is removed from its parent once its listing has been read to the
// end; entries that cannot be removed are passed over.
bool EmptyFolderAt(int rootFd) {
  DIR* root = fdopendir(rootFd);
  if (!root) {
    close(rootFd);
    return false;
  }
  size_t depth = 1, capacity = 64;
  auto* levels = static_cast<OpenLevel*>(std::malloc(capacity * sizeof(OpenLevel)));
  if (!levels) {
    closedir(root);
    return false;
  }
  levels[0] = {root, nullptr};
  bool ok = true;
  while (depth > 0) {
    OpenLevel& level = levels[depth - 1];
    int fd = dirfd(level.dir);
    dirent* entry = readdir(level.dir);
    if (!entry) {
      closedir(level.dir);
      char* name = level.name;
      --depth;
      if (depth > 0 && unlinkat(dirfd(levels[depth - 1].dir), name, AT_REMOVEDIR) != 0) ok = false;
      std::free(name);
      continue;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat info;
    if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      if (unlinkat(fd, name, 0) != 0) ok = false;
      continue;
    }
    if (depth == capacity) {
      auto* grown = static_cast<OpenLevel*>(std::realloc(levels, 2 * capacity * sizeof(OpenLevel)));
      if (!grown) {
        ok = false;
        continue;
      }
      levels = grown;
      capacity *= 2;
    }
    int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    char* copy = child >= 0 ? strdup(name) : nullptr;
    DIR* childDir = copy ? fdopendir(child) : nullptr;
    if (!childDir) {
      if (child >= 0) close(child);
      std::free(copy);
      ok = false;
      continue;
    }
    levels[depth++] = {childDir, copy};
  }
  std::free(levels);
  return ok;
}

}  // namespace

bool RemoveTree(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) return unlink(path) == 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool emptied = EmptyFolderAt(fd);
  return rmdir(path) == 0 && emptied;
}

namespace {

// Windows-style wildcard match: * any run, ? one character; "*.*" and "*"
// match every name. Case-sensitive, as POSIX names are.
bool WildcardMatch(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

}  // namespace

void ScanMask(const char* mask, EntryVisitor visitor, void* context) {
  char folder[4096];
  if (!CopyBounded(folder, sizeof folder, mask)) return;
  char* slash = std::strrchr(folder, '/');
  const char* pattern = mask;
  if (slash) {
    pattern = mask + (slash - folder) + 1;
    if (slash == folder) slash[1] = 0;
    else *slash = 0;
  } else {
    CopyBounded(folder, sizeof folder, ".");
  }
  if (!*pattern) return;
  // The names are collected before any visit: the visitor deletes and
  // renames entries, and a renamed entry must not be met a second time.
  DIR* dir = opendir(folder);
  if (!dir) return;
  size_t capacity = 4096, used = 0;
  char* names = static_cast<char*>(std::malloc(capacity));
  while (names) {
    dirent* entry = readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!WildcardMatch(pattern, name)) continue;
    size_t length = std::strlen(name) + 1;
    if (used + length > capacity) {
      char* grown = static_cast<char*>(std::realloc(names, capacity * 2 + length));
      if (!grown) break;
      names = grown;
      capacity = capacity * 2 + length;
    }
    std::memcpy(names + used, name, length);
    used += length;
  }
  closedir(dir);
  char full[4096];
  for (size_t at = 0; names && at < used; at += std::strlen(names + at) + 1) {
    CopyBounded(full, sizeof full, folder);
    if (full[std::strlen(full) - 1] != '/') AppendBounded(full, sizeof full, "/");
    if (!AppendBounded(full, sizeof full, names + at)) continue;
    struct stat info;
    if (lstat(full, &info) != 0) continue;
    if (!visitor(context, full, S_ISDIR(info.st_mode))) break;
  }
  std::free(names);
}

void ClearAttributes(const char*) {}

bool RemoveFile(const char* path) { return unlink(path) == 0; }

bool MoveEntry(const char* from, const char* to) {
  // MoveFile never replaces: keep that, so the name probe cannot be raced
  // into overwriting another entry.
  if (link(from, to) == 0) return unlink(from) == 0;
  struct stat info;
  if (lstat(to, &info) == 0) return false;
  return rename(from, to) == 0;
}

void RemoveAtRestart(const char*) {}

}  // namespace kav::sys
