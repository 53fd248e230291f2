// Fuzz target: the script readers. The input is a comment script; every line
// is read (into buffers just as large as the reader is told, so a write one
// past the end is caught), every value is split into fields, a block is
// collected at every line and unescaped. The whole text is also described as
// a list shows it, which reads lines at the full line capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/script.h"
#include "driver/script_reader.h"

namespace {

constexpr size_t kCapacity = 64;  // small, so cut lines are common
constexpr size_t kFieldCapacity = 16;

char* CopyOf(const char* text) {
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void SplitAll(const char* value) {
  char* field = static_cast<char*>(std::malloc(kFieldCapacity));
  const char* p = value;
  for (int i = 0; p && i < 4096; ++i) {
    p = kav::SplitScriptField(p, field, kFieldCapacity);
    if (std::strlen(field) >= kFieldCapacity) std::abort();
  }
  std::free(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = 0;
  char* name = static_cast<char*>(std::malloc(kCapacity));
  char* value = static_cast<char*>(std::malloc(kCapacity));

  const char* line = text;
  for (int lines = 0; line && *line && lines < 100000; ++lines) {
    if (char* block = kav::ReadScriptBlock(line)) {
      if (std::strlen(block) > kav::kScriptBlockLimit) std::abort();
      kav::UnescapeText(block);
      std::free(block);
    }
    bool cut = false, hasValue = false;
    const char* next = kav::ReadScriptLine(line, name, value, kCapacity, &cut, &hasValue);
    if (std::strlen(name) >= kCapacity) std::abort();
    if (hasValue) {
      if (std::strlen(value) >= kCapacity) std::abort();
      SplitAll(value);
      char* copy = CopyOf(value);
      kav::UnescapeText(copy);
      std::free(copy);
    }
    if (next && next <= line) std::abort();  // no progress: the walk would never end
    line = next;
  }
  kav::ScriptFacts facts;
  kav::DescribeScript(text, facts);
  if (std::strlen(facts.title) >= sizeof facts.title || std::strlen(facts.setup) >= sizeof facts.setup)
    std::abort();

  std::free(value);
  std::free(name);
  std::free(text);
  return 0;
}
