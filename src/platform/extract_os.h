// Operating-system services that only extraction needs: moving a file by
// name, security descriptors and named streams, and the destination walk.
// Each backend implements them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/fs.h"
#include "platform/os.h"
#include "platform/time_record.h"

namespace kav {

// Renames a file (narrow names). True on success.
bool MoveFileByName(const char* from, const char* to);

// Names below the destination. Entry names are relative to the current
// folder, which is the destination (itself possibly reached through a link,
// as the user or the script chose it). Nothing here follows a symbolic link,
// junction or other reparse point found on the way to a name or at the name
// itself: a link planted in the destination is never a way out of it, and
// nothing is ever written, stamped or chmodded through one. A name that is
// absolute (typed by the user at the rename prompt) has its folder taken as
// given; only its last component is treated so.
enum class DestKind : uint8_t {
  Missing,   // free: nothing of that name, the folders on the way exist
  NoParent,  // a folder on the way is missing
  File,      // a regular file
  Folder,
  Link,      // a symbolic link or reparse point, dangling or not
  Special,   // a FIFO, socket or device: never opened
  Blocked,   // a link or a non-folder on the way, or the name cannot be looked at
};

// What holds the name; *size receives a regular file's length.
DestKind LookAtDestName(const char* name, const char16_t* wideName, uint64_t* size = nullptr);
// Creates the missing folders on the way to the name (not the name itself).
// False when one cannot be made or a link or non-folder stands on the way.
bool MakeDestParents(const char* name, const char16_t* wideName);
// Creates the folder itself (MakeFolderResult codes; the folders on the way
// must exist) and gives it the attributes.
int MakeDestFolder(const char* name, const char16_t* wideName, uint32_t attributes);
// Removes a file or a link (the link itself; never a folder) at the name.
bool RemoveDestName(const char* name, const char16_t* wideName);
// Attributes of an existing regular file or folder (never through a link).
// unixMode is the entry's mode when it comes from a Unix host (backends with
// modes apply it); asMade tells a folder this run made, which takes the
// entry's permissions whole rather than only its read-only attribute.
bool WriteDestAttributes(const char* name, const char16_t* wideName, uint32_t attributes,
                         uint32_t unixMode = kNoUnixMode, bool asMade = false);
// Modification time of an existing folder (never through a link).
void StampDestFolderTimes(const char* name, const char16_t* wideName, const TimeRecord* mtime);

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

// Creates a new regular file at a destination name for reading and writing,
// only when nothing (a link included) holds the name. *parentMissing tells a
// failure because a folder on the way is missing.
Handle CreateDestFile(const char* name, const char16_t* wideName, bool* parentMissing);
// Creates the file that is to replace the destination name: new, empty, in
// the same folder, either without a name (where the system can; tempName is
// then empty, and a run killed meanwhile leaves nothing behind) or created
// exclusively under an unguessable name, which goes to tempName/tempWide
// (capacity kNameCapacity each; tempWide empty when the backend uses narrow
// names only).
Handle CreateDestReplacement(const char* name, const char16_t* wideName, char* tempName,
                             char16_t* tempWide);
// Gives an unnamed replacement (still open) an unguessable name beside the
// name it replaces, into tempName/tempWide.
bool NameDestReplacement(Handle h, const char* name, const char16_t* wideName, char* tempName,
                         char16_t* tempWide);
// Moves the closed replacement over the name: whatever holds the name (a
// file, a link as a link) is replaced in one step.
bool CommitDestReplacement(const char* tempName, const char16_t* tempWide, const char* name,
                           const char16_t* wideName);
// Applies the attributes to an open file through its handle (never through
// a name). False where the backend cannot; the caller then uses the name.
// The file is one this run made: it takes the entry's permissions whole.
bool SetHandleAttributes(Handle h, uint32_t attributes, uint32_t unixMode = kNoUnixMode);

}  // namespace os
}  // namespace kav
