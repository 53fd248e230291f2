// File-system operations on name pairs: a narrow name in the ANSI code page
// and an optional UTF-16 twin. The wide call is used only on the NT family and
// only when the twin is present and non-empty.
#pragma once
#include <cstdint>

#include "platform/time_record.h"

namespace kav {

constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// No Unix mode: the entry comes from a host whose attribute word is no mode.
constexpr uint32_t kNoUnixMode = 0xFFFFFFFFu;

enum MakeFolderResult : int { FolderCreated = 0, FolderFailed = 1, FolderParentMissing = 2 };

// 0 created, 2 when a parent folder is missing, 1 for any other error. On
// success the attributes are written to the new folder.
int MakeFolder(const char* name, const char16_t* wideName, uint32_t attributes);
// Creates every folder along the name (each prefix ending at a backslash, or
// slash), then the whole name unless parentsOnly. Failures of single steps are
// ignored.
void MakeFolderChain(const char* name, const char16_t* wideName, bool parentsOnly);
// Sets the times of a folder (those given with a year other than 0).
void StampFolderTimes(const char* name, const TimeRecord* mtime, const TimeRecord* ctime,
                      const TimeRecord* atime);
bool PathExists(const char* name, const char16_t* wideName);
uint32_t ReadAttributes(const char* name, const char16_t* wideName);
inline bool AttrIsFolder(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & kAttrFolder) != 0;
}
bool WriteAttributes(const char* name, const char16_t* wideName, uint32_t attributes);
inline bool ClearAttributes(const char* name, const char16_t* wideName) {
  return WriteAttributes(name, wideName, 0);
}
bool RemoveFile(const char* name, const char16_t* wideName);

}  // namespace kav
