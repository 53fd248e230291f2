#include "ui/console/terminal_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/posix/utf8.h"
#include "ui/html_text.h"

namespace kav::console {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (Lower(a[i]) != b[i]) return false;
  return true;
}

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

void AppendUtf8(std::string& out, uint32_t value) {
  char bytes[4];
  const char* end = posix::EncodeOne(value, bytes, bytes + sizeof bytes);
  if (end) out.append(bytes, static_cast<size_t>(end - bytes));
}

// The character reference at p ('&' ... ';'): its text and length, or 0.
size_t Entity(const char* p, std::string& text) {
  const char* semi = nullptr;
  for (int i = 1; i <= 10 && p[i]; i++)
    if (p[i] == ';') {
      semi = p + i;
      break;
    }
  if (semi == nullptr) return 0;
  std::string name(p + 1, semi);
  uint32_t value = 0;
  if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    for (size_t i = hex ? 2 : 1; i < name.size(); i++) {
      char c = Lower(name[i]);
      int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0 || value > 0x10FFFF) return 0;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  } else {
    static const struct {
      const char* name;
      uint32_t value;
    } kNamed[] = {{"amp", '&'},     {"lt", '<'},       {"gt", '>'},      {"quot", '"'},
                  {"apos", '\''},   {"nbsp", ' '},     {"copy", 0xA9},   {"reg", 0xAE},
                  {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                  {"laquo", 0xAB},  {"raquo", 0xBB},   {"bull", 0x2022}, {"middot", 0xB7},
                  {"euro", 0x20AC}, {"deg", 0xB0}};
    for (const auto& e : kNamed)
      if (name == e.name) value = e.value;
    if (value == 0) return 0;
  }
  text.clear();
  AppendUtf8(text, value);
  return static_cast<size_t>(semi - p) + 1;
}

// Tags that make a text HTML for the terminal even without a closing tag:
// the script joins its Text lines with "<br>".
bool HasLineTag(const char* text) {
  for (const char* p = text; (p = std::strchr(p, '<')) != nullptr; p++) {
    if ((Lower(p[1]) == 'b' && Lower(p[2]) == 'r') || (Lower(p[1]) == 'p' && p[2] == '>'))
      return true;
  }
  return false;
}

// Builds the rendered text: words joined by single blanks, line breaks
// written as asked, blocks separated by at least the lines they need.
class Renderer {
 public:
  void Text(const char* piece, size_t length) {
    for (size_t i = 0; i < length; i++) {
      char c = piece[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        space_ = true;
        continue;
      }
      if (space_ && !visible_.empty()) visible_ += ' ';
      else if (space_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      space_ = false;
      visible_ += c;
    }
  }
  void Marker(const char* marker) {
    FlushVisible();
    if (space_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
    space_ = false;
    out_ += marker;
  }
  void Space() { space_ = true; }
  void LineBreak() {
    FlushVisible();
    out_ += '\n';
    space_ = false;
  }
  // At least `lines` line ends before what follows (2: a blank line).
  void Block(int lines) {
    FlushVisible();
    int written = 0;
    for (size_t i = out_.size(); i > 0 && out_[i - 1] == '\n'; i--) written++;
    for (; written < lines; written++) out_ += '\n';
    space_ = false;
  }
  std::string Finish() {
    FlushVisible();
    return out_;
  }

 private:
  void FlushVisible() {
    if (visible_.empty()) return;
    out_ += VisibleText(visible_.c_str(), false);
    visible_.clear();
  }

  std::string out_, visible_;
  bool space_ = false;
};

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
  std::string out;
  if (!IsHtml(text) && !HasLineTag(text)) {
    // A plain text keeps its own lines.
    std::string lines;
    for (const char* p = text; *p; p++)
      if (*p != '\r') lines += *p;
    out = VisibleText(lines.c_str(), true);
  } else {
    Renderer r;
    bool bold = boldOn != nullptr && boldOff != nullptr;
    int listDepth = 0;
    std::string href, linkText;
    bool inLink = false;
    const char* p = text;
    while (*p) {
      if (*p == '&') {
        std::string entity;
        if (size_t used = Entity(p, entity)) {
          if (entity == " ") r.Space();
          else r.Text(entity.data(), entity.size());
          if (inLink) linkText += entity;
          p += used;
          continue;
        }
      }
      if (*p != '<') {
        // Up to the next tag or reference; a '&' that starts none is text.
        const char* end = *p == '&' ? p + 1 : p;
        while (*end && *end != '<' && *end != '&') end++;
        r.Text(p, static_cast<size_t>(end - p));
        if (inLink) linkText.append(p, end);
        p = end;
        continue;
      }
      const char* close = std::strchr(p, '>');
      if (close == nullptr) {  // a lone '<' is text
        r.Text(p, 1);
        p++;
        continue;
      }
      bool ending = p[1] == '/';
      const char* nameStart = p + (ending ? 2 : 1);
      const char* nameEnd = nameStart;
      while (nameEnd < close && *nameEnd != ' ' && *nameEnd != '/' && *nameEnd != '\t' &&
             *nameEnd != '\r' && *nameEnd != '\n')
        nameEnd++;
      std::string name(nameStart, nameEnd);
      const char* next = close + 1;
      bool heading = name.size() == 2 && Lower(name[0]) == 'h' && name[1] >= '1' && name[1] <= '6';
      if (EqualNoCase(name, "br")) {
        r.LineBreak();
      } else if (EqualNoCase(name, "p") || heading || EqualNoCase(name, "blockquote") ||
                 EqualNoCase(name, "hr") || EqualNoCase(name, "pre") || EqualNoCase(name, "table")) {
        r.Block(2);
        if (heading && bold) r.Marker(ending ? boldOff : boldOn);
      } else if (EqualNoCase(name, "ul") || EqualNoCase(name, "ol")) {
        listDepth += ending ? (listDepth > 0 ? -1 : 0) : 1;
        r.Block(listDepth == 0 ? 2 : 1);
      } else if (EqualNoCase(name, "li")) {
        if (!ending) {
          r.Block(1);
          std::string bullet;
          for (int i = 1; i < listDepth; i++) bullet += "  ";
          bullet += "- ";
          r.Marker(bullet.c_str());
        }
      } else if (EqualNoCase(name, "div") || EqualNoCase(name, "tr") || EqualNoCase(name, "center")) {
        r.Block(1);
      } else if (EqualNoCase(name, "td") || EqualNoCase(name, "th")) {
        r.Space();
      } else if (bold && (EqualNoCase(name, "b") || EqualNoCase(name, "strong"))) {
        r.Marker(ending ? boldOff : boldOn);
      } else if (EqualNoCase(name, "a")) {
        if (!ending) {
          href.clear();
          linkText.clear();
          inLink = true;
          // href="..." or href='...' anywhere in the tag.
          for (const char* a = nameEnd; a + 5 < close; a++) {
            if (Lower(a[0]) == 'h' && Lower(a[1]) == 'r' && Lower(a[2]) == 'e' &&
                Lower(a[3]) == 'f' && a[4] == '=') {
              const char* v = a + 5;
              char quote = *v == '"' || *v == '\'' ? *v++ : 0;
              const char* e = v;
              while (e < close && (quote ? *e != quote : *e != ' ')) e++;
              href.assign(v, e);
              break;
            }
          }
        } else if (inLink) {
          inLink = false;
          if (!href.empty() && href[0] != '#' && href != linkText) {
            std::string shown = " (" + href + ")";
            r.Text(shown.c_str(), shown.size());
          }
        }
      } else if (!ending && (EqualNoCase(name, "style") || EqualNoCase(name, "script") ||
                             EqualNoCase(name, "title") || EqualNoCase(name, "head"))) {
        // Their content is no text: skip to the closing tag.
        std::string end = "</" + name;
        const char* q = close + 1;
        for (; *q; q++) {
          bool match = true;
          for (size_t i = 0; i < end.size() && match; i++) match = q[i] && Lower(q[i]) == Lower(end[i]);
          if (match) break;
        }
        const char* after = *q ? std::strchr(q, '>') : nullptr;
        next = after ? after + 1 : q;
      }
      p = next;
    }
    out = r.Finish();
  }
  // No blank lines at either end, no blanks at a line's end.
  std::string trimmed;
  size_t lineStart = 0;
  for (size_t i = 0; i <= out.size(); i++) {
    if (i < out.size() && out[i] != '\n') continue;
    size_t end = i;
    while (end > lineStart && out[end - 1] == ' ') end--;
    trimmed.append(out, lineStart, end - lineStart);
    if (i < out.size()) trimmed += '\n';
    lineStart = i + 1;
  }
  size_t first = trimmed.find_first_not_of('\n');
  if (first == std::string::npos) return std::string();
  size_t last = trimmed.find_last_not_of('\n');
  return trimmed.substr(first, last - first + 1);
}

}  // namespace kav::console
