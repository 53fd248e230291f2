#include <cstring>

#include "platform/memory.h"
#include "platform/run_status.h"

namespace kav {

void WipeMemory(void* p, size_t n) {
  // Volatile stores: the compiler may not drop them because the memory is
  // never read again (which is the whole point of wiping it).
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n--) *b++ = 0;
}

bool PasswordHolder::Set(const char* text, size_t length) {
  Clear();
  if (length == 0 || length >= kCapacity) return false;
  std::memcpy(bytes_, text, length);
  return true;
}

void PasswordHolder::Clear() { WipeMemory(bytes_, kCapacity); }

}  // namespace kav
