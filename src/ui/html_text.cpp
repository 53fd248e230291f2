#include "ui/html_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kav {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive prefix test.
bool StartsWithNoCase(const char* s, const char* prefix) {
  for (; *prefix; s++, prefix++)
    if (Lower(*s) != *prefix) return false;
  return true;
}

const char kDefaultStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

}  // namespace

bool IsHtml(const char* text) {
  for (const char* p = text; (p = std::strstr(p, "</")) != nullptr; p++) {
    // The third to the twentieth character counted from the '<'.
    for (int i = 2; i < 20 && p[i]; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

void PlainTextToHtml(char* buffer) {
  size_t length = std::strlen(buffer);
  char* out = static_cast<char*>(std::malloc(6 * length + 256));
  if (out == nullptr) return;
  size_t n = 0;
  std::memcpy(out, kDefaultStyle, sizeof kDefaultStyle - 1);
  n = sizeof kDefaultStyle - 1;
  for (size_t i = 0; i < length;) {
    if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
      size_t k = 0;
      while (buffer[i + 2 * k] == '\r' && buffer[i + 2 * k + 1] == '\n') k++;
      if (k >= 2) {
        for (size_t j = 0; j + 1 < k; j++) {
          std::memcpy(out + n, "<br>", 4);
          n += 4;
        }
        i += 2 * k;
        continue;
      }
      out[n++] = '\r';
      out[n++] = '\n';
      i += 2;
      continue;
    }
    if (buffer[i] == ' ' && i > 0 && buffer[i - 1] == ' ') {
      std::memcpy(out + n, "&nbsp;", 6);
      n += 6;
      i++;
      continue;
    }
    out[n++] = buffer[i++];
  }
  out[n] = 0;
  std::memcpy(buffer, out, n + 1);
  std::free(out);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of the tag at p ("<name ...>" or "</name>"), lower-cased, in out
// (at most 15 characters); *closing tells which of the two it is.
void TagName(const char* p, char* out, bool* closing) {
  ++p;
  *closing = *p == '/';
  if (*closing) ++p;
  size_t n = 0;
  while (n < 15 && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
    out[n++] = Lower(*p++);
  out[n] = 0;
}

bool In(const char* name, const char* const* list) {
  for (; *list; ++list)
    if (std::strcmp(name, *list) == 0) return true;
  return false;
}

// The value of attribute `name` inside the tag from p to end (quoted or
// not), copied into out; empty when absent.
void Attribute(const char* p, const char* end, const char* name, char* out, size_t capacity) {
  out[0] = 0;
  size_t nameLength = std::strlen(name);
  // From after the '<': p - 1 never lies before the tag.
  for (++p; p < end; ++p) {
    if (!IsBlank(p[-1])) continue;
    if (!StartsWithNoCase(p, name) || p[nameLength] != '=') continue;
    const char* v = p + nameLength + 1;
    char quote = (*v == '"' || *v == '\'') ? *v++ : 0;
    size_t n = 0;
    while (v < end && (quote ? *v != quote : !IsBlank(*v)) && n + 1 < capacity) out[n++] = *v++;
    out[n] = 0;
    return;
  }
}

void AppendUtf8(GrowArray<char>& out, uint32_t value) {
  char bytes[4];
  size_t n;
  if (value < 0x80) {
    bytes[0] = static_cast<char>(value);
    n = 1;
  } else if (value < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (value >> 6));
    bytes[1] = static_cast<char>(0x80 | (value & 0x3F));
    n = 2;
  } else if (value < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (value >> 12));
    bytes[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (value & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (value >> 18));
    bytes[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (value & 0x3F));
    n = 4;
  }
  out.Append(bytes, n);
}

// The character reference at p ('&' ... ';'): its code point and length, or
// a length of 0 when p starts none this renderer knows.
size_t Reference(const char* p, uint32_t* value) {
  const char* semi = nullptr;
  for (int i = 1; i <= 10 && p[i]; i++)
    if (p[i] == ';') {
      semi = p + i;
      break;
    }
  if (semi == nullptr || semi == p + 1) return 0;
  *value = 0;
  if (p[1] == '#') {
    bool hex = p[2] == 'x' || p[2] == 'X';
    const char* q = p + (hex ? 3 : 2);
    if (q == semi) return 0;
    for (; q < semi; q++) {
      char c = Lower(*q);
      int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0 || *value > 0x10FFFF) return 0;
      *value = *value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (*value == 0 || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return 0;
  } else {
    static const struct {
      const char* name;
      uint32_t value;
    } kNamed[] = {{"amp", '&'},      {"lt", '<'},        {"gt", '>'},       {"quot", '"'},
                  {"apos", '\''},    {"nbsp", ' '},      {"copy", 0xA9},    {"reg", 0xAE},
                  {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
                  {"laquo", 0xAB},   {"raquo", 0xBB},    {"bull", 0x2022},  {"middot", 0xB7},
                  {"euro", 0x20AC},  {"deg", 0xB0}};
    size_t length = static_cast<size_t>(semi - p) - 1;
    for (const auto& e : kNamed)
      if (std::strlen(e.name) == length && std::memcmp(e.name, p + 1, length) == 0) *value = e.value;
    if (*value == 0) return 0;
  }
  return static_cast<size_t>(semi - p) + 1;
}

// Tags that make a text HTML even without a closing tag: the script joins
// its Text lines with "<br>".
bool HasLineTag(const char* text) {
  for (const char* p = text; (p = std::strchr(p, '<')) != nullptr; p++) {
    if ((Lower(p[1]) == 'b' && Lower(p[2]) == 'r') || (Lower(p[1]) == 'p' && p[2] == '>')) return true;
  }
  return false;
}

// Builds the rendered text with '\n' line ends: words joined by single
// blanks, blocks separated by at least the lines they need.
class Renderer {
 public:
  Renderer(const PlainTextStyle& style, GrowArray<char>& out) : style_(style), out_(out) {}

  void Text(const char* piece, size_t length) {
    for (size_t i = 0; i < length; i++) {
      if (IsBlank(piece[i])) {
        space_ = true;
        continue;
      }
      size_t end = i;
      while (end < length && !IsBlank(piece[end])) end++;
      Word(piece + i, end - i);
      i = end - 1;
    }
  }
  void Character(uint32_t value) {
    if (value == ' ') {  // a no-break space
      space_ = true;
      return;
    }
    GrowArray<char> bytes;
    AppendUtf8(bytes, value);
    Word(bytes.Data(), bytes.Size());
  }
  void Marker(const char* marker) {
    Separate();
    out_.Append(marker, std::strlen(marker));
  }
  // Text of the layout that no blank precedes: an indent, a bullet, a cell
  // separator.
  void Prefix(const char* text) {
    out_.Append(text, std::strlen(text));
    space_ = false;
    afterPrefix_ = true;
  }
  void Space() { space_ = true; }
  void LineBreak() {
    out_.Push('\n');
    space_ = afterPrefix_ = false;
  }
  // At least `lines` line ends before what follows (2: an empty line).
  void Block(int lines) {
    int written = 0;
    for (size_t i = out_.Size(); i > 0 && out_[i - 1] == '\n'; i--) written++;
    for (; written < lines; written++) out_.Push('\n');
    space_ = false;
  }
  bool AtLineStart() const { return out_.Empty() || out_[out_.Size() - 1] == '\n'; }
  size_t Position() const { return out_.Size(); }
  // The output since `from` (less the blank before it) is text.
  bool Holds(size_t from, const char* text) const {
    if (from < out_.Size() && out_[from] == ' ') from++;
    size_t length = std::strlen(text);
    return out_.Size() - from == length && std::memcmp(out_.Data() + from, text, length) == 0;
  }

 private:
  // A blank between words; none at a line's start or after a prefix.
  void Separate() {
    if (space_ && !AtLineStart() && !afterPrefix_) out_.Push(' ');
    space_ = afterPrefix_ = false;
  }
  void Word(const char* word, size_t length) {
    Separate();
    if (style_.appendText)
      style_.appendText(out_, word, length, false);
    else
      out_.Append(word, length);
  }

  const PlainTextStyle& style_;
  GrowArray<char>& out_;
  bool space_ = false;
  bool afterPrefix_ = false;
};

void RenderHtml(const char* text, const PlainTextStyle& style, GrowArray<char>& out) {
  Renderer r(style, out);
  const bool marking = style.boldOn && style.boldOff;
  static const char* const kParagraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "dl",
                                            "table", "blockquote", "pre", "hr", nullptr};
  static const char* const kLines[] = {"div", "tr", "dt", "dd", "center", nullptr};
  static const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6", nullptr};
  static const char* const kHidden[] = {"style", "script", "head", "title", nullptr};
  int listDepth = 0;
  char linkTarget[512] = {};
  size_t linkTextStart = 0;
  bool inLink = false;
  const char* p = text;
  while (*p) {
    if (*p == '&') {
      uint32_t value = 0;
      if (size_t used = Reference(p, &value)) {
        // ANSI output keeps what every code page shows alike.
        if (style.utf8 || (value >= 32 && value < 127)) r.Character(value);
        p += used;
        continue;
      }
    }
    if (*p != '<') {
      // Up to the next tag or reference; a '&' that starts none is text.
      const char* end = *p == '&' ? p + 1 : p;
      while (*end && *end != '<' && *end != '&') end++;
      r.Text(p, static_cast<size_t>(end - p));
      p = end;
      continue;
    }
    const char* close = std::strchr(p, '>');
    if (close == nullptr) {  // a lone '<' is text
      r.Text(p, 1);
      p++;
      continue;
    }
    char name[16];
    bool closing = false;
    TagName(p, name, &closing);
    const char* next = close + 1;
    if (!closing && In(name, kHidden)) {
      // Their content is no text for the reader: skip to the closing tag.
      char end[20] = "</";
      std::strcat(end, name);
      const char* q = next;
      while (*q && !StartsWithNoCase(q, end)) q++;
      const char* after = *q ? std::strchr(q, '>') : nullptr;
      p = after ? after + 1 : q;
      continue;
    }
    bool bold = marking && (std::strcmp(name, "b") == 0 || std::strcmp(name, "strong") == 0 ||
                            std::strcmp(name, "th") == 0 || In(name, kHeadings));
    // Bold ends before the break that may follow it, and starts after.
    if (bold && closing) r.Marker(style.boldOff);
    if (std::strcmp(name, "br") == 0) {
      r.LineBreak();
    } else if (In(name, kParagraphs)) {
      r.Block(2);
    } else if (std::strcmp(name, "ul") == 0 || std::strcmp(name, "ol") == 0) {
      if (closing) {
        if (listDepth > 0) listDepth--;
        r.Block(listDepth == 0 ? 2 : 1);
      } else {
        r.Block(listDepth == 0 && style.listApart ? 2 : 1);
        listDepth++;
      }
    } else if (std::strcmp(name, "li") == 0) {
      if (!closing) {
        r.Block(1);
        for (int i = 1; i < listDepth; i++) r.Prefix("  ");
        r.Prefix(style.bullet);
      }
    } else if (In(name, kLines)) {
      r.Block(1);
    } else if (!closing && (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0)) {
      if (!r.AtLineStart()) r.Prefix(style.cellSeparator);
    } else if (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) {
      r.Space();
    } else if (std::strcmp(name, "a") == 0) {
      if (!closing) {
        Attribute(p, close, "href", linkTarget, sizeof linkTarget);
        linkTextStart = r.Position();
        inLink = true;
      } else if (inLink) {
        inLink = false;
        // The target, unless the text already says it.
        const char* shown = linkTarget;
        if (!style.mailtoShown && StartsWithNoCase(shown, "mailto:")) shown += 7;
        if (shown[0] && linkTarget[0] != '#' && !r.Holds(linkTextStart, shown)) {
          GrowArray<char> target;
          target.Append(" (", 2);
          target.Append(shown, std::strlen(shown));
          target.Push(')');
          r.Text(target.Data(), target.Size());
        }
      }
    }
    if (bold && !closing) r.Marker(style.boldOn);
    p = next;
  }
}

}  // namespace

void HtmlToPlainText(const char* text, const PlainTextStyle& style, GrowArray<char>& out) {
  GrowArray<char> lines;
  if (IsHtml(text) || HasLineTag(text)) {
    RenderHtml(text, style, lines);
  } else {
    // A plain text keeps its own lines and spacing.
    GrowArray<char> own;
    for (const char* p = text; *p; p++)
      if (*p != '\r') own.Push(*p);
    if (style.appendText)
      style.appendText(lines, own.Data(), own.Size(), true);
    else
      lines.Append(own.Data(), own.Size());
  }
  // No blanks at a line's end, no empty lines at either end, the front
  // end's line ends.
  out.Clear();
  size_t lineEndLength = std::strlen(style.lineEnd);
  size_t pendingBreaks = 0;
  size_t lineStart = 0;
  for (size_t i = 0; i <= lines.Size(); i++) {
    if (i < lines.Size() && lines[i] != '\n') continue;
    size_t end = i;
    while (end > lineStart && (lines[end - 1] == ' ' || lines[end - 1] == '\t')) end--;
    if (end > lineStart) {
      if (!out.Empty())
        for (size_t k = 0; k < pendingBreaks; k++) out.Append(style.lineEnd, lineEndLength);
      pendingBreaks = 0;
      out.Append(lines.Data() + lineStart, end - lineStart);
    }
    pendingBreaks += i < lines.Size();
    lineStart = i + 1;
  }
  out.Push(0);
}

}  // namespace kav
