#include "platform/memory.h"

namespace kav {

void WipeMemory(void* p, size_t n) {
  // Volatile stores: the compiler may not drop them because the memory is
  // never read again (which is the whole point of wiping it).
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n--) *b++ = 0;
}

}  // namespace kav
