// Reading the script of the archive comment: lines, fields and blocks. The
// script is never parsed into a structure; RunScript walks the text again in
// every phase with these readers.
#pragma once
#include <cstddef>

namespace kav {

constexpr size_t kScriptLineCapacity = 4096;
constexpr size_t kScriptBlockLimit = 65531;

// Reads the line at position into name (the text before the first "=") and,
// when value is given, value (the text after it with %NAME% expanded).
// Capacity is that of each buffer. Returns the position after the line end
// (CR, LF or CR LF), or null at the end of the text. A line longer than the
// buffer is cut (lineCut) and its rest comes back as the next line.
const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity,
                           bool* lineCut, bool* hasValue);

// Copies one comma-separated field of a value into field and returns the
// start of the next field, or null when there is none. Double quotes group
// (commas inside stay), a doubled quote is one quote, and a lone quote with
// no partner later is an ordinary character.
const char* SplitScriptField(const char* position, char* field, size_t capacity);

// Collects the block of lines at position: a leading "{" line is skipped, a
// "}" line ends it, lines are joined by CR LF with trailing blanks dropped,
// and at most 65531 characters are taken. Heap text for the caller to free;
// null when memory is short.
char* ReadScriptBlock(const char* position);

// In place: "\\" becomes "\" and "\n" a line feed.
void UnescapeText(char* text);

}  // namespace kav
