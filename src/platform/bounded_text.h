// Bounded copy and append of narrow text, used wherever a fixed buffer takes
// a text that may not fit. Both always terminate the output.
#pragma once
#include <cstddef>
#include <cstring>

namespace kav {

// Copies text into out (capacity bytes); false when it had to be cut.
inline bool CopyBounded(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return false;
  size_t length = std::strlen(text);
  bool fits = length < capacity;
  if (!fits) length = capacity - 1;
  std::memmove(out, text, length);
  out[length] = 0;
  return fits;
}

// Appends text to the text in out; false when it had to be cut.
inline bool AppendBounded(char* out, size_t capacity, const char* text) {
  size_t used = std::strlen(out);
  return used < capacity && CopyBounded(out + used, capacity - used, text);
}

}  // namespace kav
