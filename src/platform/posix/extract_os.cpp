#include "platform/extract_os.h"

#include <sys/xattr.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/host_name.h"

namespace kav {

bool MoveFileByName(const char* from, const char* to) {
  char a[posix::kHostNameCapacity], b[posix::kHostNameCapacity];
  if (!posix::HostName(from, nullptr, a) || !posix::HostName(to, nullptr, b)) return false;
  return std::rename(a, b) == 0;
}

namespace os {

// POSIX file systems have neither NTFS descriptors nor streams.
bool HasNtfsStreams() { return false; }
bool RequestSecurityPrivileges() { return false; }
bool SetSecurityDescriptor(const char*, const char16_t*, uint32_t, const void*, size_t) {
  return false;
}

bool WriteStreamAttribute(const char* fileName, const char* streamName, const void* data,
                          size_t size) {
  char attribute[512];
  int n = std::snprintf(attribute, sizeof attribute, "user.%s", streamName);
  if (n <= 5 || static_cast<size_t>(n) >= sizeof attribute) return false;
  char host[posix::kHostNameCapacity];
  if (!posix::HostName(fileName, nullptr, host)) return false;
  // The file was just written by this run; should a link have taken its
  // place meanwhile, the attribute is refused rather than set on its target.
  return lsetxattr(host, attribute, data, size, 0) == 0;
}

}  // namespace os
}  // namespace kav
