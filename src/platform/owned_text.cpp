/*
 * Keeps one text from std::malloc or std::realloc and grows it by reallocation, joining pieces
 * with a separator.
 */
#include "platform/owned_text.h"

#include <cstdlib>
#include <cstring>

namespace kav {

void OwnedText::Adopt(char* text, size_t length) {
  Reset();
  text_ = text;
  length_ = text ? length : 0;
}

bool OwnedText::Append(const char* text, const char* separator) {
  // The separator goes only between pieces; an empty text takes the first piece as it is.
  size_t gap = length_ ? std::strlen(separator) : 0;
  size_t added = std::strlen(text);
  char* joined = static_cast<char*>(std::realloc(text_, length_ + gap + added + 1));
  // A failed realloc leaves the old block, so the text stays as it was.
  if (!joined) return false;
  std::memcpy(joined + length_, separator, gap);
  std::memcpy(joined + length_ + gap, text, added + 1);
  text_ = joined;
  length_ += gap + added;
  return true;
}

void OwnedText::Reset() {
  std::free(text_);
  text_ = nullptr;
  length_ = 0;
}

}  // namespace kav
