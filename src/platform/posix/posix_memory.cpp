#include <cstdlib>

#include <sys/mman.h>

#include "platform/memory.h"

namespace kav {

void* MemAlloc(size_t n) { return malloc(n ? n : 1); }
void MemFree(void* p) { free(p); }
void* MemResize(void* p, size_t n) { return realloc(p, n ? n : 1); }

void* MemAllocLarge(size_t n) {
  constexpr size_t kHugePage = size_t{2} << 20;
  if (n < 2 * kHugePage) return MemAlloc(n);
  // Aligned to the huge page size, so that every whole huge page of the
  // block can be one; free() takes the block back as any other.
  void* p = nullptr;
  if (posix_memalign(&p, kHugePage, n) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off or used up, small pages serve.
  madvise(p, n & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  return p;
}

}  // namespace kav
