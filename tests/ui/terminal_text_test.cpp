// What the terminal shows of outside text: no control character reaches it
// raw, and HTML becomes lines a terminal can show.
#ifndef _WIN32
#include "ui/console/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kav::console::RenderForTerminal;
using kav::console::VisibleText;
using kav::console::WrapToWidth;

TEST(TerminalText, ControlCharactersAreShownNotObeyed) {
  struct Case {
    const char* in;
    bool keepLines;
    const char* out;
  } cases[] = {
      {"a\x1b[2Kb", false, "a\\x1b[2Kb"},
      {"line\rover\x7f", false, "line\\x0dover\\x7f"},
      {"two\nlines\tx", false, "two\\x0alines\\x09x"},
      {"two\nlines\tx", true, "two\nlines\tx"},
      {"c1 \xc2\x9b" "31m", false, "c1 \\u009b31m"},        // CSI as a UTF-8 character
      {"lone \x9b" "31m \xe9t\xe9", false, "lone \\x9b31m \xe9t\xe9"},  // 8-bit CSI, Latin-1 kept
      {"caf\xc3\xa9 \xe2\x82\xac", false, "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.in, c.keepLines), c.out) << c.in;
}

TEST(TerminalText, HtmlBecomesTerminalText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      // Text lines joined by the script keep their breaks.
      {"First paragraph<br>Second paragraph", "First paragraph\nSecond paragraph"},
      {"<p>One</p><p>Two</p>", "One\n\nTwo"},
      {"Intro<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul>After",
       "Intro\n- one\n- two\n  - deep\n\nAfter"},
      {"Tom &amp; Jerry &lt;3 &#65;&#x42; &copy; &bogus; &</p>", "Tom & Jerry <3 AB \xc2\xa9 &bogus; &"},
      {"See <a href=\"https://x.org/\">the site</a> or <a href='https://y.org'>https://y.org</a>.",
       "See the site (https://x.org/) or https://y.org."},
      {"<style>p{color:red}</style><b>Bold</b>   and\n\n spaced</p>", "Bold and spaced"},
      {"<p>\x1b]0;title\x07 name</p>", "\\x1b]0;title\\x07 name"},
      {"<p>&#27;[2J</p>", "\\x1b[2J"},
      // A plain text keeps its own lines, less carriage returns.
      {"plain\r\n\r\n  indented\r\n", "plain\n\n  indented"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderForTerminal(c.in, nullptr, nullptr), c.out) << c.in;
  EXPECT_EQ(RenderForTerminal("a <b>bold</b> word</p>", "[", "]"), "a [bold] word");
}

// A narrow terminal breaks lines in the middle of words; the module breaks
// them between words, continued lines under their item's text.
TEST(TerminalText, LinesBreakBetweenWordsAtTheWidth) {
  struct Case {
    const char* in;
    int columns;
    const char* out;
  } cases[] = {
      {"short line\n\nkept", 20, "short line\n\nkept"},
      {"This is a long paragraph of text", 12, "This is a\nlong\nparagraph of\ntext"},
      {"- one item that wraps", 12, "- one item\n  that wraps"},
      {"  12) numbered entry here", 14, "  12) numbered\n      entry\n      here"},
      {"abcdefghijklmnop xy", 8, "abcdefgh\nijklmnop\nxy"},               // no blank: cut
      {"Folder [/tmp/x]: ", 17, "Folder [/tmp/x]: "},                     // the answer's blank stays
      {"\xe6\x95\xb0\xe6\x8d\xae\xe6\xb5\x8b\xe8\xaf\x95\xe6\x96\x87", 8,  // five wide letters
       "\xe6\x95\xb0\xe6\x8d\xae\xe6\xb5\x8b\xe8\xaf\x95\n\xe6\x96\x87"},
      {"\xd0\x9c\xd0\xbe\xd0\xb9 \xd0\xbf\xd1\x80\xd0\xbe\xd0\xb4\xd1\x83\xd0\xba\xd1\x82", 9,  // "Мой продукт": 11 cells
       "\xd0\x9c\xd0\xbe\xd0\xb9\n\xd0\xbf\xd1\x80\xd0\xbe\xd0\xb4\xd1\x83\xd0\xba\xd1\x82"},
      {"\x1b[1mbold heading\x1b[0m", 12, "\x1b[1mbold heading\x1b[0m"},  // markers take no cells
  };
  for (const Case& c : cases) EXPECT_EQ(WrapToWidth(c.in, c.columns), c.out) << c.in;
}

}  // namespace
#endif
