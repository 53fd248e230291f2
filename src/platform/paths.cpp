/*
 * Splits, inspects and cleans path names in both separator styles, for narrow names and their
 * UTF-16 twins. NameStart finds the leaf and underlies folder stripping, extensions and mask
 * matching. MakeSafeRelative reduces a stored name to a relative path, and WildMatch and
 * MaskMatchesName decide whether a name is selected. FindOne and FolderScanner wrap LookupStep and
 * mark folders from the attribute word.
 */
#include "platform/paths.h"

#include <cstdio>
#include <cstring>

#include "platform/charset.h"

namespace kav {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }
bool IsSep16(char16_t c) { return c == u'\\' || c == u'/'; }

template <typename C>
bool IsParentRef(const C* p) {  // p at a separator: "\..\" in any separator style
  // Each check stops at the first mismatch, so a separator just before the terminator is never
  // read past.
  return p[1] == '.' && p[2] == '.' && (p[3] == '\\' || p[3] == '/');
}

}  // namespace

char* NameStart(const char* path) {
  // The last separator wins; without one, a drive prefix is skipped, so "C:a.txt" gives "a.txt".
  const char* start = nullptr;
  for (const char* p = path; *p; p = NextChar(p)) {
    if (IsSep(*p)) start = p + 1;
  }
  if (start) return const_cast<char*>(start);
  if (path[0] && path[1] == ':') return const_cast<char*>(path + 2);
  return const_cast<char*>(path);
}

char16_t* NameStart(const char16_t* path) {
  size_t n = WideLength(path);
  // Scans backwards, so the first separator found is the last in the path.
  for (size_t i = n; i > 0; --i) {
    if (IsSep16(path[i - 1])) return const_cast<char16_t*>(path + i);
  }
  if (path[0] && path[1] == u':') return const_cast<char16_t*>(path + 2);
  return const_cast<char16_t*>(path);
}

void CopyFolderPart(const char* path, char* out, size_t capacity) {
  if (capacity == 0) return;
  // The folder part keeps its trailing separator: "a\b\c.txt" gives "a\b\".
  size_t n = static_cast<size_t>(NameStart(path) - path);
  if (n >= capacity) n = capacity - 1;
  memmove(out, path, n);
  out[n] = '\0';
}

void StripFileName(char* path) {
  char* name = NameStart(path);
  ptrdiff_t offset = name - path;
  // A root separator is kept: "\x" (offset 1) becomes "\", "C:\x" (offset 3) becomes "C:\";
  // otherwise the separator before the name goes too, so "a\b\c" becomes "a\b".
  if ((path[0] && path[1] == ':' && offset < 4) || offset <= 1) {
    *name = '\0';
  } else {
    name[-1] = '\0';
  }
}

// Only the leaf is searched, so a dot in a folder name is never taken as the extension; the result
// points at the dot or is null.
char* FindExtension(const char* path) { return FindLastCharDbcs(NameStart(path), '.'); }

bool ExtensionIs(const char* path, const char* ext) {
  const char* dot = FindExtension(path);
  return dot != nullptr && CompareNoCase(dot + 1, ext) == 0;
}

bool ContainsWildcards(const char* narrow, const char16_t* wide) {
  // A non-empty wide twin alone decides.
  if (wide && *wide) {
    for (; *wide; ++wide) {
      if (*wide == u'*' || *wide == u'?') return true;
    }
    return false;
  }
  return narrow != nullptr && strpbrk(narrow, "*?") != nullptr;
}

bool StartsWithDrive(const char* p) {
  if (p[0] == '\0' || p[1] != ':') return false;
  // UpperOemChar folds case, so "c:" counts as a drive too.
  unsigned char c = UpperOemChar(static_cast<unsigned char>(p[0]));
  return c >= 'A' && c <= 'Z';
}

void ExtractRoot(const char* path, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = '\0';
  if (path[0] && path[1] == ':') {
    // A drive gives its root, e.g. "d:\x" gives "d:\".
    snprintf(out, capacity, "%c:\\", path[0]);
    return;
  }
  // For "\\srv\share\dir" the root is "\\srv\share\"; "\\srv\share" is kept whole, and "\\srv"
  // without a share gives an empty root.
  if (!(IsSep(path[0]) && IsSep(path[1]))) return;
  const char* server = path + 2;
  const char* shareSep = nullptr;
  for (const char* p = server; *p; p = NextChar(p)) {
    if (IsSep(*p)) {
      shareSep = p;
      break;
    }
  }
  if (shareSep == nullptr) return;
  const char* end = shareSep + strlen(shareSep);
  for (const char* p = shareSep + 1; *p; p = NextChar(p)) {
    if (IsSep(*p)) {
      end = p + 1;
      break;
    }
  }
  size_t n = static_cast<size_t>(end - path);
  if (n >= capacity) n = capacity - 1;
  memcpy(out, path, n);
  out[n] = '\0';
}

void ForwardToBackSlashes(char* path, char* out, size_t capacity) {
  // Copies only into a separate buffer; a path that does not fit gives an empty out, not a cut
  // one.
  if (out != nullptr && out != path) {
    if (capacity == 0) return;
    size_t n = strlen(path);
    if (n >= capacity) {
      out[0] = '\0';
      return;
    }
    memcpy(out, path, n + 1);
    path = out;
  }
  for (char* p = path; *p; p = NextChar(p)) {
    if (*p == '/') *p = '\\';
  }
}

char* MakeSafeRelative(const char* name, char* out) {
  // Everything up to the last parent reference goes.
  const char* start = name;
  // Each "\..\" or "/../" moves the start past it, so "a\..\..\b" keeps only "b".
  for (const char* p = name; *p; p = NextChar(p)) {
    if (IsSep(*p) && IsParentRef(p)) start = p + 4;
  }
  // Then drive and UNC prefixes and leading runs of separators and dots,
  // until nothing changes.
  for (;;) {
    const char* before = start;
    // Example: "C:\\srv\share\.\f" loses "C:", then "\\srv\share\", then ".\", leaving "f"; the
    // next pass changes nothing and ends the loop.
    if (start[0] && start[1] == ':') start += 2;
    if (start[0] == '\\' && start[1] == '\\') {
      const char* serverEnd = FindCharDbcs(start + 2, '\\');
      const char* shareEnd = serverEnd ? FindCharDbcs(serverEnd + 1, '\\') : nullptr;
      if (shareEnd) start = shareEnd + 1;
    }
    const char* afterRun = nullptr;
    // Dots go only with a separator after them, so ".hidden" and "..name" are kept whole.
    for (const char* p = start; *p == '.' || IsSep(*p); ++p) {
      if (IsSep(*p)) afterRun = p + 1;
    }
    if (afterRun) start = afterRun;
    if (start == before || *start == '\0') break;
  }
  // A bare "..", as left from ".." or "C:..", would name the folder above the destination and
  // becomes empty.
  if (strcmp(start, "..") == 0) start += 2;
  if (out) {
    // Copies through scratch so that out may overlap name, cutting to 1023 bytes; the return value
    // still points into name.
    char scratch[kNameCapacity];
    size_t n = strlen(start);
    if (n >= sizeof scratch) n = sizeof scratch - 1;
    memcpy(scratch, start, n);
    scratch[n] = '\0';
    memcpy(out, scratch, n + 1);
  }
  return const_cast<char*>(start);
}

char16_t* MakeSafeRelative(const char16_t* name, char16_t* out) {
  const char16_t* start = name;
  // Repeats the narrow steps on UTF-16 units; a UNC prefix is recognised only with backslashes, as
  // in the narrow form.
  for (const char16_t* p = name; *p; ++p) {
    if (IsSep16(*p) && IsParentRef(p)) start = p + 4;
  }
  for (;;) {
    const char16_t* before = start;
    if (start[0] && start[1] == u':') start += 2;
    if (start[0] == u'\\' && start[1] == u'\\') {
      const char16_t* serverEnd = WideFind(start + 2, u'\\');
      const char16_t* shareEnd = serverEnd ? WideFind(serverEnd + 1, u'\\') : nullptr;
      if (shareEnd) start = shareEnd + 1;
    }
    const char16_t* afterRun = nullptr;
    for (const char16_t* p = start; *p == u'.' || IsSep16(*p); ++p) {
      if (IsSep16(*p)) afterRun = p + 1;
    }
    if (afterRun) start = afterRun;
    if (start == before || *start == 0) break;
  }
  // A bare ".." would name the folder above the destination; the wide form
  // drops it as the narrow one does.
  if (start[0] == u'.' && start[1] == u'.' && start[2] == 0) start += 2;
  if (out) {
    // The scratch copy lets out overlap name, as in the narrow form.
    char16_t scratch[kNameCapacity];
    WideCopy(scratch, start, kNameCapacity);
    WideCopy(out, scratch, kNameCapacity);
  }
  return const_cast<char16_t*>(start);
}

bool HasControlChars(const char* name) {
  for (const char* p = name; *p; p = NextChar(p))
    if (IsControlChar(*p)) return true;
  return false;
}

bool IsCreatableName(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; p = NextChar(p)) {
    if (IsControlChar(*p)) return false;
    // A colon is allowed only at index 0 or 1, where a drive puts it: "C:x" passes, "ab:c" does
    // not.
    if (*p == ':' && p - name >= 2) return false;
  }
  return strpbrk(name, "?*<>|\"") == nullptr;
}

void ReplaceUnusableChars(char* name, bool strict) {
  // The lenient set replaces only the wildcards; the strict one also replaces the other reserved
  // characters and control characters. In both modes a colon past index 1 becomes '_', so "C:a:b"
  // becomes "C:a_b".
  const char* set = strict ? "?*<>|\"" : "?*";
  for (char* p = name; *p; p = NextChar(p)) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool bad = strchr(set, c) != nullptr || (strict && IsControlChar(*p)) || (c == ':' && p - name >= 2);
    if (bad) *p = '_';
  }
}

bool WildMatch(const char* mask, const char* name) {
  for (;;) {
    // An ended mask matches only an ended name.
    if (*mask == '\0') return *name == '\0';
    if (*mask == '?') {
      if (*name == '\0') return false;
      mask = NextChar(mask);
      name = NextChar(name);
      continue;
    }
    if (*mask == '*') break;
    if (*name != '\0') {
      const char* maskNext;
      const char* nameNext;
      if (FoldedChar(mask, &maskNext) == FoldedChar(name, &nameNext)) {
        mask = maskNext;
        name = nameNext;
        continue;
      }
    } else if (*mask == '.') {
      // "name" matches "name.*" and "name.".
      return WildMatch(mask + 1, name);
    }
    return false;
  }
  const char* rest = mask + 1;
  if (*rest == '\0') return true;
  // After '*', a rest starting with a dot is measured from the name's first dot: "*.*" takes all,
  // "*." takes names without an extension or ending in a dot, and "*.txt" compares the whole
  // extension of a name with a single dot; "a.b.txt" falls to the search from its first dot.
  if (*rest == '.') {
    if (strcmp(rest, ".*") == 0) return true;
    const char* dot = FindCharDbcs(name, '.');
    if (rest[1] == '\0') return dot == nullptr || dot[1] == '\0';
    if (dot) {
      if (strpbrk(rest, "*?") == nullptr && FindCharDbcs(dot + 1, '.') == nullptr) {
        return CompareNoCase(rest + 1, dot + 1) == 0;
      }
      name = dot;
    }
  }
  // Tries the rest of the mask at every position, including the terminator, so '*' can match an
  // empty run.
  for (const char* p = name;; p = NextChar(p)) {
    if (WildMatch(rest, p)) return true;
    if (*p == '\0') return false;
  }
}

bool MaskMatchesName(const char* mask, const char* name) {
  size_t maskLength = strlen(mask);
  // The mask itself, or any name inside the folder the mask names, matches at once: mask "dir"
  // takes "dir" and "dir\f.txt" but not "dirx".
  if (strlen(name) >= maskLength && CompareNoCaseN(name, mask, maskLength) == 0) {
    char next = name[maskLength];
    if (next == '\0' || IsSep(next)) return true;
  }
  char maskFolder[kNameCapacity];
  char nameFolder[kNameCapacity];
  CopyFolderPart(mask, maskFolder);
  CopyFolderPart(name, nameFolder);
  // Mask "dir\" equals the folder part of every name directly in "dir\".
  if (CompareNoCase(mask, nameFolder) == 0) return true;
  // Wildcards in the mask's folder part send the whole name through WildMatch.
  if (ContainsWildcards(maskFolder)) return WildMatch(mask, name);
  // Without wildcards the folders must be equal. With wildcards only in the leaf, the name's
  // folder need only begin with the mask's, so "a\*.txt" also takes "a\b\c.txt", and "*.txt" takes
  // any folder.
  if (!ContainsWildcards(mask)) {
    if (CompareNoCase(maskFolder, nameFolder) != 0) return false;
  } else {
    size_t folderLength = strlen(maskFolder);
    if (folderLength > 0 && (strlen(nameFolder) < folderLength ||
                             CompareNoCaseN(nameFolder, maskFolder, folderLength) != 0)) {
      return false;
    }
  }
  const char* namePart = NameStart(name);
  // From here on, a leaf beginning with "__kav_", in any case, never matches.
  if (strlen(namePart) >= 6 && CompareNoCaseN(namePart, "__kav_", 6) == 0) return false;
  return WildMatch(NameStart(mask), namePart);
}

bool FindOne(const char* name, const char16_t* wideName, FoundEntry& out) {
  // A name with wildcards gives false without a lookup.
  if (ContainsWildcards(name, wideName)) return false;
  LookupHandle h = LookupStep(kNoLookup, name, wideName, out);
  if (h == kNoLookup) return false;
  // The lookup ends at once; only its first result is kept.
  EndLookup(h);
  // Bit 0x10 is the folder attribute (kAttrFolder in fs.h).
  out.isFolder = (out.attributes & 0x10) != 0;
  return true;
}

FolderScanner::~FolderScanner() {
  if (handle != kNoLookup) EndLookup(handle);
}

void FolderScanner::SetMask(const char* narrow, const char16_t* wide) {
  // A null mask is stored as empty, and a long one is cut to the buffer.
  snprintf(mask, sizeof mask, "%s", narrow ? narrow : "");
  // The wide mask always follows the new narrow one, so a scanner that is
  // given a second mask never keeps searching with the first.
  if (wide && *wide) {
    WideCopy(wideMask, wide, kNameCapacity);
  } else if (!AnsiToWide(mask, wideMask, kNameCapacity)) {
    wideMask[0] = 0;
  }
  // A new mask ends any search in progress, so the next Next starts over.
  if (handle != kNoLookup) EndLookup(handle);
  handle = kNoLookup;
  first = true;
}

bool FolderScanner::Next(FoundEntry& out) {
  for (;;) {
    // Once a search has ended, Next keeps returning false until SetMask is called.
    if (!first && handle == kNoLookup) return false;
    // kNoLookup starts a search; later steps continue with the stored handle.
    LookupHandle h = LookupStep(first ? kNoLookup : handle, mask, wideMask, out);
    first = false;
    if (h == kNoLookup) {
      if (handle != kNoLookup) EndLookup(handle);
      handle = kNoLookup;
      return false;
    }
    handle = h;
    out.isFolder = (out.attributes & 0x10) != 0;
    const char* leaf = NameStart(out.name);
    // "." and ".." entries are skipped by stepping on to the next entry.
    if (strcmp(leaf, ".") != 0 && strcmp(leaf, "..") != 0) return true;
  }
}

}  // namespace kav
