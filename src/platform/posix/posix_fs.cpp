// File-system operations of the POSIX backend. Attributes: read-only is the
// owner's write bit, the folder bit comes from the file type, other bits are
// ignored when written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/os.h"
#include "platform/posix/host_name.h"

namespace kav {

// mkdir reports ENOENT or ENOTDIR when a component of the parent path is absent or is not a
// folder, so those become FolderParentMissing and every other failure FolderFailed.
int MakeFolder(const char* name, const char16_t* wideName, uint32_t attributes) {
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(name, wideName, host)) return FolderFailed;
  if (mkdir(host, 0777) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? FolderParentMissing : FolderFailed;
  }
  // The result of WriteAttributes is not looked at: once mkdir has succeeded the folder exists,
  // and FolderCreated is returned either way.
  WriteAttributes(name, wideName, attributes);
  return FolderCreated;
}

void StampFolderTimes(const char* name, const TimeRecord* mtime, const TimeRecord* ctime,
                      const TimeRecord* atime) {
  (void)ctime;  // POSIX keeps no creation time
  // A year of zero marks a time as absent; with neither access nor modification time present
  // nothing is touched.
  bool haveM = mtime && mtime->year != 0;
  bool haveA = atime && atime->year != 0;
  if (!haveM && !haveA) return;
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(name, nullptr, host)) return;
  timespec times[2];
  uint64_t ft;
  // UTIME_OMIT in a slot makes utimensat keep that stamp as it is, so an absent time leaves the
  // folder's current one.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (haveA) {
    ft = FileTimeFromTime(*atime);
    // A file time counts ticks, each taken as 100 ns by the remainder times 100, shifted by
    // kUnixEpochSeconds to the Unix epoch.
    times[0].tv_sec = static_cast<time_t>(static_cast<int64_t>(ft / kTicksPerSecond) - kUnixEpochSeconds);
    times[0].tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  }
  if (haveM) {
    ft = FileTimeFromTime(*mtime);
    times[1].tv_sec = static_cast<time_t>(static_cast<int64_t>(ft / kTicksPerSecond) - kUnixEpochSeconds);
    times[1].tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  }
  // Flag 0 makes utimensat follow a link at host to its target; its result is not checked.
  utimensat(AT_FDCWD, host, times, 0);
}

uint32_t ReadAttributes(const char* name, const char16_t* wideName) {
  char host[posix::kHostNameCapacity];
  struct stat st;
  if (!posix::HostName(name, wideName, host) || stat(host, &st) != 0) return kInvalidAttributes;
  // Anything that is not a folder reports the archive bit, and read-only comes only from the
  // owner's write bit.
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrFolder : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

bool PathExists(const char* name, const char16_t* wideName) {
  return ReadAttributes(name, wideName) != kInvalidAttributes;
}

bool WriteAttributes(const char* name, const char16_t* wideName, uint32_t attributes) {
  char host[posix::kHostNameCapacity];
  struct stat st;
  if (!posix::HostName(name, wideName, host) || stat(host, &st) != 0) return false;
  // Setting read-only clears all three write bits, clearing it sets only the owner's: 0644 with
  // read-only becomes 0444, 0444 without it becomes 0644.
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // chmod is called only when the mode would change.
  return mode == (st.st_mode & 07777) || chmod(host, mode) == 0;
}

bool RemoveFile(const char* name, const char16_t* wideName) { return os::DeleteByName(name, wideName); }

}  // namespace kav
