// ByteArray: the growable byte buffer of the reader (header bytes, service
// data, the comment). Growing that fails is the fatal "Not enough memory".
// Shrinking never gives storage back; Release does.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

class ByteArray {
 public:
  ByteArray() = default;
  ~ByteArray() { Release(); }
  ByteArray(const ByteArray&) = delete;
  ByteArray& operator=(const ByteArray&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }

  // Sets the count; new bytes are zero. Aborts with code 8 when memory runs out.
  void Resize(size_t count);
  // Adds n zero bytes at the end and returns where they start.
  uint8_t* Grow(size_t n);
  void Append(const void* bytes, size_t n);
  void Clear() { size_ = 0; }
  void Release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kav
