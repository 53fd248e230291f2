// Fuzz target: the translation block. The input is a module file (the block
// is searched for ahead of the archive); it is loaded as the message table,
// and a few texts, built-in and dialog ones, are translated into buffers of
// several sizes, as large as the translator is told.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/translation.h"
#include "platform/messages.h"
#include "platform/run_services.h"

namespace {

struct Input {
  int fd = -1;
  char path[64] = {};
  Input() {
    fd = memfd_create("kav_translation", 0);
    if (fd < 0) std::abort();
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  bool Load(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0) return false;
    return size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
  }
};

void TranslateInto(const char* text, const char* context, int kind, size_t capacity) {
  char* out = static_cast<char*>(std::malloc(capacity));
  kav::TranslateText(text, out, capacity, context, kind);
  if (std::strlen(out) >= capacity) std::abort();
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Input input;
  // The module's runs translate their texts through the loaded table.
  static kav::RunRecord<kav::RunServices> services({.translate = kav::TranslateLoadedText});
  if (!input.Load(data, size)) return 0;
  kav::LoadMessageTable(input.path);
  const char* texts[] = {"Not enough memory", "OK", "Cancel", "LTR", ""};
  const size_t capacities[] = {1, 8, 64, 1024};
  for (const char* text : texts) {
    for (size_t capacity : capacities) {
      TranslateInto(text, nullptr, kav::kStringText, capacity);
      TranslateInto(text, "IDOK", kav::kDialogText, capacity);
    }
  }
  // In place, as loaded texts are translated.
  char inPlace[32] = "Extracting";
  kav::TranslateText(inPlace, inPlace, sizeof inPlace, nullptr, kav::kStringText);
  if (std::strlen(inPlace) >= sizeof inPlace) std::abort();
  (void)kav::LoadText(kav::MsgNotEnoughMemory);
  kav::ReleaseMessageTable();
  return 0;
}
