/*
 * Finds a translation block stored in the module's file ahead of the archive, decodes it in place
 * into form-feed separated lines, and looks texts up by a CRC-32 key. LoadMessageTable fills
 * g_messageTable, which TranslateText and TranslateLoadedText read; until it has a block they
 * return the text unchanged. It also sets the right-to-left flag, from a resource or from the
 * table's translation of "LTR". ReleaseMessageTable frees the block and empties the table.
 */
#include "driver/translation.h"
#include "archive/marker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypt/crc32.h"
#include "driver/path_text.h"
#include "platform/bounded_text.h"
#include "platform/charset.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "platform/system.h"

namespace kav {

MessageTable g_messageTable;

namespace {

constexpr size_t kScanBlock = 8192;
constexpr int kScanBlocks = 64;
constexpr size_t kOverlap = 16;
constexpr size_t kBlockLimit = 65536;

// File position of the marker, or -1 when there is none before the archive.
long FindMarker(std::FILE* file) {
  unsigned char buffer[kScanBlock];
  long blockStart = 0;
  for (int block = 0; block < kScanBlocks; ++block) {
    if (std::fseek(file, blockStart, SEEK_SET) != 0) return -1;
    size_t got = std::fread(buffer, 1, kScanBlock, file);
    // Fewer bytes than the overlap means the file ends here without a marker.
    if (got < kOverlap) return -1;
    // The last 16 bytes of each block are tested again at the start of the next, so a marker that
    // straddles two blocks is still found.
    for (size_t i = 0; i <= got - kOverlap; ++i) {
      if (MatchesMessagesMarker(buffer + i)) return blockStart + static_cast<long>(i);
      // An archive marker ends the search: the block is looked for only before the archive.
      if (MatchesArchiveMarker(buffer + i, 6)) return -1;
    }
    // Example: a full read of 8192 bytes moves the next start on by 8176.
    blockStart += static_cast<long>(got - kOverlap);
  }
  return -1;
}

// The module's own file by its name in the module's narrow form.
std::FILE* OpenForReading(const char* path) {
#ifdef _WIN32
  char16_t wide[kNameCapacity];
  // On NT-based Windows the name goes through UTF-16 to _wfopen; elsewhere, or when conversion
  // fails, fopen takes it as it is.
  if (NtPlatformVersion() != 0 && AnsiToWide(path, wide, kNameCapacity))
    return _wfopen(reinterpret_cast<const wchar_t*>(wide), L"rb");
#endif
  return std::fopen(path, "rb");
}

// Escapes become their characters; unescaped line ends become form feeds.
size_t DecodeBlock(char* text, size_t length) {
  // Decoding works in place: out never passes i, since an escape's two characters give one.
  size_t out = 0;
  for (size_t i = 0; i < length && text[i]; ++i) {
    char c = text[i];
    // An unlisted escape, such as a backslash before x, keeps both characters, and so does a
    // trailing backslash.
    if (c == '\\' && i + 1 < length) {
      char next = text[i + 1];
      char decoded = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t'
                   : next == '"' ? '"' : next == '\\' ? '\\' : 0;
      if (decoded) {
        text[out++] = decoded;
        ++i;
        continue;
      }
    }
    // A CR LF pair becomes two form feeds; TranslateText skips such runs.
    text[out++] = (c == '\n' || c == '\r') ? '\f' : c;
  }
  text[out] = 0;
  return out;
}

}  // namespace

void TranslateLoadedText(char* text, unsigned capacity) {
  TranslateText(text, text, capacity, nullptr, kStringText);
}

uint32_t TranslationKey(int kind, const char* context, const char* text) {
  uint32_t crc = Crc32Update(0xFFFFFFFFu, kind == kStringText ? "s" : "$", 1);
  if (context) crc = Crc32Update(crc, context, std::strlen(context));
  crc = Crc32Update(crc, text, std::strlen(text));
  return ~crc;
}

void ReleaseMessageTable() {
  std::free(g_messageTable.text);
  g_messageTable = MessageTable{};
}

void LoadMessageTable(const char* name) {
  char path[kNameCapacity];
  bool hasFolder = false;
  // A name holding any separator is a path used as given; otherwise it names a file beside the
  // module.
  for (const char* p = name; *p; ++p) hasFolder |= sys::IsSeparator(*p);
  if (hasFolder) {
    CopyBounded(path, sizeof path, name);
  } else {
    if (!sys::ModulePath(path, sizeof path)) return;
    *const_cast<char*>(NameStartOf(path)) = 0;
    AppendBounded(path, sizeof path, name);
  }

  std::FILE* file = OpenForReading(path);
  if (file) {
    long marker = FindMarker(file);
    // The extra 1024 bytes leave room for the terminator after a full 65536-byte read.
    char* block = marker < 0 ? nullptr : static_cast<char*>(std::malloc(kBlockLimit + 1024));
    if (block && std::fseek(file, marker, SEEK_SET) == 0) {
      size_t got = std::fread(block, 1, kBlockLimit, file);
      block[got] = 0;
      // The text stops at its first NUL, so got counts only the bytes before it.
      got = std::strlen(block);
      // The block is written in the ANSI code page of the publisher's system.
      if (!NarrowIsAnsiCodePage()) {
        // Three bytes per source byte leave room for the conversion; if this allocation fails, the
        // block stays in its ANSI form.
        if (char* narrow = static_cast<char*>(std::malloc(got * 3 + 1))) {
          got = AnsiCodePageToNarrow(block, got, narrow, got * 3 + 1);
          std::free(block);
          block = narrow;
        }
      }
      g_messageTable.length = DecodeBlock(block, got);
      g_messageTable.text = block;
    } else {
      std::free(block);
    }
    std::fclose(file);
  }

  if (sys::HasRightToLeftResource()) {
    g_messageTable.rightToLeft = true;
  } else {
    char layout[8];
    // Without a table "LTR" is copied unchanged, so the layout is right-to-left only when the
    // table translates this text to "RTL".
    TranslateText("LTR", layout, sizeof layout, "LTR", kDialogText);
    g_messageTable.rightToLeft = std::strcmp(layout, "RTL") == 0;
  }
}

void TranslateText(const char* text, char* out, size_t capacity, const char* context, int kind) {
  if (capacity == 0) return;
  // When out is text itself there is nothing to copy.
  auto keepText = [&] {
    if (out != text) CopyBounded(out, capacity, text);
  };
  const char* table = g_messageTable.text;
  if (!table) return keepText();
  char key[9];
  std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(TranslationKey(kind, context, text)));

  for (const char* line = table; *line;) {
    while (*line == '\f') ++line;
    if (!*line) break;
    // A line matches as key, equals sign and opening quote, as in 0a1b2c3d="Hallo".
    if (std::strncmp(line, key, 8) == 0 && line[8] == '=' && line[9] == '"') {
      const char* start = line + 10;
      const char* formFeed = std::strchr(start, '\f');
      // Example: for Hallo, its closing quote and a form feed, length is 7, including the form
      // feed; a last line without one is limited to 255 bytes.
      size_t length = formFeed ? static_cast<size_t>(formFeed - start) + 1 : std::strlen(start);
      if (!formFeed && length > 255) length = 255;
      if (length > capacity - 1) length = capacity - 1;
      std::memmove(out, start, length);
      out[length] = 0;
      // Cutting at the last quote drops the closing quote and the form feed after it, leaving
      // Hallo.
      if (char* closing = std::strrchr(out, '"')) *closing = 0;
      return;
    }
    const char* next = std::strchr(line, '\f');
    if (!next) break;
    line = next;
  }
  keepText();
}

}  // namespace kav
