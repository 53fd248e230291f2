// Names, comments and times as stored.
#include <gtest/gtest.h>

#include "block_layout.h"
#include "dos_time.h"
#include "name_encoding.h"

using namespace kavpack;

TEST(EntryNames, AsciiPlainOtherwiseUtf8) {
  StoredName plain = EncodeEntryName("docs/readme.txt");
  EXPECT_EQ(std::string(plain.bytes.begin(), plain.bytes.end()), "docs\\readme.txt");
  EXPECT_FALSE(plain.unicode);

  StoredName wide = EncodeEntryName("d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC.txt");
  EXPECT_TRUE(wide.unicode);
  EXPECT_EQ(std::string(wide.bytes.begin(), wide.bytes.end()), "d\xC3\xA9j\xC3\xA0\\\xE6\x97\xA5\xE6\x9C\xAC.txt");
  for (uint8_t b : wide.bytes) EXPECT_NE(b, 0);

  // A byte that is not UTF-8 (an old Latin-1 name) becomes its character.
  StoredName latin = EncodeEntryName("caf\xE9");
  EXPECT_EQ(std::string(latin.bytes.begin(), latin.bytes.end()), "caf\xC3\xA9");

  EXPECT_THROW(EncodeEntryName(std::string(1024, 'a')), std::runtime_error);
  EXPECT_NO_THROW(EncodeEntryName(std::string(1023, 'a')));
}

// Names in messages and listings reach a terminal: nothing in them may act
// on it or split the line, and everything readable stays as it is.
TEST(EntryNames, PrintableEscapesWhatATerminalWouldObey) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"new\nline", "new\\x0aline"},
      {"esc\x1b[2Jx", "esc\\x1b[2Jx"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B" "2J", "csi\\xc2\\x9b2J"},      // C1 control in valid UTF-8
      {"caf\xE9", "caf\\xe9"},                        // not UTF-8
      {"cut\xE6\x97", "cut\\xe6\\x97"},             // sequence cut short
      {"d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5", "d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

TEST(Comment, FormsByContent) {
  auto enc = [](const std::string& s) { return EncodeComment(Bytes(s.begin(), s.end())); };
  CommentForm ascii = enc("Title=Demo\r\n");
  EXPECT_FALSE(ascii.utf16);
  EXPECT_EQ(std::string(ascii.data.begin(), ascii.data.end()), "Title=Demo\r\n");

  CommentForm bom = enc("\xEF\xBB\xBFPath=x");
  EXPECT_FALSE(bom.utf16);
  EXPECT_EQ(std::string(bom.data.begin(), bom.data.end()), "Path=x");

  CommentForm greek = enc("T=\xCE\xB1");  // alpha
  EXPECT_TRUE(greek.utf16);
  EXPECT_EQ(greek.data, (Bytes{'T', 0, '=', 0, 0xB1, 0x03}));

  CommentForm legacy = enc("caf\xE9");  // not UTF-8: already in the target code page
  EXPECT_FALSE(legacy.utf16);
  EXPECT_EQ(legacy.data.size(), 4u);

  CommentForm utf16 = EncodeComment(Bytes{0xFF, 0xFE, 'A', 0, 'B', 0});
  EXPECT_TRUE(utf16.utf16);
  EXPECT_EQ(utf16.data, (Bytes{'A', 0, 'B', 0}));
}

TEST(Times, DosAndExtended) {
  // 2020-01-02 03:04:05 UTC
  FileStamp t{1577934245, 123456700};
  uint32_t dos = DosTimeOf(t, true);
  EXPECT_EQ(dos >> 25, 40u);
  EXPECT_EQ((dos >> 21) & 15, 1u);
  EXPECT_EQ((dos >> 16) & 31, 2u);
  EXPECT_EQ((dos >> 11) & 31, 3u);
  EXPECT_EQ((dos >> 5) & 63, 4u);
  EXPECT_EQ(dos & 31, 2u);  // 4 seconds, the odd one goes to the extended record
  // Flags 0x8 (present) | 0x4 (odd second) | 3 bytes; 1,234,567 ticks LSB first.
  EXPECT_EQ(ModificationTimeRecord(t, true), (Bytes{0x00, 0xF0, 0x87, 0xD6, 0x12}));
  EXPECT_EQ(ModificationTimeRecord(FileStamp{1577934244, 0}, true), (Bytes{0x00, 0x80}));
  // Before 1980: clamped to 1980-01-01 00:00:00, nothing extra.
  EXPECT_EQ(DosTimeOf(FileStamp{0, 0}, true), (1u << 21) | (1u << 16));
  EXPECT_EQ(ModificationTimeRecord(FileStamp{0, 500}, true), (Bytes{0x00, 0x80}));
}

TEST(Headers, SizesAndFlags) {
  EntryFields f;
  f.storedName = {'a'};
  f.packedSize = 5;
  f.unpackedSize = 5;
  Bytes small = BuildEntryHeader(f);
  EXPECT_EQ(small.size(), 33u);
  EXPECT_EQ(small[3] | (small[4] << 8), 0x8000);

  f.unpackedSize = 0xFFFFFFFFull;  // would read as "size unknown" without the high half
  Bytes edge = BuildEntryHeader(f);
  EXPECT_EQ(edge.size(), 41u);
  EXPECT_TRUE(edge[4] & 0x01);

  f.packedSize = 0x123456789ull;
  f.unpackedSize = 0x223456789ull;
  Bytes large = BuildEntryHeader(f);
  ASSERT_EQ(large.size(), 41u);
  EXPECT_EQ(large[7], 0x89);
  EXPECT_EQ(large[32], 0x01);  // packedSizeHigh
  EXPECT_EQ(large[36], 0x02);  // unpackedSizeHigh

  Bytes main = BuildMainHeader(0x0080, 36);
  EXPECT_EQ(main.size(), 14u);
  EXPECT_EQ(main[3] | (main[4] << 8), 0x0280);
  EXPECT_EQ(main[13], 36);
  EXPECT_EQ(BuildMainHeader(0, 0).size(), 13u);
}
