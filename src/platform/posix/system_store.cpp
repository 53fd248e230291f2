// POSIX side of the saved destinations: one "name=value" line each in
// $XDG_CONFIG_HOME/kavsfx/destinations, a file of the user's own (folder 0700,
// file 0600), replaced as a whole through a temporary file and a rename.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/posix/system_posix.h"
#include "platform/system.h"

namespace kav::sys {
namespace {

constexpr size_t kStoreLimit = 1 << 20;

bool StorePath(char* out, size_t capacity, bool createFolder) {
  if (!XdgFolder("XDG_CONFIG_HOME", "/.config", out, capacity)) return false;
  if (createFolder) mkdir(out, 0700);
  if (!AppendBounded(out, capacity, "/kavsfx")) return false;
  if (createFolder) mkdir(out, 0700);
  return AppendBounded(out, capacity, "/destinations");
}

// The whole store, NUL-terminated, on the heap (null when there is none).
char* ReadStore(const char* path, size_t* length) {
  *length = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat info;
  char* data = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) < kStoreLimit) {
    data = static_cast<char*>(std::malloc(static_cast<size_t>(info.st_size) + 1));
    if (data) {
      ssize_t got = read(fd, data, static_cast<size_t>(info.st_size));
      *length = got > 0 ? static_cast<size_t>(got) : 0;
      data[*length] = 0;
    }
  }
  close(fd);
  return data;
}

// Start of the value on the line that carries name, or null.
const char* FindEntry(const char* data, const char* name, const char** lineEnd) {
  size_t nameLength = std::strlen(name);
  for (const char* line = data; line && *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    if (static_cast<size_t>(end - line) > nameLength && std::strncmp(line, name, nameLength) == 0 &&
        line[nameLength] == '=') {
      *lineEnd = end;
      return line + nameLength + 1;
    }
    line = *end ? end + 1 : nullptr;
  }
  return nullptr;
}

bool Storable(const char* text) { return !std::strchr(text, '\n') && !std::strchr(text, '\r'); }

}  // namespace

bool LoadSavedValue(const char* name, char* out, size_t capacity) {
  char path[4096];
  if (!StorePath(path, sizeof path, false)) return false;
  size_t length = 0;
  char* data = ReadStore(path, &length);
  if (!data) return false;
  const char* end = nullptr;
  const char* value = FindEntry(data, name, &end);
  bool found = value && static_cast<size_t>(end - value) < capacity;
  if (found) {
    std::memcpy(out, value, static_cast<size_t>(end - value));
    out[end - value] = 0;
  }
  std::free(data);
  return found;
}

bool StoreSavedValue(const char* name, const char* value) {
  // A name holds no "=" (it ends at the first one) and no line ends; values
  // hold no line ends: such entries could not be read back as written.
  if (!*name || std::strchr(name, '=') || !Storable(name) || !Storable(value)) return false;
  char path[4096];
  if (!StorePath(path, sizeof path, true)) return false;
  size_t oldLength = 0;
  char* old = ReadStore(path, &oldLength);
  size_t entryLength = std::strlen(name) + std::strlen(value) + 2;
  char* data = static_cast<char*>(std::malloc(oldLength + entryLength + 2));
  if (!data) {
    std::free(old);
    return false;
  }
  size_t used = 0;
  // Keep every other line as it was, drop the old entry of this name.
  for (const char* line = old; line && *line;) {
    const char* end = std::strchr(line, '\n');
    size_t lineLength = end ? static_cast<size_t>(end - line) : std::strlen(line);
    size_t nameLength = std::strlen(name);
    bool same = lineLength > nameLength && std::strncmp(line, name, nameLength) == 0 &&
                line[nameLength] == '=';
    if (!same && lineLength > 0) {
      std::memcpy(data + used, line, lineLength);
      used += lineLength;
      data[used++] = '\n';
    }
    line = end ? end + 1 : nullptr;
  }
  used += static_cast<size_t>(std::snprintf(data + used, entryLength + 1, "%s=%s\n", name, value));
  std::free(old);
  bool ok = WriteFileAtomically(path, data, used, 0600);
  std::free(data);
  return ok;
}

bool SavedFolderTrusted(const char* path) {
  struct stat info;
  // A link may lead to the folder, but only one of the user's own (or the
  // system's): a link of someone else's can be turned elsewhere at any time.
  if (lstat(path, &info) != 0) return false;
  if (S_ISLNK(info.st_mode) && info.st_uid != geteuid() && info.st_uid != 0) return false;
  if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  if (info.st_mode & S_IWOTH) return false;
  if (info.st_mode & S_IWGRP) {
    // Group write is harmless only for the user's private group (the
    // default of user accounts where the umask is 002).
    if (info.st_gid != getegid()) return false;
    group* entry = getgrgid(info.st_gid);
    if (!entry || (entry->gr_mem && entry->gr_mem[0])) return false;
  }
  return true;
}

bool WriteFileAtomically(const char* path, const char* data, size_t length, unsigned mode) {
  char temporary[4096];
  if (!CopyBounded(temporary, sizeof temporary, path) ||
      !AppendBounded(temporary, sizeof temporary, ".XXXXXX"))
    return false;
  int fd = mkstemp(temporary);
  if (fd < 0) return false;
  bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
  for (size_t done = 0; ok && done < length;) {
    ssize_t wrote = write(fd, data + done, length - done);
    if (wrote <= 0) ok = false;
    else done += static_cast<size_t>(wrote);
  }
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}

}  // namespace kav::sys
