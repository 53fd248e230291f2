// GrowArray: the one growable array of the module (header bytes, service data,
// the comment, filter programs and their bookkeeping, name lists). Items are
// plain data: copied with memcpy, and every new item starts as zero bytes, so
// a buffer filled short (a read cut by the end of the file) holds no stale
// data. Growing past the capacity reallocates to capacity + capacity / 4 + 32
// items (or the new count when larger), so repeated appends stay cheap; a
// smaller count never gives storage back, Release does. A failed reallocation
// is the fatal "Not enough memory" (exit code 8), except in the Try calls:
// they leave the array as it was and return false, for the decoders, which
// report a shortage as their result instead of ending the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kav {

// The storage of every GrowArray, by item size, so the module holds its code
// once and not once per item type.
class GrowStorage {
 protected:
  GrowStorage() = default;
  ~GrowStorage() { Release(); }
  GrowStorage(const GrowStorage&) = delete;
  GrowStorage& operator=(const GrowStorage&) = delete;

  void Resize(size_t count, size_t itemSize);
  bool TryResize(size_t count, size_t itemSize);
  void* Grow(size_t n, size_t itemSize);
  void Append(const void* items, size_t n, size_t itemSize);
  void Release();

  void* data_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

template <typename T>
class GrowArray : private GrowStorage {
  static_assert(std::is_trivially_copyable_v<T>, "GrowArray holds plain data");

 public:
  GrowArray() = default;
  explicit GrowArray(size_t count) { Resize(count); }

  T* Data() { return static_cast<T*>(data_); }
  const T* Data() const { return static_cast<const T*>(data_); }
  size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }
  size_t Capacity() const { return capacity_; }
  T& operator[](size_t i) { return Data()[i]; }
  const T& operator[](size_t i) const { return Data()[i]; }

  // Sets the count; new items are zero.
  void Resize(size_t count) { GrowStorage::Resize(count, sizeof(T)); }
  // Adds n zero items at the end and returns where they start.
  T* Grow(size_t n) { return static_cast<T*>(GrowStorage::Grow(n, sizeof(T))); }
  void Append(const T* items, size_t n) { GrowStorage::Append(items, n, sizeof(T)); }
  void Push(const T& item) { GrowStorage::Append(&item, 1, sizeof(T)); }
  // The array becomes a copy of n items.
  void Assign(const T* items, size_t n) {
    count_ = 0;
    Append(items, n);
  }
  void Clear() { count_ = 0; }
  void Release() { GrowStorage::Release(); }

  // Resize, Push and Assign that return false without memory.
  [[nodiscard]] bool TryResize(size_t count) { return GrowStorage::TryResize(count, sizeof(T)); }
  [[nodiscard]] bool TryPush(const T& item) {
    if (!TryResize(count_ + 1)) return false;
    Data()[count_ - 1] = item;
    return true;
  }
  [[nodiscard]] bool TryAssign(const T* items, size_t n) {
    if (!TryResize(n)) return false;
    if (n != 0) std::memcpy(static_cast<void*>(Data()), items, n * sizeof(T));
    return true;
  }
  // Shrinking never needs memory.
  void Shrink(size_t count) {
    if (count < count_) count_ = count;
  }
};

}  // namespace kav
