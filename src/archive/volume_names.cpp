// Volume names. Digits and dots never occur as the trail byte of a
// double-byte character, so the counters can be found scanning bytes.
#include <cstring>

#include "archive/volumes.h"
#include "platform/paths.h"
#include "platform/name_capacity.h"

namespace kav {

namespace {

constexpr size_t kMaxPathChars = kNameCapacity - 1;
// The most a name grows by in one step: ".kav" appended and a "1" inserted.
constexpr size_t kMaxGrowth = 5;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void InsertChar(char* text, size_t at, char c) {
  size_t length = std::strlen(text);
  std::memmove(text + at + 1, text + at, length - at + 1);
  text[at] = c;
}

// .kav -> .k00; .k00 -> .k01; .k99 -> .l00; .999 -> .A00.
void AdvanceOlderScheme(char* extension) {
  char* e = extension + 1;  // never empty here
  if (IsDigit(e[1]) && IsDigit(e[2])) {
    for (char* p = e + 2;; --p) {
      if (p > e) {
        if (++*p <= '9') return;
        *p = '0';
        continue;
      }
      if (IsDigit(*p)) {
        if (++*p > '9') *p = 'A';
      } else {
        ++*p;
      }
      return;
    }
  }
  bool shortExtension = e[1] == 0 || e[2] == 0;
  e[1] = '0';
  e[2] = '0';
  if (shortExtension) e[3] = 0;
}

// part1 -> part2, part9 -> part10, part099 -> part100.
void AdvanceNewerScheme(char* path) {
  size_t pos = VolumeCounterPosition(path);
  for (;;) {
    if (!IsDigit(path[pos])) {
      InsertChar(path, pos + 1, '1');
      return;
    }
    if (++path[pos] <= '9') return;
    path[pos] = '0';
    if (pos == 0) {
      InsertChar(path, 0, '1');
      return;
    }
    --pos;
  }
}

}  // namespace

size_t VolumeCounterPosition(const char* path) {
  size_t length = std::strlen(path);
  if (length == 0) return 0;
  size_t i = length - 1;
  while (i > 0 && !IsDigit(path[i])) --i;
  const size_t candidate = i;
  while (i > 0 && IsDigit(path[i])) --i;
  // Another number before the last one, within the same dotted part of the
  // name, is the counter when the name has a dot before it: the counter of
  // "arc.part1-3.kav" is the 1.
  const size_t nameOffset = static_cast<size_t>(NameStart(path) - path);
  for (; i > 0 && path[i] != '.'; --i) {
    if (!IsDigit(path[i])) continue;
    if (i > nameOffset && std::memchr(path + nameOffset, '.', i - nameOffset) != nullptr) return i;
    break;
  }
  return candidate;
}

bool AdvanceVolumeName(char* path, bool legacyNaming) {
  size_t length = std::strlen(path);
  if (length > kMaxPathChars) return false;
  char work[kNameCapacity + kMaxGrowth + 1];
  std::memcpy(work, path, length + 1);

  char* extension = FindExtension(work);
  if (extension == nullptr) {
    std::memcpy(work + length, ".kav", 5);
    extension = work + length;
  } else if (extension[1] == 0 || CompareNoCase(extension + 1, "exe") == 0 ||
             CompareNoCase(extension + 1, "sfx") == 0) {
    // The self-extractor is the first volume; the others are archives.
    std::memcpy(extension + 1, "kav", 4);
  }
  if (legacyNaming)
    AdvanceOlderScheme(extension);
  else
    AdvanceNewerScheme(work);

  // A cut name could open some other file: refuse rather than cut.
  size_t advanced = std::strlen(work);
  if (advanced > kMaxPathChars) return false;
  std::memcpy(path, work, advanced + 1);
  return true;
}

}  // namespace kav
