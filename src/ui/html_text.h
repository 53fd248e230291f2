// The text conversions of the text panes: deciding whether a text is HTML,
// dressing a plain text for the browser, and reducing HTML to plain text for
// panes that cannot show it (and for the terminal).
#pragma once
#include <cstddef>

namespace kav {

// True when the text holds a closing tag of up to 17 characters ("</...>").
bool IsHtml(const char* text);

// In place. buffer must hold 6 * strlen(text) + 256 bytes.
void PlainTextToHtml(char* buffer);

// A new heap text (free with std::free) of at most the input's length plus
// what the bold markers add; null when memory is short. When boldOn/boldOff
// are given, <b> and <strong> emit boldOn and their closing tags boldOff
// (the terminal shows bold that way); otherwise tags are simply dropped.
char* HtmlToPlainText(const char* text, const char* boldOn = nullptr,
                      const char* boldOff = nullptr);

}  // namespace kav
