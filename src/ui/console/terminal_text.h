// Text from outside the module (entry names, the script's title, texts and
// license) as a terminal may show it: every control character visible, so no
// name can move the cursor, rewrite a line or send the terminal a command;
// HTML reduced to what a terminal can render.
#pragma once
#include <string>

namespace kav::console {

// Control characters (below 0x20, 0x7F, and the C1 controls U+0080..U+009F
// or lone bytes 0x80..0x9F) become "\x1b"-style text. Line breaks and tabs
// stay when keepLines is set (the text is a page, not a line).
std::string VisibleText(const char* text, bool keepLines);

// A start text or license for the terminal. HTML (or text with line-break
// tags, as the script's joined Text lines have) becomes lines, paragraphs,
// "- item" lists, links as "text (url)", entities as characters, and bold
// between boldOn and boldOff when these are given. A plain text keeps its
// own line breaks. The result holds no control character but line breaks and
// the bold markers, and no blank line at either end.
std::string RenderForTerminal(const char* text, const char* boldOn, const char* boldOff);

// Text broken into lines of at most `columns` cells, between words where
// there are any: the terminal itself would break in the middle of a word.
// A continued line starts under the text of its first line (after its
// indent and a "- " or "1) " marker). East Asian wide letters take two
// cells, combining marks none; escape sequences (the bold markers) none.
std::string WrapToWidth(const std::string& text, int columns);

}  // namespace kav::console
