// Bounded copy and append of narrow text, used wherever a fixed buffer takes
// a text that may not fit. Both always terminate the output (unless the
// capacity is zero).
#pragma once
#include <cstddef>

namespace kav {

// Copies text into out (capacity bytes); false when it had to be cut.
bool CopyBounded(char* out, size_t capacity, const char* text);

// Appends text to the text in out; false when it had to be cut.
bool AppendBounded(char* out, size_t capacity, const char* text);

}  // namespace kav
