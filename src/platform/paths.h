// Paths, entry-name guards, case-insensitive comparison, wildcard masks and
// directory lookup. Narrow scans step whole characters (NextChar); both `\`
// and `/` are separators; where a separator is created it is `\`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/name_capacity.h"
#include "platform/time_record.h"

namespace kav {

inline bool IsPathSeparator(uint32_t c) { return c == '\\' || c == '/'; }

// Just after the last separator; without one, after a drive prefix "X:".
char* NameStart(const char* path);
char16_t* NameStart(const char16_t* path);
// The folder part with its trailing separator.
void CopyFolderPart(const char* path, char* out, size_t capacity = kNameCapacity);
// Cuts the file-name part off; "X:\" and "X:" stay whole.
void StripFileName(char* path);
char* FindExtension(const char* path);
bool ExtensionIs(const char* path, const char* ext);
bool ContainsWildcards(const char* narrow, const char16_t* wide = nullptr);
bool StartsWithDrive(const char* p);
// "X:\" for a drive path, "\\server\share\" for a UNC path, else empty.
void ExtractRoot(const char* path, char* out, size_t capacity = kNameCapacity);
// In place when out is null or path; otherwise out is empty when the path
// does not fit capacity.
void ForwardToBackSlashes(char* path, char* out = nullptr, size_t capacity = kNameCapacity);
// The full path of a name (out holds kNameCapacity bytes); the name itself
// when that fails.
void AbsolutePath(const char* name, char* out);

// Control characters (below 0x20, and 0x7F) are no part of a usable name on
// any system: a terminal would obey them when the name is shown.
inline bool IsControlChar(char c) {
  return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 0x7F;
}
bool HasControlChars(const char* name);

// Guards applied to every entry name. MakeSafeRelative drops everything that
// could lead outside the destination (drive and UNC prefixes, leading
// separators, parent references); returns where the safe name begins inside
// name and, when out is given (it may be name), copies it there (at most
// 1023 characters).
char* MakeSafeRelative(const char* name, char* out);
char16_t* MakeSafeRelative(const char16_t* name, char16_t* out);
bool IsCreatableName(const char* name);
void ReplaceUnusableChars(char* name, bool strict);

// Case-insensitive comparison in the user's locale: 0 when equal, else the
// sign of the order.
int CompareNoCase(const char* a, const char* b);
int CompareNoCaseN(const char* a, const char* b, size_t n);
bool WildMatch(const char* mask, const char* name);
bool MaskMatchesName(const char* mask, const char* name);

// Directory lookup.
struct FoundEntry {
  char name[kNameCapacity];          // folder part of the mask + found name
  char16_t wideName[kNameCapacity];  // empty when name is plain ASCII
  uint64_t size;
  uint32_t attributes;
  uint32_t dosTime;
  uint8_t isFolder;
  TimeRecord mtime, ctime, atime;
  char shortName[16];  // 8.3 alias, empty when none
  uint64_t creationTime, accessTime, writeTime;  // system file times (UTC)
  uint8_t failed;  // the lookup ended on a real error, not on "nothing found"
};

using LookupHandle = intptr_t;
constexpr LookupHandle kNoLookup = -1;
// One search step (a first step when handle is kNoLookup). Returns the handle
// to continue with, kNoLookup when nothing (more) was found; a failed next
// step leaves the caller's handle open for EndLookup.
LookupHandle LookupStep(LookupHandle handle, const char* mask, const char16_t* wideMask,
                        FoundEntry& out);
void EndLookup(LookupHandle handle);
// Looks up one exact name; false for names with wildcards or nothing found.
bool FindOne(const char* name, const char16_t* wideName, FoundEntry& out);

// Steps through the entries of a mask, skipping "." and "..".
class FolderScanner {
 public:
  FolderScanner() = default;
  ~FolderScanner();
  FolderScanner(const FolderScanner&) = delete;
  FolderScanner& operator=(const FolderScanner&) = delete;

  void SetMask(const char* mask, const char16_t* wideMask = nullptr);
  bool Next(FoundEntry& out);

  char mask[kNameCapacity] = {};
  char16_t wideMask[kNameCapacity] = {};
  bool first = true;
  LookupHandle handle = kNoLookup;
};

}  // namespace kav
