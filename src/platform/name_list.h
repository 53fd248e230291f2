// NameList: an append-only list of name pairs (narrow names with optional
// UTF-16 twins) with a read cursor. Holds masks and archive names.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/grow_array.h"

namespace kav {

class NameList {
 public:
  // Adds a name and its twin (none when null or empty); returns the offset
  // of the narrow string.
  size_t Add(const char* name, const char16_t* wideName = nullptr);
  // The next name and its twin (null when it has none); false at the end.
  // The pointers stay valid until the next Add.
  bool Next(const char** name, const char16_t** wideName);
  void Rewind();
  size_t Count() const { return count_; }
  void Release();

 private:
  GrowArray<char> narrow_;
  GrowArray<char16_t> wide_;
  GrowArray<uint32_t> twinOffsets_;  // narrow offsets of the names that have a twin
  size_t count_ = 0;
  size_t readNarrow_ = 0;
  size_t readWide_ = 0;
  size_t readTwin_ = 0;
};

}  // namespace kav
