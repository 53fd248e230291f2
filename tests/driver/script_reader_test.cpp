/*
 * Tests the script readers on their own. ReadScriptLine splits one line into a name and an
 * expanded value. SplitScriptField takes comma-separated fields from a value. ReadScriptBlock
 * gathers a brace block into one allocated string, and UnescapeText resolves backslash escapes in
 * place. ReadScriptLine returns the position after the line it read, or null at the end, so a
 * caller loops by feeding each result back in, which is what ReadAll does. The last test feeds
 * pseudo-random text through all of them at several buffer sizes and checks that every result
 * stays inside its buffer.
 */
#include "driver/script_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_fixture.h"

namespace kav {
namespace {

// One ReadScriptLine result. cut is set when the line did not fit in the buffer and the rest comes
// as the next result.
struct Line {
  std::string name, value;
  bool cut, hasValue;
};

// Both buffers get the same capacity, as ReadScriptLine expects, and each result is copied out
// before the next call overwrites the buffers.
std::vector<Line> ReadAll(const char* text, size_t capacity = kScriptLineCapacity) {
  std::vector<Line> lines;
  std::vector<char> name(capacity), value(capacity);
  bool cut = false, hasValue = false;
  for (const char* p = text;
       (p = ReadScriptLine(p, name.data(), value.data(), capacity, &cut, &hasValue));)
    lines.push_back({name.data(), value.data(), cut, hasValue});
  return lines;
}

TEST(ScriptLine, LineEndsAndTheFirstEquals) {
  // Splits into 6 lines at "\n", "\r\n" and a lone "\r". The "\r\n\n" sequence leaves one empty
  // line with no value.
  auto lines = ReadAll("a=1\nb=2\r\nc=3\rd=x=y\r\n\nPath = C:\\App\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].name, "a");
  EXPECT_EQ(lines[0].value, "1");
  EXPECT_EQ(lines[1].value, "2");
  EXPECT_EQ(lines[2].name, "c");  // a lone CR ends a line
  EXPECT_EQ(lines[3].name, "d");
  EXPECT_EQ(lines[3].value, "x=y");  // later "=" are ordinary
  EXPECT_EQ(lines[4].name, "");
  EXPECT_FALSE(lines[4].hasValue);
  EXPECT_EQ(lines[5].name, "Path ");  // nothing is trimmed
  EXPECT_EQ(lines[5].value, " C:\\App");
}

TEST(ScriptLine, NoValueBufferKeepsEqualsAndSkipsExpansion) {
  char name[64];
  bool cut, hasValue;
  // Without a value buffer, the whole line including the "=" goes into name unexpanded. The
  // returned position lies just past the newline.
  const char* next = ReadScriptLine("a=%HOME%\nb", name, nullptr, sizeof name, &cut, &hasValue);
  EXPECT_STREQ(name, "a=%HOME%");
  EXPECT_FALSE(hasValue);
  EXPECT_STREQ(next, "b");
  EXPECT_EQ(ReadScriptLine("", name, nullptr, sizeof name, &cut, &hasValue), nullptr);
  EXPECT_EQ(ReadScriptLine(nullptr, name, nullptr, sizeof name, &cut, &hasValue), nullptr);
}

TEST(ScriptLine, LongLineIsCutAndContinues) {
  // Capacity 5 holds four characters plus the terminator. The ten letters therefore come back as 4
  // + 4 + 2, and only the last piece is not marked cut.
  auto lines = ReadAll("abcdefghij\nk", 5);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "abcd");
  EXPECT_TRUE(lines[0].cut);
  EXPECT_EQ(lines[1].name, "efgh");
  EXPECT_EQ(lines[2].name, "ij");
  EXPECT_FALSE(lines[2].cut);
  EXPECT_EQ(lines[3].name, "k");
}

TEST(ScriptLine, ValueIsExpanded) {
  test::SetEnv("sfxname", "/x/module.sfx");
  test::SetEnv("KAV_SET", "v");
  test::UnsetEnv("KAV_UNSET");
  // A set variable is replaced, an unset one is kept with its percent signs, and a lone "%" stays
  // as it is.
  auto lines = ReadAll("Setup=%sfxname% %KAV_UNSET% [%KAV_SET%] 100%\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value, "/x/module.sfx %KAV_UNSET% [v] 100%");
}

struct FieldCase {
  const char* value;
  std::vector<std::string> fields;
};

TEST(ScriptField, QuoteRules) {
  const FieldCase cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,  \tb", {"a", "b"}},
      {"\"a,b\",c", {"a,b", "c"}},        // quotes keep commas
      {"\"\",x", {"", "x"}},              // two quotes alone: empty
      {"\"\"", {""}},
      {"a\"\"b,c", {"a\"b", "c"}},        // a doubled quote is one quote
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"5\" disk,x", {"5\" disk", "x"}},  // a lone quote is ordinary
      {"a \"b\" c", {"a b c"}},
      {"a,", {"a", ""}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    char field[kScriptLineCapacity];
    const char* p = c.value;
    // Reads exactly as many fields as expected, then checks that one more call returns null with
    // an empty field, so no extra field is produced.
    for (size_t i = 0; i < c.fields.size(); ++i) {
      p = SplitScriptField(p, field, sizeof field);
      got.push_back(field);
    }
    EXPECT_EQ(got, c.fields) << c.value;
    EXPECT_EQ(SplitScriptField(p, field, sizeof field), nullptr) << c.value;
    EXPECT_STREQ(field, "") << c.value;
  }
}

std::string Block(const char* text) {
  // The block is heap memory that the caller releases with std::free.
  char* block = ReadScriptBlock(text);
  std::string result = block;
  std::free(block);
  return result;
}

TEST(ScriptBlock, BracesBlanksAndLineEnds) {
  // A "{" opens a block only before any text. A missing "}" reads on to the end of the text, a
  // lone "}" gives an empty block, and %HOME% is not expanded inside a block.
  EXPECT_EQ(Block("{\nHello  \r\nWorld\n}\nafter\n"), "Hello\r\nWorld\r\n");
  EXPECT_EQ(Block("{\n{\nA=1\n}"), "A=1\r\n");       // "=" is text here
  EXPECT_EQ(Block("x\n{\ny\n}"), "x\r\n{\r\ny\r\n");  // "{" only before any text
  EXPECT_EQ(Block("{\nno end\nlast"), "no end\r\nlast\r\n");
  EXPECT_EQ(Block("}"), "");
  EXPECT_EQ(Block("a %HOME% b\n}"), "a %HOME% b\r\n");
}

TEST(ScriptBlock, LimitAndCutLines) {
  std::string line(4000, 'x');
  std::string text;
  for (int i = 0; i < 20; ++i) text += line + "\n";
  std::string block = Block(text.c_str());
  // 16 lines of 4002 fit in 65531, the 17th does not.
  EXPECT_EQ(block.size(), 16u * 4002u);
  std::string longLine(5000, 'y');
  block = Block((longLine + "   \n").c_str());
  // A line longer than the reader's buffer is one line again in the block.
  EXPECT_EQ(block, longLine + "\r\n");
}

TEST(ScriptText, Unescape) {
  char text[] = "a\\nb\\\\c\\d\\";
  UnescapeText(text);
  // "\n" becomes a newline and "\\" one backslash, while "\d" and a trailing lone backslash are
  // kept unchanged.
  EXPECT_STREQ(text, "a\nb\\c\\d\\");
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

// Random scripts made of the characters the readers care about: every line,
// field and block must stay within its buffers (run under the sanitizers).
TEST(ScriptReaders, ArbitraryTextStaysInBounds) {
  // Uses only characters the readers treat specially, plus letters. sizeof alphabet - 1 leaves out
  // the terminator.
  const char alphabet[] = "ab=,\"{}\r\n %\\ ";
  uint32_t seed = 12345;
  // A fixed seed with this linear step makes every round repeat identically from run to run.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    size_t length = next() % 9000;
    for (size_t i = 0; i < length; ++i) text += alphabet[(next() >> 16) % (sizeof alphabet - 1)];
    // Capacity 5 forces many cut lines and fields, while the full capacity covers normal use.
    for (size_t capacity : {size_t{5}, size_t{64}, kScriptLineCapacity}) {
      std::vector<char> name(capacity), value(capacity), field(capacity);
      bool cut, hasValue;
      for (const char* p = text.c_str();
           (p = ReadScriptLine(p, name.data(), value.data(), capacity, &cut, &hasValue));) {
        ASSERT_LT(std::strlen(name.data()), capacity);
        ASSERT_LT(std::strlen(value.data()), capacity);
        for (const char* f = value.data(); f;) {
          f = SplitScriptField(f, field.data(), capacity);
          ASSERT_LT(std::strlen(field.data()), capacity);
        }
      }
    }
    char* block = ReadScriptBlock(text.c_str());
    ASSERT_NE(block, nullptr);
    // The block may exceed kScriptBlockLimit by at most the 2 bytes of a final CRLF.
    EXPECT_LE(std::strlen(block), kScriptBlockLimit + 2);
    std::free(block);
  }
}

}  // namespace
}  // namespace kav
