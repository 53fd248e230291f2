#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/html_text.h"

namespace {

std::string Plain(const char* html, const char* on = nullptr, const char* off = nullptr,
                  const char* bullet = nullptr) {
  char* p = kav::HtmlToPlainText(html, on, off, bullet);
  std::string s = p ? p : "<null>";
  std::free(p);
  return s;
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
  // Plain input keeps its line breaks; only doubled blanks shrink.
  EXPECT_EQ(Plain("a\r\nb  c"), "a\r\nb c");
  EXPECT_EQ(Plain("x<b unterminated"), "x");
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
