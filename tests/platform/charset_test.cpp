/*
 * Tests for the character-set helpers: UTF-8 decoding into UTF-16 under a capacity limit, packing
 * wide text as little-endian bytes, conversion between wide text and the ANSI and OEM code pages,
 * and scanning narrow strings one whole character at a time. Several helpers read the global
 * lead-byte table g_leadBytes. The fixture at the end swaps in a double-byte layout and restores
 * the saved table afterwards, so the other tests see the table built for the process's own code
 * page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/charset.h"

namespace kav {
namespace {

// One decode case; capacity counts char16_t units including the terminator, so "abcdef" with
// capacity 4 yields "abc" plus the zero.
struct Utf8Case {
  const char* name;
  const char* input;
  std::u16string expected;
  size_t capacity;
};

TEST(Charset, DecodeUtf8) {
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc", 16},
      {"two and three bytes", "\xC3\xA9\xE4\xB8\xAD", u"\u00e9\u4e2d", 16},
      {"astral becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", 16},
      {"truncated sequence ends the output", "ab\xE4\xB8", u"ab", 16},
      {"missing continuation ends the output", "a\xC3(b", u"a", 16},
      {"stray continuation byte ends the output", "a\x80z", u"a", 16},
      {"invalid lead byte ends the output", "a\xF8\x88\x80\x80\x80", u"a", 16},
      {"above U+10FFFF ends the output", "a\xF4\x90\x80\x80", u"a", 16},
      {"no room for a pair", "ab\xF0\x9F\x98\x80", u"ab", 4},
      {"room limits units", "abcdef", u"abc", 4},
      {"overlong forms are not rejected", "\xC0\xAF", u"/", 4},
      {"empty", "", u"", 1},
  };
  for (const auto& c : cases) {
    char16_t out[20];
    // The sentinel holds no zero, so std::u16string(out) only stops if DecodeUtf8 wrote its own
    // terminator, and a write at out[capacity] shows up below.
    std::fill(std::begin(out), std::end(out), char16_t{0x7777});
    DecodeUtf8(c.input, out, c.capacity);
    EXPECT_EQ(std::u16string(out), c.expected) << c.name;
    // Every capacity in the table is at most 16, so out[capacity] lies inside the 20-unit buffer.
    EXPECT_EQ(out[c.capacity], 0x7777) << c.name << ": wrote past the capacity";
  }
}

TEST(Charset, LittleEndianWideBytes) {
  const char16_t wide[] = u"A\u4e2d";
  uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The count is in wide units and the copy stops after the zero unit: 'A', U+4E2D and the zero
  // take 6 bytes, so the last two 0xEE bytes stay untouched.
  WideToLeBytes(wide, bytes, 4);
  const uint8_t expected[] = {0x41, 0x00, 0x2D, 0x4E, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(0, memcmp(bytes, expected, sizeof expected));
  char16_t back[4] = {1, 1, 1, 1};
  LeBytesToWide(bytes, back, 4);
  EXPECT_EQ(std::u16string(back), u"A\u4e2d");
  EXPECT_EQ(back[3], 1) << "stops after the zero unit";
}

TEST(Charset, WideAnsiRoundTrip) {
  // Characters beyond Latin-1 survive only where the ANSI code page is UTF-8.
  const char16_t* wide =
      g_leadBytes.utf8 ? u"dir\\\u00e9\u4e2d\xD83D\xDE00.txt" : u"dir\\\u00e9t\u00e9.txt";
  char narrow[64];
  ASSERT_TRUE(WideToAnsi(wide, narrow, sizeof narrow));
  char16_t back[64];
  ASSERT_TRUE(AnsiToWide(narrow, back, 64));
  EXPECT_EQ(std::u16string(back), std::u16string(wide));
  // A capacity of 2 fits "x" and its terminator exactly.
  EXPECT_TRUE(AnsiToWide("x", back, 2));
  char tiny[4];
  // "dir\\name" needs 9 bytes with its terminator, more than the 4 given, so the conversion
  // reports failure.
  EXPECT_FALSE(WideToAnsi(u"dir\\name", tiny, sizeof tiny));
  char16_t tinyWide[3];
  // "abcd" needs 5 units with the terminator but only 3 are given.
  EXPECT_FALSE(AnsiToWide("abcd", tinyWide, 3));
}

TEST(Charset, CharacterSteppingFindsOnlyWholeCharacters) {
  // The table is rebuilt from the process's code page; the string is plain ASCII, so every
  // character is one byte whatever that code page is.
  BuildLeadByteTable();
  const char* s = "a\\b\\c";
  EXPECT_EQ(FindCharDbcs(s, '\\'), s + 1);
  EXPECT_EQ(FindLastCharDbcs(s, '\\'), s + 3);
  EXPECT_EQ(FindCharDbcs(s, 'z'), nullptr);
  // LastCharOf returns the start of the final character, here 'c' at offset 4; on an empty string
  // it returns the string itself.
  EXPECT_EQ(LastCharOf(s), s + 4);
  EXPECT_EQ(LastCharOf(""), static_cast<const char*>(""));
}

TEST(Charset, OemCodePageRoundTrip) {
  // Stored entry names come in the OEM code page.
  char name[64] = "caf\x82-\x94l-x.txt";
  char original[64];
  strcpy(original, name);
  // The OEM name goes to ANSI, must convert to wide text, and must come back byte for byte through
  // AnsiToOemInPlace.
  OemToAnsiInPlace(name, sizeof name);
  char16_t wide[64];
  ASSERT_TRUE(AnsiToWide(name, wide, 64));
  AnsiToOemInPlace(name);
  EXPECT_STREQ(name, original);
  EXPECT_EQ(UpperOemChar('a'), 'A');
  EXPECT_EQ(UpperOemChar('1'), '1');
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// A double-byte code page whose trail bytes include the backslash (0x5C), as
// in the East Asian code pages: a separator inside a character is no separator.
class DoubleByteCodePage : public testing::Test {
 protected:
  // Starts from an empty table and marks 0x81 to 0x9F as lead bytes, so each of them plus the
  // following byte forms one character.
  void SetUp() override {
    saved_ = g_leadBytes;
    g_leadBytes = LeadByteTable{};
    for (int b = 0x81; b <= 0x9F; ++b) g_leadBytes.lead[b] = true;
    g_leadBytes.multiByte = true;
  }
  // Restores the table saved in SetUp so that later tests see the real code page again.
  void TearDown() override { g_leadBytes = saved_; }

 private:
  LeadByteTable saved_;
};

TEST_F(DoubleByteCodePage, TrailBytesAreNotSeparators) {
  const char* name = "dir\\\x95\\x.txt";  // "dir\" + a character ending in 0x5C + "x.txt"
  // Byte 4 is the lead 0x95 and byte 5 its backslash trail, so both searches stop only at the
  // backslash at offset 3.
  EXPECT_EQ(FindCharDbcs(name, '\\'), name + 3);
  EXPECT_EQ(FindLastCharDbcs(name, '\\'), name + 3);
  // From a lead byte NextChar steps over both bytes of the character.
  EXPECT_EQ(NextChar(name + 4), name + 6);
  // The final backslash is the trail of the character that starts at offset 1, so LastCharOf
  // returns offset 1 rather than 2.
  EXPECT_EQ(LastCharOf("a\x95\\"), static_cast<const char*>("a\x95\\") + 1);
  const char* lone = "a\x95";  // a lead byte just before the end counts as one byte
  EXPECT_EQ(NextChar(lone + 1), lone + 2);
}

}  // namespace
}  // namespace kav
