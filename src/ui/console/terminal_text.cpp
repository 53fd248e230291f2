#include "ui/console/terminal_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/utf8.h"
#include "ui/html_text.h"

namespace kav::console {
namespace {

void AppendEscaped(std::string& out, unsigned value, bool wide) {
  char piece[12];
  std::snprintf(piece, sizeof piece, wide ? "\\u%04x" : "\\x%02x", value);
  out += piece;
}

// Length of the valid multi-byte UTF-8 sequence at p (0 when there is none)
// and its code point.
size_t Utf8Sequence(const unsigned char* p, uint32_t* codePoint) {
  size_t length = 0;
  uint32_t value = posix::DecodeOne(p, &length);
  if (length < 2) return 0;
  *codePoint = value;
  return length;
}

// The terminal's rule for the text's own characters: controls made visible.
void AppendVisible(GrowArray<char>& out, const char* text, size_t length, bool keepLines) {
  std::string shown = VisibleText(std::string(text, length).c_str(), keepLines);
  out.Append(shown.data(), shown.size());
}

}  // namespace

std::string VisibleText(const char* text, bool keepLines) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    unsigned char c = *p;
    if (c < 0x20 || c == 0x7F) {
      if (keepLines && (c == '\n' || c == '\t'))
        out += static_cast<char>(c);
      else
        AppendEscaped(out, c, false);
      p++;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      p++;
      continue;
    }
    uint32_t codePoint = 0;
    size_t length = Utf8Sequence(p, &codePoint);
    if (length == 0) {
      // A byte outside any UTF-8 sequence: the C1 range could command a
      // terminal that reads 8-bit controls; other bytes show as they are.
      if (c <= 0x9F)
        AppendEscaped(out, c, false);
      else
        out += static_cast<char>(c);
      p++;
    } else if (codePoint <= 0x9F) {
      AppendEscaped(out, codePoint, true);
      p += length;
    } else {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    }
  }
  return out;
}

std::string RenderForTerminal(const char* text, const char* boldOn, const char* boldOff) {
  PlainTextStyle style;
  style.lineEnd = "\n";
  style.boldOn = boldOn;
  style.boldOff = boldOff;
  style.cellSeparator = " ";
  style.utf8 = true;
  style.listApart = false;
  style.mailtoShown = true;
  style.appendText = AppendVisible;
  GrowArray<char> out;
  HtmlToPlainText(text, style, out);
  return std::string(out.Data());
}

}  // namespace kav::console
