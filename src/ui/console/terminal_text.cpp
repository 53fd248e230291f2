#include "ui/console/terminal_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

// Cells a character takes on a terminal.
int CellsOf(uint32_t c) {
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F))
    return 0;
  bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
              (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
              (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
              (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
              (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// One character (or escape sequence) of a line: its bytes and its cells.
struct Glyph {
  size_t begin, end;
  int cells;
  bool blank;
};

std::vector<Glyph> GlyphsOf(const std::string& line) {
  std::vector<Glyph> glyphs;
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  size_t i = 0, n = line.size();
  while (i < n) {
    Glyph g{i, i + 1, 1, p[i] == ' '};
    if (p[i] == 0x1B && i + 1 < n && p[i + 1] == '[') {
      size_t j = i + 2;
      while (j < n && !(p[j] >= 0x40 && p[j] <= 0x7E)) j++;
      g.end = j < n ? j + 1 : n;
      g.cells = 0;
    } else if (p[i] >= 0x80) {
      uint32_t codePoint = 0;
      size_t length = Utf8Sequence(p + i, &codePoint);
      if (length > 0 && i + length <= n) {
        g.end = i + length;
        g.cells = CellsOf(codePoint);
      }
    } else if (p[i] == '\t') {
      g.cells = 8;
    }
    glyphs.push_back(g);
    i = g.end;
  }
  return glyphs;
}

// Cells before a continued line's text: the line's indent and list marker.
int HangingIndent(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  if (line.compare(i, 2, "- ") == 0 || line.compare(i, 2, "* ") == 0) return static_cast<int>(i + 2);
  if (line.compare(i, 4, "\xe2\x80\xa2 ") == 0) return static_cast<int>(i + 2);  // "• "
  size_t digits = i;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') digits++;
  if (digits > i && digits + 1 < line.size() && (line[digits] == ')' || line[digits] == '.') &&
      line[digits + 1] == ' ')
    return static_cast<int>(digits + 2);
  return static_cast<int>(i);
}

void WrapLine(const std::string& line, int columns, std::string& out) {
  std::vector<Glyph> glyphs = GlyphsOf(line);
  int indent = HangingIndent(line);
  if (indent > columns / 2) indent = 0;
  size_t start = 0;  // first glyph of the row being built
  int lead = 0;      // cells of indent this row starts with
  bool first = true;
  while (start < glyphs.size()) {
    int cells = lead;
    size_t end = start, lastBlank = SIZE_MAX;
    bool text = false;  // an indent's blanks are no place to break
    while (end < glyphs.size() && cells + glyphs[end].cells <= columns) {
      if (glyphs[end].blank && text) lastBlank = end;
      text = text || !glyphs[end].blank;
      cells += glyphs[end].cells;
      end++;
    }
    size_t next = end;
    if (end < glyphs.size()) {
      if (glyphs[end].blank) {
        next = end;  // the break falls on a blank
      } else if (lastBlank != SIZE_MAX) {
        end = next = lastBlank;
      } else if (end == start) {
        end = next = start + 1;  // a character wider than the row
      }
      // East Asian text has no blanks: it breaks between any two letters.
    }
    if (!first) out.append(static_cast<size_t>(lead), ' ');
    out.append(line, glyphs[start].begin, glyphs[end - 1].end - glyphs[start].begin);
    if (end < glyphs.size() || next < glyphs.size()) {
      while (next < glyphs.size() && glyphs[next].blank) next++;
      if (next < glyphs.size()) out += '\n';
    }
    start = next;
    first = false;
    lead = indent;
  }
}

}  // namespace

std::string WrapToWidth(const std::string& text, int columns) {
  if (columns < 8) return text;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Trailing blanks of a prompt ("Folder [x]: ") stay where the answer goes.
    WrapLine(line, columns, out);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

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
