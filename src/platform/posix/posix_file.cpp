// File handles of the POSIX backend: file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/charset.h"
#include "platform/os.h"
#include "platform/posix/host_name.h"
#include "platform/time_record.h"

namespace kav::posix {

bool HostName(const char* narrow, const char16_t* wide, char* out) {
  if (wide && *wide && NtPlatformVersion() != 0) {
    if (!WideToAnsi(wide, out, kHostNameCapacity)) return false;
  } else {
    if (narrow == nullptr || strlen(narrow) >= kHostNameCapacity) return false;
    strcpy(out, narrow);
  }
  for (char* p = out; *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return *out != '\0';
}

}  // namespace kav::posix

namespace kav::os {

namespace {

// Opens without blocking (a FIFO without a peer would hang the run), refuses
// folders as Windows does, then returns to blocking mode.
Handle OpenHost(const char* narrow, const char16_t* wide, int flags) {
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(narrow, wide, host)) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  int fd = open(host, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return kInvalidHandle;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kInvalidHandle;
  }
  // F_SETFL ignores the access mode and creation bits, so the flags the file
  // was opened with, less O_NONBLOCK, are the status flags it should have:
  // no F_GETFL needed.
  fcntl(fd, F_SETFL, flags);
  return fd;
}

}  // namespace

Handle OpenFile(const char* name, const char16_t* wideName, bool forUpdate, bool /*shareWrite*/) {
  return OpenHost(name, wideName, forUpdate ? O_RDWR : O_RDONLY);
}

Handle CreateFreshFile(const char* name, const char16_t* wideName) {
  return OpenHost(name, wideName, O_RDWR | O_CREAT | O_TRUNC);
}

Handle CreateNewFile(const char* name, const char16_t* wideName, bool* parentMissing,
                     bool* plainFile) {
  *parentMissing = false;
  *plainFile = false;
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(name, wideName, host)) {
    errno = ENOENT;
    return kInvalidHandle;
  }
  // O_CREAT|O_EXCL succeeds only by making a new regular file (it follows no
  // link and opens no FIFO, device or folder), so none of the checks of
  // OpenHost are needed.
  int fd = open(host, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    *parentMissing = errno == ENOENT;
    return kInvalidHandle;
  }
  *plainFile = true;
  return fd;
}

bool CloseFile(Handle h) { return close(static_cast<int>(h)) == 0; }

bool ReadFile(Handle h, void* buffer, size_t count, size_t* got) {
  *got = 0;
  auto* p = static_cast<char*>(buffer);
  while (*got < count) {
    ssize_t r = read(static_cast<int>(h), p + *got, count - *got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    *got += static_cast<size_t>(r);
    // A pipe or device delivers what it has; only a regular file is read
    // to the full count.
    if (*got < count && IsStreamDevice(h)) break;
  }
  return true;
}

bool WriteFile(Handle h, const void* buffer, size_t count, size_t* written) {
  *written = 0;
  auto* p = static_cast<const char*>(buffer);
  while (*written < count) {
    ssize_t r = write(static_cast<int>(h), p + *written, count - *written);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    *written += static_cast<size_t>(r);
  }
  return true;
}

bool Seek(Handle h, int64_t offset, Origin origin, uint64_t* position) {
  int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  off_t r = lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
  if (r < 0) return false;
  if (position) *position = static_cast<uint64_t>(r);
  return true;
}

bool TruncateHere(Handle h) {
  off_t here = lseek(static_cast<int>(h), 0, SEEK_CUR);
  return here >= 0 && ftruncate(static_cast<int>(h), here) == 0;
}

bool SetLength(Handle h, uint64_t length, uint64_t /*pointer*/) {
  return ftruncate(static_cast<int>(h), static_cast<off_t>(length)) == 0;
}

namespace {
timespec ToTimespec(const uint64_t* fileTime) {
  timespec ts{};
  if (fileTime == nullptr) {
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(*fileTime / kTicksPerSecond) - kUnixEpochSeconds);
  ts.tv_nsec = static_cast<long>(*fileTime % kTicksPerSecond) * 100;
  return ts;
}
}  // namespace

// POSIX keeps no creation time; it is ignored.
bool SetFileTimes(Handle h, const uint64_t* /*creation*/, const uint64_t* access,
                  const uint64_t* modification) {
  timespec times[2] = {ToTimespec(access), ToTimespec(modification)};
  return futimens(static_cast<int>(h), times) == 0;
}

bool IsStreamDevice(Handle h) {
  struct stat st;
  if (fstat(static_cast<int>(h), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool DeleteByName(const char* name, const char16_t* wideName) {
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(name, wideName, host)) return false;
  struct stat st;
  // Windows deletes no folders here.
  if (lstat(host, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return unlink(host) == 0;
}

uint32_t LastError() { return static_cast<uint32_t>(errno); }
void SetLastError(uint32_t value) { errno = static_cast<int>(value); }

void ExitProcess(int code) {
  fflush(nullptr);
  _exit(code);
}

}  // namespace kav::os
