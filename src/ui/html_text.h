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

// A new heap text (free with std::free); null when memory is short. The
// structure survives: headings, paragraphs and lists start their own lines
// (paragraphs after an empty one), list items get the bullet, table cells
// are separated by tabs, links show their target, entities are decoded and
// no line starts or ends with a blank. When boldOn/boldOff are given, bold
// text and headings are wrapped in them (the terminal and the rich edit
// control show bold that way); otherwise only the text remains.
char* HtmlToPlainText(const char* text, const char* boldOn = nullptr,
                      const char* boldOff = nullptr, const char* bullet = nullptr);

}  // namespace kav
