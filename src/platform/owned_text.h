// A text on the heap with one owner: freed when the owner replaces it or
// ends, never by whoever happens to read it.
#pragma once
#include <cstddef>

namespace kav {

class OwnedText {
 public:
  OwnedText() = default;
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { Reset(); }

  // Takes over a NUL-terminated block from std::malloc (length without the
  // terminator).
  void Adopt(char* text, size_t length);
  // Adds text, after separator when there is already some text; false (and the
  // text as it was) when memory runs out.
  bool Append(const char* text, const char* separator);
  void Reset();

  const char* Get() const { return text_; }  // null when there is none
  size_t Length() const { return length_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  char* text_ = nullptr;
  size_t length_ = 0;
};

}  // namespace kav
