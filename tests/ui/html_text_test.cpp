#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/html_text.h"

namespace {

std::string Plain(const char* html, const char* on = nullptr, const char* off = nullptr) {
  char* p = kav::HtmlToPlainText(html, on, off);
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
  EXPECT_EQ(Plain("<p>One</p>Two<br>three &amp; four  five"), "One\r\n\r\nTwo\r\nthree four five");
  EXPECT_EQ(Plain("<style>b{x:1}</style>A\r\nB</i>"), "A B");
  EXPECT_EQ(Plain("x <b>bold</b> y</i>", "[", "]"), "x [bold] y");
  // Plain input keeps its line breaks; only doubled blanks shrink.
  EXPECT_EQ(Plain("a\r\nb  c"), "a\r\nb c");
  EXPECT_EQ(Plain("x<b unterminated"), "x");
}
