#include "ui/html_text.h"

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

// The value of attribute `name` inside the tag from p to its '>' (quoted or
// not), copied into out; empty when absent.
void Attribute(const char* p, const char* name, char* out, size_t capacity) {
  out[0] = 0;
  size_t nameLength = std::strlen(name);
  // From after the '<': p - 1 never lies before the tag.
  for (++p; *p && *p != '>'; ++p) {
    if (!(p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\r' || p[-1] == '\n')) continue;
    if (!StartsWithNoCase(p, name) || p[nameLength] != '=') continue;
    const char* v = p + nameLength + 1;
    char quote = (*v == '"' || *v == '\'') ? *v++ : 0;
    size_t n = 0;
    while (*v && *v != '>' && (quote ? *v != quote : (*v != ' ' && *v != '\t')) && n + 1 < capacity)
      out[n++] = *v++;
    out[n] = 0;
    return;
  }
}

}  // namespace

char* HtmlToPlainText(const char* text, const char* boldOn, const char* boldOff,
                      const char* bullet) {
  const bool html = IsHtml(text);
  if (!bullet) bullet = "- ";
  const bool marking = boldOn && boldOff;
  size_t length = std::strlen(text);
  size_t tags = 0;
  for (const char* p = text; *p; p++) tags += *p == '<';
  // A tag may become a paragraph break, a bullet or a bold marker; a link
  // repeats its target, which is part of the input.
  size_t perTag = 8 + std::strlen(bullet);
  if (marking) perTag += std::strlen(boldOn) + std::strlen(boldOff);
  char* out = static_cast<char*>(std::malloc(2 * length + tags * perTag + 16));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  auto append = [&](const char* s) {
    size_t l = std::strlen(s);
    std::memcpy(out + n, s, l);
    n += l;
  };
  // Blanks never end a line nor start one.
  auto trimBlanks = [&]() {
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t')) --n;
  };
  auto atLineStart = [&]() { return n == 0 || out[n - 1] == '\n'; };
  auto lineBreak = [&]() {
    trimBlanks();
    if (n > 0) append("\r\n");
  };
  // A paragraph break: one empty line, never at the start, never two.
  auto paragraphBreak = [&]() {
    trimBlanks();
    if (n == 0) return;
    if (!atLineStart()) append("\r\n");
    if (n >= 4 && std::memcmp(out + n - 4, "\r\n\r\n", 4) == 0) return;
    append("\r\n");
  };
  static const char* const kParagraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol",
                                            "dl", "table", "blockquote", "pre", "hr", nullptr};
  static const char* const kLines[] = {"br", "div", "tr", "li", "dt", "dd", "center", nullptr};
  static const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6", nullptr};
  static const char* const kHidden[] = {"style", "script", "head", "title", nullptr};
  char linkTarget[512] = {};
  size_t linkTextStart = 0;

  const char* p = text;
  while (*p) {
    if (*p == '<') {
      char name[16];
      bool closing = false;
      TagName(p, name, &closing);
      if (!closing && In(name, kHidden)) {
        // Their content is no text for the reader.
        char end[20] = "</";
        std::strcat(end, name);
        const char* q = p + 1;
        while (*q && !StartsWithNoCase(q, end)) q++;
        p = q;
        while (*p && *p != '>') p++;
        if (*p) p++;
        continue;
      }
      bool bold = std::strcmp(name, "b") == 0 || std::strcmp(name, "strong") == 0 ||
                  std::strcmp(name, "th") == 0 || In(name, kHeadings);
      // Bold ends before the break that may follow it, and starts after.
      if (marking && bold && closing) append(boldOff);
      if (In(name, kParagraphs)) {
        paragraphBreak();
      } else if (std::strcmp(name, "br") == 0) {
        lineBreak();
      } else if (In(name, kLines) && !atLineStart()) {
        lineBreak();
      }
      if (!closing && std::strcmp(name, "li") == 0) append(bullet);
      if (!closing && (std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) &&
          !atLineStart()) {
        trimBlanks();
        append("\t");
      }
      if (marking && bold && !closing) append(boldOn);
      if (std::strcmp(name, "a") == 0) {
        if (!closing) {
          Attribute(p, "href", linkTarget, sizeof linkTarget);
          linkTextStart = n;
        } else if (linkTarget[0] && linkTarget[0] != '#') {
          // The target, unless the text already says it.
          const char* shown = linkTarget;
          if (StartsWithNoCase(shown, "mailto:")) shown += 7;
          size_t textLength = n - linkTextStart;
          if (!(textLength == std::strlen(shown) &&
                std::memcmp(out + linkTextStart, shown, textLength) == 0)) {
            append(" (");
            append(shown);
            append(")");
          }
          linkTarget[0] = 0;
        }
      }
      while (*p && *p != '>') p++;
      if (*p) p++;
      continue;
    }
    char c = *p;
    if (html && (c == '\r' || c == '\n' || c == '\t' || c == ' ')) {
      if (!atLineStart() && out[n - 1] != ' ' && out[n - 1] != '\t') out[n++] = ' ';
      p++;
      continue;
    }
    if (html && c == '&') {
      static const struct {
        const char* name;
        char value;
      } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'},   {"&gt;", '>'},
                       {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", ' '}};
      bool known = false;
      for (const auto& e : kEntities) {
        if (StartsWithNoCase(p, e.name)) {
          if (e.value != ' ' || (!atLineStart() && out[n - 1] != ' ')) out[n++] = e.value;
          p += std::strlen(e.name);
          known = true;
          break;
        }
      }
      if (known) continue;
      if (p[1] == '#') {
        // Numeric references: ASCII as itself; others are left out.
        unsigned value = 0;
        const char* q = p + 2;
        bool hex = *q == 'x' || *q == 'X';
        if (hex) q++;
        int digits = 0;
        for (; digits < 8; ++q, ++digits) {
          char d = Lower(*q);
          if (d >= '0' && d <= '9') value = value * (hex ? 16 : 10) + (d - '0');
          else if (hex && d >= 'a' && d <= 'f') value = value * 16 + (d - 'a' + 10);
          else break;
        }
        if (digits > 0 && *q == ';') {
          if (value >= 32 && value < 127) out[n++] = static_cast<char>(value);
          p = q + 1;
          continue;
        }
      }
      const char* semi = nullptr;
      for (int i = 1; i <= 19 && p[i]; i++)
        if (p[i] == ';') {
          semi = p + i;
          break;
        }
      if (semi) {
        p = semi + 1;
        continue;
      }
    }
    if (c == ' ' && n > 0 && out[n - 1] == ' ') {
      p++;
      continue;
    }
    out[n++] = c;
    p++;
  }
  trimBlanks();
  while (n >= 2 && out[n - 2] == '\r' && out[n - 1] == '\n') n -= 2;
  out[n] = 0;
  return out;
}

}  // namespace kav
