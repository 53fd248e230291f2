/*
 * Text helpers for paths and names: finding the name part and the extension, ASCII
 * case-insensitive comparison, and appending a separator. It also holds the checks used to refuse
 * names that could leave the destination, and extracts a path's root per system.
 */
#include "driver/path_text.h"

#include <cstring>

#include "platform/bounded_text.h"
#include "platform/system.h"

namespace kav {
namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const char* NameStartOf(const char* path) {
  const char* start = path;
  for (const char* p = path; *p; ++p)
    if (sys::IsSeparator(*p)) start = p + 1;
#ifdef _WIN32
  // On Windows a drive prefix with no separator, as in "C:name", still leaves "name".
  if (start == path && path[0] && path[1] == ':') start = path + 2;
#endif
  return start;
}

// Dots in folder names are ignored, so "a.b/c" gives null.
const char* ExtensionOf(const char* path) { return std::strrchr(NameStartOf(path), '.'); }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && Lower(*a) == Lower(*b); ++a, ++b) {
  }
  return Lower(*a) == Lower(*b);
}

// Stops early once both strings end at the same place, so equal strings shorter than count match.
bool EqualNoCaseN(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}

bool HasWildcards(const char* text) { return std::strpbrk(text, "*?") != nullptr; }

void AddSeparator(char* path, size_t capacity) {
  size_t length = std::strlen(path);
  // An empty path stays empty, and no separator is added when it and the NUL would not fit.
  if (length > 0 && !sys::IsSeparator(path[length - 1]) && length + 1 < capacity) {
    path[length] = sys::kSeparator;
    path[length + 1] = 0;
  }
}

bool IsRootedPath(const char* path) {
  // Both slashes count here on every system: a mask is refused when either
  // could make it leave the destination.
  if (path[0] == '\\' || path[0] == '/') return true;
  return path[0] && path[1] == ':';
}

// Checks each name between slashes of either kind: "a/../b" gives true, "a/..x" gives false.
bool HasParentReference(const char* path) {
  const char* p = path;
  while (*p) {
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') ++end;
    // Windows drops trailing dots and blanks of a name, so "..." and ".. "
    // climb as well: any name of two or more dots and blanks counts.
    if (end - p >= 2 && p[0] == '.' && p[1] == '.') {
      const char* q = p;
      while (q < end && (*q == '.' || *q == ' ')) ++q;
      if (q == end) return true;
    }
    p = *end ? end + 1 : end;
  }
  return false;
}

void RootOf(const char* path, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
#ifdef _WIN32
  if (path[0] && path[1] == ':') {
    // A drive root that does not fit leaves out empty.
    if (capacity >= 4) {
      out[0] = path[0];
      out[1] = ':';
      out[2] = '\\';
      out[3] = 0;
    }
    return;
  }
  if (sys::IsSeparator(path[0]) && sys::IsSeparator(path[1])) {
    const char* server = path + 2;
    while (*server && !sys::IsSeparator(*server)) ++server;
    if (!*server) return;
    const char* share = server + 1;
    while (*share && !sys::IsSeparator(*share)) ++share;
    size_t length = static_cast<size_t>(share - path) + (*share ? 1 : 0);
    if (length < capacity) {
      std::memcpy(out, path, length);
      out[length] = 0;
    }
  }
#else
  if (path[0] == '/' && capacity >= 2) {
    out[0] = '/';
    out[1] = 0;
  }
#endif
}

}  // namespace kav
