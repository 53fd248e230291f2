/*
 * Checks the path helpers on hostile, generated and ordinary names, then the lookup and folder
 * helpers against a real scratch folder. MakeSafeRelative is compared with one table of expected
 * results across its three calling forms and its wide overload. ExpectStaysInside checks
 * containment independently of that table. The DoubleBytePaths fixture swaps in its own global
 * lead-byte table for each of its tests and puts the saved one back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "platform/charset.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "test_support.h"

namespace kav {
namespace {

// Splits at both separator kinds.
std::vector<std::string> Components(const std::string& s) {
  // Empty parts are kept: a leading separator gives an empty first part, a doubled separator gives
  // an empty middle part, and the empty string gives one empty part. The depth count below skips
  // all of them.
  std::vector<std::string> parts;
  std::string current;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(current);
  return parts;
}

// What every safe name must satisfy, whatever the input: relative, no drive
// or UNC prefix, and resolving it component by component never climbs above
// the destination (a trailing "name\.." is the destination itself).
void ExpectStaysInside(const std::string& safe, const std::string& input) {
  SCOPED_TRACE("input: " + input + " -> " + safe);
  if (safe.empty()) return;
  EXPECT_FALSE(safe[0] == '\\' || safe[0] == '/');
  EXPECT_FALSE(safe.size() >= 2 && safe[1] == ':');
  // Each real component goes one level down and each ".." goes one up, and the depth must never
  // fall below zero. For "x\\.." it goes 1 then 0 and passes, while "a\\..\\..\\b" reaches -1 and
  // fails.
  int depth = 0;
  for (const auto& part : Components(safe)) {
    if (part == "..") {
      --depth;
      EXPECT_GE(depth, 0);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
}

struct SafeCase {
  const char* input;
  const char* expected;
};

// Drive, UNC and device prefixes are dropped, and parent references that would climb out are
// removed with what they cancel, so "a/../b" gives "b". A trailing "x\\.." stays as it is, and for
// "a:b:c" only the text after the last colon survives.
const SafeCase kHostileNames[] = {
    {"C:\\dir\\file", "dir\\file"},
    {"\\\\server\\share\\dir\\f", "dir\\f"},
    {"..\\..\\a\\b", "a\\b"},
    {"a\\..\\..\\b", "b"},
    {"./x", "x"},
    {"...", "..."},
    {"..", ""},
    {"../../etc/passwd", "etc/passwd"},
    {"/etc/passwd", "etc/passwd"},
    {"//etc//passwd", "etc//passwd"},
    {"a/../b", "b"},
    {"a\\../b", "b"},
    {"a/..\\b", "b"},
    {"..\\../..\\x", "x"},
    {"C:..\\x", "x"},
    {"C:../../x", "x"},
    {"C:", ""},
    {"C:\\", ""},
    {"C:\\..", ""},
    {"\\\\server", "server"},
    {"\\\\server\\share", "server\\share"},
    {"\\\\?\\C:\\x", "x"},
    {"\\\\.\\C:\\x", "x"},
    {"//server/share/x", "server/share/x"},
    {"\\..\\..\\x", "x"},
    {"\\.\\x", "x"},
    {".\\.\\x", "x"},
    {"x\\..", "x\\.."},
    {"a\\b\\..\\..\\..", ""},
    {"..\\..", ""},
    {"...\\x", "x"},
    {"...name", "...name"},
    {".name", ".name"},
    {"dir\\...\\x", "dir\\...\\x"},
    {"a:b:c", "c"},
    {"\\\\\\\\x", "x"},
    {"C:C:\\..\\y", "y"},
    {"normal\\name.txt", "normal\\name.txt"},
    {"", ""},
};

TEST(Paths, MakeSafeRelativeNarrow) {
  for (const auto& c : kHostileNames) {
    // The null-output form returns a pointer into this buffer, and the same buffer is then reused
    // for the in-place call, so each case needs a fresh copy.
    char buffer[kNameCapacity];
    strcpy(buffer, c.input);
    char* start = MakeSafeRelative(buffer, nullptr);
    EXPECT_STREQ(start, c.expected) << c.input;
    char out[kNameCapacity];
    MakeSafeRelative(c.input, out);
    EXPECT_STREQ(out, c.expected) << c.input;
    MakeSafeRelative(buffer, buffer);  // in place
    EXPECT_STREQ(buffer, c.expected) << c.input;
    ExpectStaysInside(out, c.input);
  }
}

TEST(Paths, MakeSafeRelativeWideMatchesNarrow) {
  for (const auto& c : kHostileNames) {
    char16_t wide[kNameCapacity];
    ASSERT_TRUE(AnsiToWide(c.input, wide, kNameCapacity));
    char16_t out[kNameCapacity];
    MakeSafeRelative(wide, out);
    char back[kNameCapacity];
    ASSERT_TRUE(WideToAnsi(out, back, sizeof back));
    EXPECT_STREQ(back, c.expected) << c.input;
  }
}

TEST(Paths, MakeSafeRelativeSurvivesGeneratedCombinations) {
  // Every sequence of up to four pieces of hostile syntax.
  const char* pieces[] = {"..", ".", "\\", "/", "C:", "\\\\", "a", "..\\", "../", ":"};
  // Each round appends every current name extended by every piece while keeping the shorter names,
  // so the list grows 1, 11, 121, 1331, 14641, with some strings appearing more than once.
  std::vector<std::string> names = {""};
  for (int depth = 0; depth < 4; ++depth) {
    std::vector<std::string> next;
    for (const auto& n : names) {
      for (const char* p : pieces) next.push_back(n + p);
    }
    names.insert(names.end(), next.begin(), next.end());
  }
  for (const auto& n : names) {
    char out[kNameCapacity];
    MakeSafeRelative(n.c_str(), out);
    ExpectStaysInside(out, n);
    // The result is a fixed point.
    char again[kNameCapacity];
    MakeSafeRelative(out, again);
    EXPECT_STREQ(again, out) << n;
  }
}

TEST(Paths, MakeSafeRelativeCapsTheCopy) {
  std::string longName(3000, 'n');
  char out[kNameCapacity];
  MakeSafeRelative(longName.c_str(), out);
  EXPECT_EQ(strlen(out), kNameCapacity - 1);
}

TEST(Paths, CreatableNamesAndReplacement) {
  // The colon in "a\\b:c" makes it uncreatable, while "C:x", with its colon at index 1 after a
  // letter, is accepted as a drive.
  EXPECT_FALSE(IsCreatableName("a\\b:c"));
  EXPECT_FALSE(IsCreatableName(""));
  EXPECT_FALSE(IsCreatableName("a\x01"));
  EXPECT_FALSE(IsCreatableName("what?"));
  EXPECT_FALSE(IsCreatableName("a\"b"));
  EXPECT_TRUE(IsCreatableName("C:x"));
  EXPECT_TRUE(IsCreatableName("dir\\file.txt"));
  char strict[] = "a<b>|c?";
  // In strict mode '<', '>', '|', '?', '*', control bytes and colons are replaced with '_', but a
  // drive colon at index 1 is kept. Loose mode replaces '*' and '?' and leaves '<' and the control
  // byte.
  ReplaceUnusableChars(strict, true);
  EXPECT_STREQ(strict, "a_b__c_");
  char drive[] = "C:\\x:y*\x01";
  ReplaceUnusableChars(drive, true);
  EXPECT_STREQ(drive, "C:\\x_y__");
  char loose[] = "a<b*?\x01";
  ReplaceUnusableChars(loose, false);
  EXPECT_STREQ(loose, "a<b__\x01");
}

TEST(Paths, Parsing) {
  EXPECT_STREQ(NameStart("dir\\sub/file.txt"), "file.txt");
  EXPECT_STREQ(NameStart("C:file"), "file");
  EXPECT_STREQ(NameStart("file"), "file");
  EXPECT_EQ(std::u16string(NameStart(u"a\\b/c")), u"c");
  EXPECT_EQ(std::u16string(NameStart(u"D:x")), u"x");
  char folder[kNameCapacity];
  CopyFolderPart("dir\\sub\\file", folder);
  EXPECT_STREQ(folder, "dir\\sub\\");
  CopyFolderPart("file", folder);
  EXPECT_STREQ(folder, "");

  // The separator before the name is removed unless it belongs to the root, so "C:\\file" keeps
  // "C:\\" while "dir\\file" becomes "dir".
  const std::pair<const char*, const char*> strips[] = {
      {"C:\\dir\\file", "C:\\dir"}, {"C:\\file", "C:\\"}, {"C:file", "C:"},
      {"dir\\file", "dir"},         {"\\file", "\\"},     {"file", ""},
  };
  for (const auto& [in, expected] : strips) {
    char buffer[64];
    strcpy(buffer, in);
    StripFileName(buffer);
    EXPECT_STREQ(buffer, expected) << in;
  }

  // Only a dot after the last separator counts, so the dot in "dir.d" gives no extension, and with
  // several dots the last one is chosen.
  EXPECT_STREQ(FindExtension("dir.d\\name.tar.gz"), ".gz");
  EXPECT_EQ(FindExtension("dir.d\\name"), nullptr);
  EXPECT_TRUE(ExtensionIs("setup.EXE", "exe"));
  EXPECT_FALSE(ExtensionIs("setup", "exe"));
  EXPECT_TRUE(ContainsWildcards("a*"));
  // When a wide name is passed, it is the one tested, not the narrow one.
  EXPECT_FALSE(ContainsWildcards("a*", u"plain"));
  EXPECT_TRUE(ContainsWildcards("plain", u"a?"));
  EXPECT_TRUE(StartsWithDrive("c:\\"));
  EXPECT_FALSE(StartsWithDrive("1:\\"));
  EXPECT_FALSE(StartsWithDrive("c"));

  // A UNC root needs both a server and a share, and keeps the separator after the share only if
  // the input has one. A server alone gives an empty root.
  const std::pair<const char*, const char*> roots[] = {
      {"d:\\x\\y", "d:\\"},
      {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"rel\\x", ""},
  };
  for (const auto& [in, expected] : roots) {
    char out[kNameCapacity];
    ExtractRoot(in, out);
    EXPECT_STREQ(out, expected) << in;
  }

  char slashes[] = "a/b/c";
  ForwardToBackSlashes(slashes);
  EXPECT_STREQ(slashes, "a\\b\\c");
  char source[] = "x/y";
  char small[3];
  // "x/y" needs four bytes with its terminator but small holds three, so the result is empty and
  // the source is left unchanged.
  ForwardToBackSlashes(source, small, sizeof small);
  EXPECT_STREQ(small, "");
  EXPECT_STREQ(source, "x/y");
}

struct MatchCase {
  const char* mask;
  const char* name;
  bool expected;
};

TEST(Paths, WildMatch) {
  // "*.*" and "*." match a name with no dot, "name.*" matches "name", case is ignored, '?' needs
  // exactly one character, and "*" or "**" match the empty name.
  const MatchCase cases[] = {
      {"*.*", "readme", true},       {"*.", "readme", true},         {"*.", "readme.", true},
      {"*.", "readme.txt", false},   {"name.*", "name", true},       {"name.", "name", true},
      {"*.txt", "a.txt", true},      {"*.txt", "a.b.txt", true},     {"*.txt", "a.txtx", false},
      {"*.TXT", "a.txt", true},      {"a?c", "abc", true},           {"a?c", "ac", false},
      {"*", "", true},               {"*", "anything", true},        {"", "", true},
      {"", "x", false},              {"a*b*c", "aXXbYYc", true},     {"a*b*c", "aXXbYY", false},
      {"*a", "bba", true},           {"*a", "bab", false},           {"?", "", false},
      {"*.t?t", "x.txt", true},      {"*.t?t", "x.y.txt", true},     {"readme", "README", true},
      {"*x*", "abc", false},         {"a*", "a", true},              {"**", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildMatch(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
  }
}

TEST(Paths, MaskMatchesName) {
  // A mask without wildcards matches the name itself or anything below it at a separator, hence
  // "docsx\\a.txt" fails. Any component beginning with "__kav_", in either case, is passed over by
  // "*" yet still matches when named exactly.
  const MatchCase cases[] = {
      {"docs", "docs\\a.txt", true},
      {"docs", "docs", true},
      {"docs", "docs/a.txt", true},
      {"docs", "docsx\\a.txt", false},
      {"DOCS", "docs\\a.txt", true},
      {"docs\\", "docs\\a.txt", true},
      {"*", "dir\\__kav_x", false},
      {"*", "__KAV_y", false},
      {"dir\\__kav_x", "dir\\__kav_x", true},
      {"*", "dir\\file", true},
      {"*.txt", "a\\b\\c.txt", true},
      {"*.txt", "a\\b\\c.doc", false},
      {"dir\\*.txt", "dir\\sub\\c.txt", true},
      {"dir\\*.txt", "other\\c.txt", false},
      {"a.txt", "dir\\a.txt", false},
      {"dir\\a.txt", "dir\\A.TXT", true},
      {"d?r\\*.txt", "dir\\c.txt", true},
      {"d?r\\*.txt", "dxr\\c.doc", false},
  };
  // A wildcard mask with no folder part is tried against the last component at any depth. With a
  // folder part, that folder must begin the name. A plain file name must match from the start, so
  // "a.txt" misses "dir\\a.txt".
  for (const auto& c : cases) {
    EXPECT_EQ(MaskMatchesName(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
  }
}

TEST(Paths, CompareNoCase) {
  EXPECT_EQ(CompareNoCase("Hello", "hELLO"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  EXPECT_GT(CompareNoCase("abcd", "abc"), 0);
  // The N form compares at most N characters and stops at a shared terminator, so "ab" and "AB"
  // with a limit of 10 are equal.
  EXPECT_EQ(CompareNoCaseN("abcdef", "ABCxyz", 3), 0);
  EXPECT_NE(CompareNoCaseN("abcdef", "ABCxyz", 4), 0);
  EXPECT_EQ(CompareNoCaseN("ab", "AB", 10), 0);
}

TEST(Lookup, FindOneAndScanner) {
  test::ScratchFolder dir;
  std::ofstream(dir.Path("one.txt")) << "12345";
  std::ofstream(dir.Path("two.TXT")) << "1";
  std::ofstream(dir.Path("three.doc")) << "1";
  ASSERT_EQ(MakeFolder(dir.Path("sub").c_str(), nullptr, 0), FolderCreated);

  FoundEntry found;
  std::string one = dir.Path("one.txt");
  ASSERT_TRUE(FindOne(one.c_str(), nullptr, found));
  EXPECT_STREQ(found.name, one.c_str());
  EXPECT_EQ(found.size, 5u);
  EXPECT_FALSE(found.isFolder);
  EXPECT_NE(found.mtime.year, 0u);
  EXPECT_EQ(found.dosTime, TimeToDos(found.mtime));
  EXPECT_STREQ(found.shortName, "");
  EXPECT_EQ(found.wideName[0], 0) << "plain ASCII names carry no twin";

  ASSERT_TRUE(FindOne(dir.Path("sub").c_str(), nullptr, found));
  EXPECT_TRUE(found.isFolder);
  // A missing path returns false with failed left false. A wildcard pattern is not expanded here,
  // so it also finds nothing.
  EXPECT_FALSE(FindOne(dir.Path("missing").c_str(), nullptr, found));
  EXPECT_FALSE(found.failed);
  EXPECT_FALSE(FindOne(dir.Path("*.txt").c_str(), nullptr, found));

  std::set<std::string> seen;
  FolderScanner scanner;
  // The scanner is reused with a new mask. Matching ignores case, so "two.TXT" is listed. The
  // exact set shows that "*" reports the subfolder but not "." or "..".
  scanner.SetMask(dir.Path("*.txt").c_str());
  while (scanner.Next(found)) seen.insert(NameStart(found.name));
  EXPECT_EQ(seen, (std::set<std::string>{"one.txt", "two.TXT"}));

  seen.clear();
  scanner.SetMask(dir.Path("*").c_str());
  while (scanner.Next(found)) seen.insert(NameStart(found.name));
  EXPECT_EQ(seen, (std::set<std::string>{"one.txt", "two.TXT", "three.doc", "sub"}));
}

TEST(FileSystem, FoldersAttributesAndRemoval) {
  test::ScratchFolder dir;
  std::string deep = dir.Path("a\\b\\c");
  // MakeFolder makes one level only, so it reports the missing parent "a\\b".
  EXPECT_EQ(MakeFolder(deep.c_str(), nullptr, 0), FolderParentMissing);
  // With true, only the folders above the last component are made, which is why "a\\b" exists and
  // "a\\b\\c" does not. With false, the whole chain is made.
  MakeFolderChain(deep.c_str(), nullptr, true);
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(dir.Path("a\\b").c_str(), nullptr)));
  EXPECT_FALSE(PathExists(deep.c_str(), nullptr));
  MakeFolderChain(deep.c_str(), nullptr, false);
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(deep.c_str(), nullptr)));
  EXPECT_EQ(MakeFolder(deep.c_str(), nullptr, 0), FolderFailed) << "already there";

  std::u16string wideDeep = dir.Root().u16string() + u"\\\u00fc\u00e9\\\u4e2d";
  MakeFolderChain(nullptr, wideDeep.c_str(), false);
  EXPECT_TRUE(AttrIsFolder(ReadAttributes(nullptr, wideDeep.c_str())));

  std::string file = dir.Path("f.txt");
  std::ofstream(file) << "x";
  uint32_t attributes = ReadAttributes(file.c_str(), nullptr);
  EXPECT_FALSE(AttrIsFolder(attributes));
  EXPECT_EQ(attributes & kAttrReadOnly, 0u);
  // After deletion the path reads as kInvalidAttributes, which AttrIsFolder must not take for a
  // folder.
  EXPECT_TRUE(WriteAttributes(file.c_str(), nullptr, kAttrReadOnly));
  EXPECT_NE(ReadAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(ClearAttributes(file.c_str(), nullptr));
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr) & kAttrReadOnly, 0u);
  EXPECT_TRUE(RemoveFile(file.c_str(), nullptr));
  EXPECT_FALSE(PathExists(file.c_str(), nullptr));
  EXPECT_EQ(ReadAttributes(file.c_str(), nullptr), kInvalidAttributes);
  EXPECT_FALSE(AttrIsFolder(kInvalidAttributes));
  EXPECT_FALSE(RemoveFile(deep.c_str(), nullptr)) << "folders are not removed as files";

  TimeRecord when;
  when.year = 2009, when.month = 7, when.day = 1, when.hour = 12;
  StampFolderTimes(deep.c_str(), &when, nullptr, nullptr);
  FoundEntry found;
  ASSERT_TRUE(FindOne(deep.c_str(), nullptr, found));
  EXPECT_EQ(found.mtime.year, 2009u);
  EXPECT_EQ(found.mtime.hour, 12u);
}

TEST(Paths, AbsolutePath) {
  char out[kNameCapacity];
  AbsolutePath("some\\..\\name.txt", out);
  // An absolute result starts with a separator or a drive colon, and the ".." has been resolved
  // away.
  EXPECT_TRUE(IsPathSeparator(static_cast<unsigned char>(out[0])) || out[1] == ':') << out;
  EXPECT_STREQ(NameStart(out), "name.txt");
  EXPECT_EQ(strstr(out, ".."), nullptr) << out;
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

class DoubleBytePaths : public testing::Test {
 protected:
  // The table is global, so it is saved here and restored in TearDown. Bytes 0x81 to 0x9F are then
  // lead bytes, each forming one character with the byte after it.
  void SetUp() override {
    saved_ = g_leadBytes;
    g_leadBytes = LeadByteTable{};
    for (int b = 0x81; b <= 0x9F; ++b) g_leadBytes.lead[b] = true;
    g_leadBytes.multiByte = true;
  }
  void TearDown() override { g_leadBytes = saved_; }

 private:
  LeadByteTable saved_;
};

TEST_F(DoubleBytePaths, NameStartAndGuardsStepWholeCharacters) {
  // 0x95 followed by '\\' is a single character, so that backslash is no separator and the name
  // starts after "dir\\". CopyFolderPart below stops at the first backslash for the same reason.
  EXPECT_STREQ(NameStart("dir\\\x95\\"), "\x95\\");
  char folder[kNameCapacity];
  CopyFolderPart("a\\\x95\\b", folder);
  EXPECT_STREQ(folder, "a\\");
  // The first "\" is a trail byte, so "<char>.." is an ordinary name, not a
  // parent reference; a real one after it is still removed.
  EXPECT_STREQ(MakeSafeRelative("\x95\\..\\x", nullptr), "\x95\\..\\x");
  // The second backslash here is a real separator, so the ".." after it is a parent reference and
  // only "x" remains.
  EXPECT_STREQ(MakeSafeRelative("\x95\\\\..\\x", nullptr), "x");
  char replaced[] = "\x95?x?";  // 0x95 0x3F is one character; the second ? is replaced
  ReplaceUnusableChars(replaced, false);
  EXPECT_STREQ(replaced, "\x95?x_");
}

}  // namespace
}  // namespace kav
