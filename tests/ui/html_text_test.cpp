#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/html_text.h"

namespace {

std::string Plain(const char* html, const char* on = nullptr, const char* off = nullptr,
                  const char* bullet = nullptr) {
  kav::PlainTextStyle style;
  style.boldOn = on;
  style.boldOff = off;
  if (bullet) style.bullet = bullet;
  kav::GrowArray<char> out;
  kav::HtmlToPlainText(html, style, out);
  EXPECT_EQ(out[out.Size() - 1], 0) << "terminated";
  return std::string(out.Data(), out.Size() - 1);
}

std::string ToHtml(const std::string& text) {
  std::vector<char> buffer(text.size() * 6 + 256);
  std::copy(text.begin(), text.end(), buffer.begin());
  kav::PlainTextToHtml(buffer.data());
  return buffer.data();
}

}  // namespace

TEST(HtmlText, IsHtmlNeedsAShortClosingTag) {
  EXPECT_TRUE(kav::IsHtml("a <b>x</b>"));
  EXPECT_TRUE(kav::IsHtml("</li>"));
  EXPECT_TRUE(kav::IsHtml("</aaaaaaaaaaaaaaaaa>"));    // 17 characters
  EXPECT_FALSE(kav::IsHtml("</aaaaaaaaaaaaaaaaaa>"));  // 18: too long
  EXPECT_FALSE(kav::IsHtml("plain <b> text"));
  EXPECT_FALSE(kav::IsHtml("</"));
}

TEST(HtmlText, PlainTextGetsStyleBreaksAndSpaces) {
  EXPECT_EQ(ToHtml("a\r\nb"),
            "<style>body{font-family:\"Arial\";font-size:12;}</style>a\r\nb");
  EXPECT_EQ(ToHtml("a\r\n\r\n\r\nb  c"),
            "<style>body{font-family:\"Arial\";font-size:12;}</style>a<br><br>b &nbsp;c");
}

TEST(HtmlText, HtmlBecomesPlainText) {
  EXPECT_EQ(Plain("<p>One</p>Two<br>three &amp; four  five"), "One\r\n\r\nTwo\r\nthree & four five");
  EXPECT_EQ(Plain("<style>b{x:1}</style>A\r\nB</i>"), "A B");
  EXPECT_EQ(Plain("x <b>bold</b> y</i>", "[", "]"), "x [bold] y");
  // Plain input keeps its lines, its spacing and every character.
  EXPECT_EQ(Plain("a\r\nb  c\n\n"), "a\r\nb  c");
  EXPECT_EQ(Plain("x<b unterminated"), "x<b unterminated");
}

// What a reader needs of the structure when no browser shows the text.
TEST(HtmlText, PlainTextKeepsTheStructure) {
  struct Case {
    const char* html;
    const char* plain;
  } cases[] = {
      // Headings on their own lines, bold; paragraphs apart; no blank ahead.
      {"\r\n  <h1>Setup</h1>\r\n<p>First\r\n   paragraph.</p><p>Second.</p>",
       "[Setup]\r\n\r\nFirst paragraph.\r\n\r\nSecond."},
      // List items one per line with a bullet, the list apart from the text.
      {"Intro<ul><li>one</li>\r\n<li> two </li><li>three</ul>After</i>",
       "Intro\r\n\r\n* one\r\n* two\r\n* three\r\n\r\nAfter"},
      // Table cells separated, rows on their lines; header cells bold.
      {"<table><tr><th>Name</th><th>Size</th></tr><tr><td>a.txt</td> <td>3</td></tr></table>",
       "[Name]\t[Size]\r\na.txt\t3"},
      // Links with their target, unless the text is the target.
      {"See <a href=\"https://example.org/help\">the help</a>, "
       "<a href='mailto:x@example.org'>x@example.org</a> or <a href=#top>top</a>.</p>",
       "See the help (https://example.org/help), x@example.org or top."},
      // Entities, and no blank at the start or the end of a line.
      {"&lt;tag&gt; &quot;q&quot; &#65;&#x42; &nbsp;x <br> y</i>", "<tag> \"q\" AB x\r\ny"},
      {"<div>a</div><div>b</div><script>var x = '<p>';</script>c</div>", "a\r\nb\r\nc"},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(c.html, "[", "]", "* "), c.plain) << c.html;
}

// The Windows pane writes ANSI text; the terminal writes UTF-8, shows the
// text's control characters as text, indents nested lists and keeps a mail
// link's target as written.
TEST(HtmlText, FrontEndsChooseCharsetListsAndLinks) {
  kav::PlainTextStyle ansi;
  kav::PlainTextStyle terminal;
  terminal.lineEnd = "\n";
  terminal.utf8 = true;
  terminal.listApart = false;
  terminal.mailtoShown = true;
  terminal.cellSeparator = " ";
  terminal.appendText = [](kav::GrowArray<char>& out, const char* text, size_t length, bool) {
    for (size_t i = 0; i < length; i++) {
      if (static_cast<unsigned char>(text[i]) < 0x20) {
        out.Append("^", 1);
        out.Push(static_cast<char>(text[i] + '@'));
      } else {
        out.Push(text[i]);
      }
    }
  };
  struct Case {
    const char* html;
    const char* ansi;
    const char* terminal;
  } cases[] = {
      // References beyond ASCII: UTF-8, or left out where no code page agrees.
      {"&copy; 2026 &#x4E2D;&euro; &#65;</p>", "2026 A", "\xc2\xa9 2026 \xe4\xb8\xad\xe2\x82\xac A"},
      // A reference this renderer does not know is text, as written.
      {"AT&T; &bogus; &</p>", "AT&T; &bogus; &", "AT&T; &bogus; &"},
      // A control character: left out of ANSI text, shown by the terminal.
      {"&#27;[2J \x01x</p>", "[2J \x01x", "^[[2J ^Ax"},
      // Nested lists are indented on both; the pane keeps a list apart.
      {"Intro<ul><li>a<ul><li>b<ol><li>c</ol></ul><li>d</ul>End",
       "Intro\r\n\r\n- a\r\n  - b\r\n    - c\r\n- d\r\n\r\nEnd",
       "Intro\n- a\n  - b\n    - c\n- d\n\nEnd"},
      // A definition list: terms and definitions on their own lines.
      {"<dl><dt>Term</dt><dd>What it means</dd></dl>", "Term\r\nWhat it means", "Term\nWhat it means"},
      {"<a href=\"mailto:a@example.org\">a@example.org</a></p>", "a@example.org",
       "a@example.org (mailto:a@example.org)"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "a\tb", "a b"},
  };
  for (const auto& c : cases) {
    kav::GrowArray<char> out;
    kav::HtmlToPlainText(c.html, ansi, out);
    EXPECT_STREQ(out.Data(), c.ansi) << c.html;
    kav::HtmlToPlainText(c.html, terminal, out);
    EXPECT_STREQ(out.Data(), c.terminal) << c.html;
  }
}
