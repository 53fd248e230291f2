// GrowArray: a growable array of fixed-size items (bytes, UTF-16 units, 32-bit
// integers) on the process heap. Growing past the capacity reallocates to
// capacity + capacity / 4 + 32 items (or the new count when larger); a failed
// reallocation is the fatal "Not enough memory" (exit code 8).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/error_sink.h"
#include "platform/memory.h"

namespace kav {

template <typename T>
class GrowArray {
 public:
  GrowArray() = default;
  explicit GrowArray(size_t count) { Grow(count); }
  ~GrowArray() { Release(); }
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;

  // Adds n items at the end (their content is left as it was in the storage).
  void Grow(size_t n) {
    size_t wanted = count_ + n;
    if (wanted < count_) g_errors.OutOfMemory();
    if (wanted > capacity_) Reserve(wanted);
    count_ = wanted;
  }
  // Sets the count; a smaller count never shrinks the storage.
  void SetCount(size_t n) {
    if (n > count_) {
      Grow(n - count_);
    } else {
      count_ = n;
    }
  }
  void Append(const T* items, size_t n) {
    size_t at = count_;
    Grow(n);
    if (n) memcpy(data_ + at, items, n * sizeof(T));
  }
  void Push(const T& item) { Append(&item, 1); }
  void Release() {
    MemFree(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void Reserve(size_t wanted) {
    size_t grown = capacity_ + capacity_ / 4 + 32;
    if (grown < wanted) grown = wanted;
    if (grown > SIZE_MAX / sizeof(T)) g_errors.OutOfMemory();
    void* p = MemResize(data_, grown * sizeof(T));
    if (p == nullptr) g_errors.OutOfMemory();
    data_ = static_cast<T*>(p);
    capacity_ = grown;
  }

  T* data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kav
