#include <windows.h>

#include "platform/memory.h"

namespace kav {

void* MemAlloc(size_t n) { return HeapAlloc(GetProcessHeap(), 0, n ? n : 1); }

void MemFree(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

void* MemResize(void* p, size_t n) {
  if (p == nullptr) return MemAlloc(n);
  return HeapReAlloc(GetProcessHeap(), 0, p, n ? n : 1);
}

}  // namespace kav
