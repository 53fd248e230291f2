// Operating-system services that only extraction needs: moving a file by
// name, security descriptors and named streams. Each backend implements them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// Renames a file (narrow names). True on success.
bool MoveFileByName(const char* from, const char* to);

namespace os {

// True where files carry security descriptors and named streams as NTFS
// does: streams are then written as files named "file:stream".
bool HasNtfsStreams();
// Requests the security and restore privileges; true when the security
// privilege was granted.
bool RequestSecurityPrivileges();
// Sets a self-relative security descriptor with the given information mask.
bool SetSecurityDescriptor(const char* name, const char16_t* wideName, uint32_t information,
                           const void* descriptor, size_t size);
// Where there are no NTFS streams: keeps a stream's content as an extended
// attribute of the file. Returns false when the file system refuses.
bool WriteStreamAttribute(const char* fileName, const char* streamName, const void* data,
                          size_t size);

}  // namespace os
}  // namespace kav
