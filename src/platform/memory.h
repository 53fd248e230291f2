// The process heap primitives. All return null on exhaustion; callers test.
#pragma once
#include <cstddef>

namespace kav {

void* MemAlloc(size_t n);
void MemFree(void* p);
// Resizes a block (a null p allocates). On failure the old block stays valid.
void* MemResize(void* p, size_t n);
// A large block that is read at random for a long time (the text model's
// memory), released with MemFree. Where the system grants large pages on
// request they back it, which saves most address-translation misses; the
// contents are undefined, as with MemAlloc.
void* MemAllocLarge(size_t n);

// Zeroes n bytes in a way the compiler cannot leave out: passwords, keys and
// anything derived from them, before their memory is left or reused.
void WipeMemory(void* p, size_t n);

}  // namespace kav
