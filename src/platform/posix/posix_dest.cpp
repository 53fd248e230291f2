// The destination walk of the POSIX backend. Every name is reached from the
// current folder one component at a time with openat(O_NOFOLLOW |
// O_DIRECTORY), so a symbolic link on the way fails the walk instead of
// leading elsewhere, and a link swapped in while the run goes cannot redirect
// a step already checked: each step works on the folder handle, not on a
// path that could be resolved again.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/extract_os.h"
#include "platform/fs.h"
#include "platform/posix/host_name.h"
#include "platform/name_capacity.h"

namespace kav {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder holding a name, open for the *at calls, and the name's last
// component. fd is AT_FDCWD for a name without a folder part.
struct Parent {
  int fd = -1;
  char host[posix::kHostNameCapacity];
  const char* leaf = nullptr;

  Parent() = default;
  Parent(const Parent&) = delete;
  Parent& operator=(const Parent&) = delete;
  ~Parent() {
    if (fd >= 0) close(fd);
  }

  // False with errno ENOENT when a folder on the way is missing (and not
  // made), ELOOP or ENOTDIR when a link or a non-folder stands on the way.
  bool Open(const char* name, const char16_t* wideName, bool makeMissing) {
    if (!posix::HostName(name, wideName, host)) {
      errno = ENOENT;
      return false;
    }
    size_t n = strlen(host);
    while (n > 1 && host[n - 1] == '/') host[--n] = '\0';
    char* slash = strrchr(host, '/');
    if (slash == nullptr) {
      fd = AT_FDCWD;
      leaf = host;
      return true;
    }
    leaf = slash + 1;
    if (host[0] == '/') {
      // An absolute name was typed by the user: its folder is taken as
      // given, links and all.
      if (slash == host) {
        fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      } else {
        *slash = '\0';
        fd = open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        *slash = '/';
      }
      return fd >= 0;
    }
    *slash = '\0';
    bool ok = Walk(makeMissing);
    *slash = '/';
    return ok;
  }

 private:
  // Walks the folder part (host up to the terminator put at the last slash).
  bool Walk(bool makeMissing) {
    int at = AT_FDCWD;
    for (char* part = host; part != nullptr;) {
      char* next = strchr(part, '/');
      if (next) *next = '\0';
      bool skip = part[0] == '\0' || strcmp(part, ".") == 0;
      int child = skip ? at : openat(at, part, kFolderFlags);
      if (child < 0 && errno == ENOENT && makeMissing) {
        // Another process may make it meanwhile; only the open decides.
        if (mkdirat(at, part, 0777) == 0 || errno == EEXIST) child = openat(at, part, kFolderFlags);
      }
      int saved = errno;
      if (next) *next = '/';
      if (child < 0) {
        if (at != AT_FDCWD) close(at);
        errno = saved == ELOOP ? ENOTDIR : saved;
        return false;
      }
      if (child != at && at != AT_FDCWD) close(at);
      at = child;
      part = next ? next + 1 : nullptr;
    }
    fd = at;
    return true;
  }
};

// AT_FDCWD is negative: the destructor's close must pass it over.
static_assert(AT_FDCWD < 0, "AT_FDCWD is taken for no open descriptor");

// The mode the attributes ask for: read-only clears every write bit, its
// absence gives the owner write access back; nothing else is touched.
mode_t ModeFor(mode_t current, uint32_t attributes) {
  mode_t mode = current & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  return mode;
}

// The mode of a file or folder this run made: a Unix host's mode without
// set-user-ID, set-group-ID and sticky (less the umask unless running as
// root, as tar does); for other hosts 0666 or 0777 less the umask, less the
// write bits when the entry is read-only.
mode_t EntryMode(uint32_t attributes, uint32_t unixMode, bool folder) {
  // The umask cannot be read without setting it; the run changes it nowhere.
  static const mode_t mask = [] {
    mode_t m = umask(022);
    umask(m);
    return m;
  }();
  if (unixMode != kNoUnixMode) {
    mode_t mode = static_cast<mode_t>(unixMode) & 0777;
    return geteuid() == 0 ? mode : mode & ~mask;
  }
  mode_t mode = (folder ? 0777 : 0666) & ~mask;
  if (attributes & kAttrReadOnly) mode &= ~static_cast<mode_t>(0222);
  return mode;
}

// asMade: the file or folder is this run's, and takes the entry's
// permissions whole; an existing folder reused from a DOS-host entry only
// has its write bits follow the read-only attribute. A Unix host's mode is
// applied either way.
bool ApplyMode(int fd, uint32_t attributes, uint32_t unixMode = kNoUnixMode, bool asMade = false) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  mode_t mode = asMade || unixMode != kNoUnixMode
                    ? EntryMode(attributes, unixMode, S_ISDIR(st.st_mode))
                    : ModeFor(st.st_mode, attributes);
  return mode == (st.st_mode & 07777) || fchmod(fd, mode) == 0;
}

// Opens a regular file or a folder at the leaf to change it, never a link
// (O_NOFOLLOW) and never anything that could block or act on being opened
// (the type is checked before the open, and again on the handle).
int OpenToChange(const Parent& parent, bool folderOnly) {
  struct stat st;
  if (fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (!S_ISDIR(st.st_mode) && (folderOnly || !S_ISREG(st.st_mode))) return -1;
  int fd = openat(parent.fd, parent.leaf,
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (folderOnly ? O_DIRECTORY : 0));
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !(S_ISDIR(st.st_mode) || (!folderOnly && S_ISREG(st.st_mode)))) {
    close(fd);
    return -1;
  }
  return fd;
}

// An unguessable leaf for a replacement; hidden, and short enough to fit
// beside any name the folder can hold.
void TempLeaf(char* out, size_t capacity) {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    // Without the system's randomness the exclusive create still keeps the
    // name from being taken over; the name is only harder to predict.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    static uint64_t counter = 0;
    r ^= static_cast<uint64_t>(ts.tv_nsec) * 0x9E3779B97F4A7C15u ^
         static_cast<uint64_t>(getpid()) << 32 ^ ++counter * 0xBF58476D1CE4E5B9u ^
         reinterpret_cast<uintptr_t>(&r);
  }
  snprintf(out, capacity, ".kav%016llx.tmp", static_cast<unsigned long long>(r));
}

}  // namespace

DestKind LookAtDestName(const char* name, const char16_t* wideName, uint64_t* size) {
  Parent parent;
  if (!parent.Open(name, wideName, false))
    return errno == ENOENT ? DestKind::NoParent : DestKind::Blocked;
  struct stat st;
  if (fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? DestKind::Missing : DestKind::Blocked;
  if (S_ISLNK(st.st_mode)) return DestKind::Link;
  if (S_ISDIR(st.st_mode)) return DestKind::Folder;
  if (!S_ISREG(st.st_mode)) return DestKind::Special;
  if (size) *size = static_cast<uint64_t>(st.st_size);
  return DestKind::File;
}

bool MakeDestParents(const char* name, const char16_t* wideName) {
  Parent parent;
  return parent.Open(name, wideName, true);
}

int MakeDestFolder(const char* name, const char16_t* wideName, uint32_t attributes) {
  Parent parent;
  if (!parent.Open(name, wideName, false))
    return errno == ENOENT ? FolderParentMissing : FolderFailed;
  if (mkdirat(parent.fd, parent.leaf, 0777) != 0) return FolderFailed;
  int fd = openat(parent.fd, parent.leaf, kFolderFlags);
  if (fd >= 0) {
    ApplyMode(fd, attributes);
    close(fd);
  }
  return FolderCreated;
}

bool RemoveDestName(const char* name, const char16_t* wideName) {
  Parent parent;
  if (!parent.Open(name, wideName, false)) return false;
  struct stat st;
  if (fstatat(parent.fd, parent.leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlinkat(parent.fd, parent.leaf, 0) == 0;
}

bool WriteDestAttributes(const char* name, const char16_t* wideName, uint32_t attributes,
                         uint32_t unixMode, bool asMade) {
  Parent parent;
  if (!parent.Open(name, wideName, false)) return false;
  int fd = OpenToChange(parent, false);
  if (fd < 0) return false;
  bool ok = ApplyMode(fd, attributes, unixMode, asMade);
  close(fd);
  return ok;
}

void StampDestFolderTimes(const char* name, const char16_t* wideName, const TimeRecord* mtime) {
  if (mtime == nullptr || mtime->year == 0) return;
  Parent parent;
  if (!parent.Open(name, wideName, false)) return;
  int fd = OpenToChange(parent, true);
  if (fd < 0) return;
  uint64_t ft = FileTimeFromTime(*mtime);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(ft / kTicksPerSecond) - kUnixEpochSeconds);
  times[1].tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  futimens(fd, times);
  close(fd);
}

namespace os {

Handle CreateDestFile(const char* name, const char16_t* wideName, bool* parentMissing) {
  *parentMissing = false;
  Parent parent;
  if (!parent.Open(name, wideName, false)) {
    *parentMissing = errno == ENOENT;
    return kInvalidHandle;
  }
  // O_EXCL with O_NOFOLLOW: only a new regular file is ever opened, never a
  // link (dangling or not), FIFO, device or folder.
  int fd = openat(parent.fd, parent.leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0666);
  return fd < 0 ? kInvalidHandle : fd;
}

Handle CreateDestReplacement(const char* name, const char16_t* wideName, char* tempName,
                             char16_t* tempWide) {
  tempName[0] = '\0';
  tempWide[0] = 0;
  Parent parent;
  if (!parent.Open(name, wideName, false)) return kInvalidHandle;
#ifdef O_TMPFILE
  // Unnamed until complete, where the file system can and the name can be
  // given later (through /proc, which needs no privilege).
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (canName) {
    int fd = openat(parent.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
  }
#endif
  size_t folderLength = static_cast<size_t>(parent.leaf - parent.host);
  for (int attempt = 0; attempt < 16; ++attempt) {
    char leaf[32];
    TempLeaf(leaf, sizeof leaf);
    if (folderLength + strlen(leaf) >= kNameCapacity) {
      errno = ENAMETOOLONG;
      return kInvalidHandle;
    }
    int fd = openat(parent.fd, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    0666);
    if (fd >= 0) {
      memcpy(tempName, parent.host, folderLength);
      strcpy(tempName + folderLength, leaf);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return kInvalidHandle;
}

bool NameDestReplacement(Handle h, const char* name, const char16_t* wideName, char* tempName,
                         char16_t* tempWide) {
  tempName[0] = '\0';
  tempWide[0] = 0;
  Parent parent;
  if (!parent.Open(name, wideName, false)) return false;
  size_t folderLength = static_cast<size_t>(parent.leaf - parent.host);
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(h));
  for (int attempt = 0; attempt < 16; ++attempt) {
    char leaf[32];
    TempLeaf(leaf, sizeof leaf);
    if (folderLength + strlen(leaf) >= kNameCapacity) return false;
    if (linkat(AT_FDCWD, self, parent.fd, leaf, AT_SYMLINK_FOLLOW) == 0) {
      memcpy(tempName, parent.host, folderLength);
      strcpy(tempName + folderLength, leaf);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CommitDestReplacement(const char* tempName, const char16_t* /*tempWide*/, const char* name,
                           const char16_t* wideName) {
  Parent parent;
  if (!parent.Open(name, wideName, false)) return false;
  const char* tempLeaf = strrchr(tempName, '/');
  tempLeaf = tempLeaf ? tempLeaf + 1 : tempName;
  // rename replaces a link at the name as a link and a file by name (a
  // hard-linked copy elsewhere keeps its data); it refuses a folder.
  return renameat(parent.fd, tempLeaf, parent.fd, parent.leaf) == 0;
}

bool SetHandleAttributes(Handle h, uint32_t attributes, uint32_t unixMode) {
  return ApplyMode(static_cast<int>(h), attributes, unixMode, true);
}

}  // namespace os
}  // namespace kav
