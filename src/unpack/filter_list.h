// FilterList: the growable array behind filter programs and the filter
// bookkeeping. Items are plain data (copied with memcpy, new items zeroed).
// Growth follows the usual rule (capacity + capacity / 4 + 32, or the new
// count when larger). A growth that finds no memory leaves the list as it
// was and returns false: the decoder ends the entry and its caller reports it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>


namespace kav {

template <typename T>
class FilterList {
  static_assert(std::is_trivially_copyable_v<T>, "FilterList holds plain data");

 public:
  FilterList() = default;
  FilterList(const FilterList&) = delete;
  FilterList& operator=(const FilterList&) = delete;
  ~FilterList() { std::free(items_); }

  uint32_t Size() const { return count_; }
  T* Data() { return items_; }
  const T* Data() const { return items_; }
  T& operator[](uint32_t i) { return items_[i]; }
  const T& operator[](uint32_t i) const { return items_[i]; }

  // Sets the count; new items are zero. A smaller count keeps the storage.
  [[nodiscard]] bool Resize(uint32_t count) {
    if (count > capacity_) {
      uint32_t grown = capacity_ + capacity_ / 4 + 32;
      if (grown < count) grown = count;
      void* p = std::realloc(items_, static_cast<size_t>(grown) * sizeof(T));
      if (p == nullptr) return false;
      items_ = static_cast<T*>(p);
      capacity_ = grown;
    }
    if (count > count_) std::memset(static_cast<void*>(items_ + count_), 0, (count - count_) * sizeof(T));
    count_ = count;
    return true;
  }
  // Shrinking never needs memory.
  void Shrink(uint32_t count) {
    if (count < count_) count_ = count;
  }
  [[nodiscard]] bool Push(const T& item) {
    if (!Resize(count_ + 1)) return false;
    items_[count_ - 1] = item;
    return true;
  }
  [[nodiscard]] bool Assign(const T* source, uint32_t count) {
    if (!Resize(count)) return false;
    if (count != 0) std::memcpy(static_cast<void*>(items_), source, count * sizeof(T));
    return true;
  }
  // Frees the storage.
  void Release() {
    std::free(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
  }

 private:
  T* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace kav
