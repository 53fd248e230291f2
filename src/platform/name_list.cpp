/*
 * Stores names end to end in one char array and twins end to end in a char16_t array, and records
 * in order the narrow offsets of the names that have a twin. Next walks all three in step.
 */
#include "platform/name_list.h"

#include <cstring>

#include "platform/charset.h"

namespace kav {

size_t NameList::Add(const char* name, const char16_t* wideName) {
  size_t offset = narrow_.Size();
  // A null name is stored as empty, so Next never yields a null name.
  if (name == nullptr) name = "";
  narrow_.Append(name, strlen(name) + 1);
  if (wideName && *wideName) {
    wide_.Append(wideName, WideLength(wideName) + 1);
    twinOffsets_.Push(static_cast<uint32_t>(offset));
  }
  ++count_;
  return offset;
}

bool NameList::Next(const char** name, const char16_t** wideName) {
  if (readNarrow_ >= narrow_.Size()) return false;
  const char* n = narrow_.Data() + readNarrow_;
  const char16_t* w = nullptr;
  // A twin belongs to the current name only when the next recorded offset equals its narrow
  // offset.
  if (readTwin_ < twinOffsets_.Size() && twinOffsets_[readTwin_] == readNarrow_) {
    w = wide_.Data() + readWide_;
    readWide_ += WideLength(w) + 1;
    ++readTwin_;
  }
  readNarrow_ += strlen(n) + 1;
  *name = n;
  if (wideName) *wideName = w;
  return true;
}

void NameList::Rewind() { readNarrow_ = readWide_ = readTwin_ = 0; }

void NameList::Release() {
  narrow_.Release();
  wide_.Release();
  twinOffsets_.Release();
  count_ = 0;
  Rewind();
}

}  // namespace kav
