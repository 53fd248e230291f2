// Fuzz target: MakeSafeRelative, narrow and wide. Whatever the entry name,
// the result must stay inside the destination: not absolute, no drive or UNC
// prefix, and resolving it component by component never climbs above the
// destination (a final "name\.." is kept: it names the destination itself,
// which no file can replace). A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace {

constexpr size_t kOutCapacity = 1024;

template <typename Char>
bool IsSlash(Char c) {
  return c == '/' || c == '\\';
}

template <typename Char>
void CheckInside(const Char* name) {
  size_t length = 0;
  while (name[length]) ++length;
  if (length >= kOutCapacity) std::abort();
  if (length > 0 && IsSlash(name[0])) std::abort();  // absolute or UNC
  if (length > 1 && name[1] == ':') std::abort();     // drive prefix (or a stream of one letter)
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i <= length; ++i) {
    if (i == length || IsSlash(name[i])) {
      size_t n = i - start;
      if (n == 2 && name[start] == '.' && name[start + 1] == '.') {
        if (--depth < 0) std::abort();
        if (i != length) std::abort();  // only a final one may remain
      } else if (n > 0 && !(n == 1 && name[start] == '.')) {
        ++depth;
      }
      start = i + 1;
    }
  }
}

template <typename Char>
void Check(const uint8_t* data, size_t size) {
  size_t count = size / sizeof(Char);
  Char* name = static_cast<Char*>(std::malloc((count + 1) * sizeof(Char)));
  std::memcpy(name, data, count * sizeof(Char));
  name[count] = 0;
  // Inputs longer than a name may be are not names the reader passes on.
  size_t length = 0;
  while (name[length]) ++length;
  if (length < kOutCapacity) {
    Char* out = static_cast<Char*>(std::malloc(kOutCapacity * sizeof(Char)));
    Char* safe = kav::MakeSafeRelative(name, out);
    CheckInside(safe);
    CheckInside(out);
    // In place, as the extraction driver calls it.
    kav::MakeSafeRelative(name, name);
    CheckInside(name);
    std::free(out);
  }
  std::free(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    Check<char16_t>(data + 1, size - 1);
  } else {
    Check<char>(data + 1, size - 1);
  }
  return 0;
}
