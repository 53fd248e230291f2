// The text conversions of the text panes: deciding whether a text is HTML,
// dressing a plain text for the browser, and reducing HTML to plain text for
// panes that cannot show it (and for the terminal).
#pragma once
#include <cstddef>

#include "platform/grow_array.h"

namespace kav {

// True when the text holds a closing tag of up to 17 characters ("</...>").
bool IsHtml(const char* text);

// In place. buffer must hold 6 * strlen(text) + 256 bytes.
void PlainTextToHtml(char* buffer);

// How a front end wants HTML reduced to plain text.
struct PlainTextStyle {
  const char* lineEnd = "\r\n";
  const char* bullet = "- ";    // before a list item; nested items get two blanks per level
  const char* boldOn = nullptr;  // with boldOff: bold text, header cells and headings between them
  const char* boldOff = nullptr;
  const char* cellSeparator = "\t";  // between table cells
  bool utf8 = false;         // references beyond ASCII as UTF-8; else left out (ANSI output)
  bool listApart = true;     // a list stands apart from the text before it (an empty line)
  bool mailtoShown = false;  // a mail link shows its "mailto:" target as written
  // Writes a piece of the text's own characters (not the markers or breaks);
  // keepLines: line breaks and tabs are the text's own (a plain text). Null:
  // the characters as they are.
  void (*appendText)(GrowArray<char>& out, const char* text, size_t length, bool keepLines) = nullptr;
};

// The text with its structure in plain lines, in out (terminated; Size()
// counts the terminator). HTML (or a text with line-break tags, as the
// script's joined Text lines have): headings, paragraphs and lists start
// their own lines (paragraphs after an empty one), list items get the
// bullet, table cells the separator, links show their target unless the text
// says it, character references are decoded, and no line starts or ends
// with a blank. A plain text keeps its own lines and spacing. Neither has an
// empty line at either end.
void HtmlToPlainText(const char* text, const PlainTextStyle& style, GrowArray<char>& out);

}  // namespace kav
