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

char* HtmlToPlainText(const char* text, const char* boldOn, const char* boldOff) {
  const bool html = IsHtml(text);
  size_t length = std::strlen(text);
  size_t markerRoom = 0;
  if (boldOn && boldOff) {
    // Every '<' could open a bold tag; reserve for the longer marker.
    size_t tags = 0;
    for (const char* p = text; *p; p++) tags += *p == '<';
    size_t marker = std::strlen(boldOn) > std::strlen(boldOff) ? std::strlen(boldOn)
                                                               : std::strlen(boldOff);
    markerRoom = tags * marker;
  }
  char* out = static_cast<char*>(std::malloc(length + markerRoom + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  auto append = [&](const char* s) {
    size_t l = std::strlen(s);
    std::memcpy(out + n, s, l);
    n += l;
  };
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (StartsWithNoCase(p, "</p>")) {
        append("\r\n\r\n");
      } else if (StartsWithNoCase(p, "<br>")) {
        append("\r\n");
      } else if (boldOn && boldOff &&
                 (StartsWithNoCase(p, "<b>") || StartsWithNoCase(p, "<strong>"))) {
        append(boldOn);
      } else if (boldOn && boldOff &&
                 (StartsWithNoCase(p, "</b>") || StartsWithNoCase(p, "</strong>"))) {
        append(boldOff);
      }
      if (StartsWithNoCase(p, "<style>")) {
        const char* end = p;
        while (*end && !StartsWithNoCase(end, "</style>")) end++;
        p = *end ? end + 8 : end;
      } else {
        while (*p && *p != '>') p++;
        if (*p) p++;
      }
      continue;
    }
    char c = *p;
    if (html && (c == '\r' || c == '\n')) {
      if (n > 0 && out[n - 1] != ' ') out[n++] = ' ';
      p++;
      continue;
    }
    if (html && c == '&') {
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
  out[n] = 0;
  return out;
}

}  // namespace kav
