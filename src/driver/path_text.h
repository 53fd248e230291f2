// Small path and text helpers of the driver (character-wise; the script is
// ANSI text and the names it builds are ASCII-structured).
#pragma once
#include <cstddef>

namespace kav {

// Position just after the last separator (after a drive prefix on Windows).
const char* NameStartOf(const char* path);
// The last "." of the file-name part, or null.
const char* ExtensionOf(const char* path);
bool EqualNoCase(const char* a, const char* b);
bool EqualNoCaseN(const char* a, const char* b, size_t count);
bool HasWildcards(const char* text);
// Adds a separator unless the text is empty or ends with one.
void AddSeparator(char* path, size_t capacity);
// A path that names its own root (absolute or drive-relative).
bool IsRootedPath(const char* path);
// Some component of the path is "..".
bool HasParentReference(const char* path);
// The root of an absolute path: "X:\", "\\server\share\" or "/".
void RootOf(const char* path, char* out, size_t capacity);

}  // namespace kav
