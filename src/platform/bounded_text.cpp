/*
 * Copies and appends narrow text into fixed buffers, always terminated, returning true only when
 * nothing was cut.
 */
#include "platform/bounded_text.h"

#include <cstring>

namespace kav {

bool CopyBounded(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return false;
  size_t length = std::strlen(text);
  bool fits = length < capacity;
  // E.g. capacity 4 with "hello" gives "hel" and false.
  if (!fits) length = capacity - 1;
  std::memmove(out, text, length);
  out[length] = 0;
  return fits;
}

bool AppendBounded(char* out, size_t capacity, const char* text) {
  size_t used = std::strlen(out);
  return used < capacity && CopyBounded(out + used, capacity - used, text);
}

}  // namespace kav
