#include <cstdlib>

#include "platform/memory.h"

namespace kav {

void* MemAlloc(size_t n) { return malloc(n ? n : 1); }
void MemFree(void* p) { free(p); }
void* MemResize(void* p, size_t n) { return realloc(p, n ? n : 1); }

}  // namespace kav
