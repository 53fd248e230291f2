/*
 * Creates a folder and the folders above it, from the narrow name or, when it is present and
 * non-empty, from its UTF-16 twin. Each prefix that ends at a separator is cut out and passed to
 * MakeFolder with attributes 0, and the result is ignored.
 */
#include "platform/fs.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/name_capacity.h"

namespace kav {

namespace {
bool IsSeparator(uint32_t c) { return c == '\\' || c == '/'; }
}  // namespace

// Prefixes such as "C:" or a server name simply fail to be created; that is
// expected and ignored.
void MakeFolderChain(const char* name, const char16_t* wideName, bool parentsOnly) {
  char narrowPrefix[kNameCapacity];
  if (wideName && *wideName) {
    char16_t widePrefix[kNameCapacity];
    for (size_t i = 0; i < kNameCapacity - 1 && wideName[i]; ++i) {
      // Index 0 is skipped so a leading separator never yields an empty prefix; for "a\b\c" the
      // prefixes are "a" and "a\b".
      if (!IsSeparator(wideName[i]) || i == 0) continue;
      memcpy(widePrefix, wideName, i * sizeof(char16_t));
      widePrefix[i] = 0;
      // A prefix that cannot be converted goes out with an empty narrow name, so the wide name is
      // left to do the work.
      if (!WideToAnsi(widePrefix, narrowPrefix, sizeof narrowPrefix)) narrowPrefix[0] = '\0';
      MakeFolder(narrowPrefix, widePrefix, 0);
    }
  } else {
    for (const char* p = name; *p && p - name < static_cast<ptrdiff_t>(kNameCapacity - 1);
         p = NextChar(p)) {
      if (!IsSeparator(static_cast<unsigned char>(*p)) || p == name) continue;
      size_t n = static_cast<size_t>(p - name);
      memcpy(narrowPrefix, name, n);
      narrowPrefix[n] = '\0';
      MakeFolder(narrowPrefix, nullptr, 0);
    }
  }
  if (parentsOnly) return;
  bool endsWithSeparator;
  if (name && *name) {
    endsWithSeparator = IsSeparator(static_cast<unsigned char>(*LastCharOf(name)));
  } else if (wideName && *wideName) {
    endsWithSeparator = IsSeparator(wideName[WideLength(wideName) - 1]);
  } else {
    return;
  }
  // A trailing separator means the loop has already created the last folder.
  if (!endsWithSeparator) MakeFolder(name, wideName, 0);
}

}  // namespace kav
