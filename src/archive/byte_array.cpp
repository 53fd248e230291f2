/*
 * Grows the reader's byte buffer: Resize raises capacity by about a quarter at a time and
 * zero-fills new bytes, Grow and Append build on Resize, and Release frees the storage.
 */
#include "archive/byte_array.h"

#include <cstring>

#include "platform/error_sink.h"
#include "platform/memory.h"

namespace kav {

void ByteArray::Resize(size_t count) {
  if (count > capacity_) {
    // Grow by a quarter plus a little, so repeated appends stay cheap.
    size_t wanted = capacity_ + capacity_ / 4 + 32;
    // Takes the exact count when the quarter step is too small or wrapped past SIZE_MAX; with
    // capacity 100, wanted is 157, so asking 200 gives 200.
    if (wanted < count || wanted < capacity_) wanted = count;
    void* p = MemResize(data_, wanted);
    if (p == nullptr) g_errors.OutOfMemory();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = wanted;
  }
  // Zeroing from the old size also clears bytes left by an earlier shrink, since shrinking keeps
  // the storage.
  if (count > size_) std::memset(data_ + size_, 0, count - size_);
  size_ = count;
}

uint8_t* ByteArray::Grow(size_t n) {
  size_t old = size_;
  // Stops a size that would overflow before Resize sees it.
  if (n > SIZE_MAX - old) g_errors.OutOfMemory();
  Resize(old + n);
  return data_ + old;
}

void ByteArray::Append(const void* bytes, size_t n) {
  if (n == 0) return;
  std::memcpy(Grow(n), bytes, n);
}

void ByteArray::Release() {
  if (data_ != nullptr) MemFree(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

}  // namespace kav
