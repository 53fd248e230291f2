#include <windows.h>

#include <new>

#include "platform/error_sink.h"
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

// Large pages need a privilege that ordinary accounts lack: the heap serves.
void* MemAllocLarge(size_t n) { return MemAlloc(n); }

}  // namespace kav

// Object creation and destruction use the process heap as well. Defining
// every plain form here keeps new and delete paired on one heap, and keeps
// the run-time library's versions (which throw, and so bring the whole C++
// exception runtime, well over 100 KB, into the module) out of the link.
// Without exceptions a failed plain new is the fatal "Not enough memory".
void* operator new(size_t n) {
  void* p = kav::MemAlloc(n);
  if (p == nullptr) kav::g_errors.OutOfMemory();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return kav::MemAlloc(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return kav::MemAlloc(n); }
void operator delete(void* p) noexcept { kav::MemFree(p); }
void operator delete[](void* p) noexcept { kav::MemFree(p); }
void operator delete(void* p, size_t) noexcept { kav::MemFree(p); }
void operator delete[](void* p, size_t) noexcept { kav::MemFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kav::MemFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kav::MemFree(p); }
