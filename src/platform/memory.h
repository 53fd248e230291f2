// The process heap primitives. All return null on exhaustion; callers test.
#pragma once
#include <cstddef>

namespace kav {

void* MemAlloc(size_t n);
void MemFree(void* p);
// Resizes a block (a null p allocates). On failure the old block stays valid.
void* MemResize(void* p, size_t n);

}  // namespace kav
