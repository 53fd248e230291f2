/*
 * Holds the storage behind every GrowArray, by item size. TryResize does all growing and zeroing,
 * and Resize, Grow and Append build on it, turning a failure into the fatal out-of-memory report.
 */
#include "platform/grow_array.h"

#include <cstring>

#include "platform/error_sink.h"
#include "platform/memory.h"

namespace kav {

bool GrowStorage::TryResize(size_t count, size_t itemSize) {
  if (count > capacity_) {
    // With capacity 100 and count 101, grown is 100 + 25 + 32 = 157; when that is still below
    // count, or has wrapped, count itself is used.
    size_t grown = capacity_ + capacity_ / 4 + 32;
    if (grown < count || grown < capacity_) grown = count;
    // A byte size that would overflow is refused before reallocating, so the array stays as it
    // was.
    if (grown > SIZE_MAX / itemSize) return false;
    void* p = MemResize(data_, grown * itemSize);
    if (p == nullptr) return false;
    data_ = p;
    capacity_ = grown;
  }
  if (count > count_) std::memset(static_cast<char*>(data_) + count_ * itemSize, 0, (count - count_) * itemSize);
  count_ = count;
  return true;
}

void GrowStorage::Resize(size_t count, size_t itemSize) {
  if (!TryResize(count, itemSize)) g_errors.OutOfMemory();
}

void* GrowStorage::Grow(size_t n, size_t itemSize) {
  size_t at = count_;
  // Guards the sum at + n against wrapping before resizing.
  if (n > SIZE_MAX - at) g_errors.OutOfMemory();
  Resize(at + n, itemSize);
  return static_cast<char*>(data_) + at * itemSize;
}

void GrowStorage::Append(const void* items, size_t n, size_t itemSize) {
  if (n == 0) return;
  std::memcpy(Grow(n, itemSize), items, n * itemSize);
}

void GrowStorage::Release() {
  if (data_ != nullptr) MemFree(data_);
  data_ = nullptr;
  count_ = capacity_ = 0;
}

}  // namespace kav
