// The translation block: texts of another language shipped in the module's
// file ahead of the archive, keyed by the CRC-32 of the built-in text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

struct MessageTable {
  char* text = nullptr;  // decoded block, lines separated by form feeds
  size_t length = 0;
  bool rightToLeft = false;
};
extern MessageTable g_messageTable;

enum TranslationKind : int { kStringText = 0, kDialogText = 1 };

// The key of a text: CRC-32 of the prefix ("s" or "$"), the context and the
// text. Written as "%08x" in the block.
uint32_t TranslationKey(int kind, const char* context, const char* text);

// Finds and decodes the block in the file (the module's own file when name
// has no folder) and decides the layout; from then on the run's texts are
// translated. Leaves the table empty when anything fails.
void LoadMessageTable(const char* name);

// Writes the translation of text, or text itself, into out (which may be
// text). context may be null.
void TranslateText(const char* text, char* out, size_t capacity, const char* context, int kind);

// A message text translated in place by the loaded table (unchanged without
// one): the translate service of every run the driver makes.
void TranslateLoadedText(char* text, unsigned capacity);

// Frees the table (tests load several in turn).
void ReleaseMessageTable();

}  // namespace kav
