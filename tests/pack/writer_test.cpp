// The container as written: entries, folders, names, volumes, comments and
// self-extractors, checked with an independent block walker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypt/crc32.h"
#include "archive_writer.h"
#include "block_walk.h"
#include "temp_tree.h"

using namespace kavpack_test;
using kavpack::CreateArchive;
using kavpack::CreateOptions;

namespace {

void Quiet(const std::string&) {}

CreateOptions Options(const TempTree& t, const std::string& out) {
  CreateOptions o;
  o.output = t.Path(out);
  o.baseDir = t.Path("in");
  o.inputs = {"."};
  o.level = 0;
  return o;
}

std::vector<Block> Entries(const std::vector<Block>& blocks) {
  std::vector<Block> out;
  for (const auto& b : blocks)
    if (b.type == 0x74) out.push_back(b);
  return out;
}

}  // namespace

TEST(Writer, FilesFoldersAndNames) {
  TempTree t;
  t.File("in/a.txt", "hello\n");
  t.File("in/sub/deeper/b.bin", Noise(3000, 1));
  t.File("in/sub/zero", "");
  t.Dir("in/empty");
  t.File("in/sub/\xC3\xBCml\xC3\xA4ut.txt", "u");
  CreateOptions o = Options(t, "out.kav");
  auto result = CreateArchive(o, Quiet);
  ASSERT_EQ(result.files, std::vector<std::string>{t.Path("out.kav")});

  auto blocks = WalkBlocks(ReadFile(t.Path("out.kav")));
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks.front().type, 0x73);
  EXPECT_EQ(blocks.front().headerSize, 13);
  EXPECT_EQ(blocks.front().flags, 0);
  EXPECT_EQ(blocks.back().type, 0x7B);
  EXPECT_EQ(blocks.back().flags, 0);

  auto entries = Entries(blocks);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "empty", "sub", "sub\\deeper", "sub\\deeper\\b.bin",
                                             "sub\\zero", "sub\\\xC3\xBCml\xC3\xA4ut.txt"}));
  for (const auto& e : entries) {
    bool folder = (e.flags & 0xE0) == 0xE0;
    EXPECT_EQ(folder, e.name == "empty" || e.name == "sub" || e.name == "sub\\deeper") << e.name;
    // Unix host: the attribute word is the mode, file type included.
    EXPECT_EQ(e.attributes & 0170000, folder ? 0040000u : 0100000u) << e.name;
    EXPECT_EQ((e.flags & 0x0200) != 0, e.name.find('\xC3') != std::string::npos) << e.name;
    EXPECT_EQ(e.method, 0x30);
    EXPECT_EQ(e.packedSize, e.unpackedSize);
    EXPECT_EQ(e.crc, kav::Crc32(e.data.data(), e.data.size())) << e.name;
  }
  EXPECT_EQ(std::string(entries[4].data.begin(), entries[4].data.end()), Noise(3000, 1));
}

TEST(Writer, InputPathsKeepTheirForm) {
  TempTree t;
  t.File("in/x/y.txt", "y");
  CreateOptions o = Options(t, "out.kav");
  o.inputs = {"./x/", "x/y.txt"};  // the second repeats an entry of the first
  CreateArchive(o, Quiet);
  auto entries = Entries(WalkBlocks(ReadFile(t.Path("out.kav"))));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "x");
  EXPECT_EQ(entries[1].name, "x\\y.txt");

  o.inputs = {"../in"};
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
}

TEST(Writer, FailureLeavesNothing) {
  TempTree t;
  t.File("in/a.txt", "a");
  CreateOptions o = Options(t, "out.kav");
  o.inputs = {"a.txt", "missing"};
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
  o.inputs = {"a.txt"};
  o.commentFile = t.Path("no-such-comment");
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
  o.commentFile.clear();
  o.output = t.Path("in");  // a folder
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
  // Only the input folder: no archive, no temporary file.
  EXPECT_EQ(t.List(), std::vector<std::string>{"in"});
}

TEST(Writer, CommentBlockForms) {
  for (bool unicode : {false, true}) {
    TempTree t;
    t.File("in/a.txt", "a");
    t.File("c.txt", unicode ? "Title=\xE2\x82\xAC" : "Title=Demo");
    CreateOptions o = Options(t, "out.kav");
    o.commentFile = t.Path("c.txt");
    CreateArchive(o, Quiet);
    auto blocks = WalkBlocks(ReadFile(t.Path("out.kav")));
    ASSERT_GE(blocks.size(), 3u);
    const Block& cmt = blocks[1];  // right after the main header
    EXPECT_EQ(cmt.type, 0x7A);
    EXPECT_EQ(cmt.name, "CMT");
    EXPECT_EQ(cmt.method, 0x30);
    EXPECT_EQ(cmt.attributes, unicode ? 1u : 0u);
    Bytes expected = unicode ? Bytes{'T', 0, 'i', 0, 't', 0, 'l', 0, 'e', 0, '=', 0, 0xAC, 0x20}
                             : Bytes{'T', 'i', 't', 'l', 'e', '=', 'D', 'e', 'm', 'o'};
    EXPECT_EQ(cmt.data, expected);
    EXPECT_EQ(cmt.crc, kav::Crc32(expected.data(), expected.size()));
  }
}

TEST(Writer, SelfExtractorFollowsTheModule) {
  TempTree t;
  t.File("in/a.txt", "a");
  std::string module = "MZ" + Noise(2000, 7);
  t.File("stub", module);
  CreateOptions o = Options(t, "setup");
  o.sfxModule = t.Path("stub");
  CreateArchive(o, Quiet);
  Bytes out = ReadFile(t.Path("setup"));
  ASSERT_GT(out.size(), module.size());
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(module.size())), module);
  EXPECT_EQ(FindMarker(out), module.size());
  struct stat st;
  ASSERT_EQ(stat(t.Path("setup").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  WalkBlocks(out);
}

TEST(Writer, UnusableModulesAreRefused) {
  TempTree t;
  t.File("in/a.txt", "a");
  t.File("big", "MZ" + std::string(524270, 'x'));
  t.File("marked", std::string("MZ..Kav!\x1A\x07", 10) + std::string(1, '\0') + "rest");
  t.File("text", "#!/bin/sh\nexit 0\n");
  t.File("empty", "");
  t.File("fits", "\x7F" "ELF" + std::string(524267, 'x'));
  for (const char* name : {"big", "marked", "text", "empty"}) {
    CreateOptions o = Options(t, "setup");
    o.sfxModule = t.Path(name);
    EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error) << name;
  }
  EXPECT_EQ(t.List(), (std::vector<std::string>{"big", "empty", "fits", "in", "marked", "text"}));
  CreateOptions o = Options(t, "setup");
  o.sfxModule = t.Path("fits");
  EXPECT_NO_THROW(CreateArchive(o, Quiet));
}

// One entry spread over three volumes, for both namings: flags, the CRC of
// each part and the data itself.
TEST(Writer, EntrySpreadOverThreeVolumes) {
  for (bool older : {false, true}) {
    TempTree t;
    std::string big = Noise(2500, 3);
    t.File("in/big.bin", big);
    t.File("in/small.txt", "small");
    CreateOptions o = Options(t, "set.kav");
    o.volumeSize = 1000;
    o.olderNaming = older;
    auto result = CreateArchive(o, Quiet);
    std::vector<std::string> expected =
        older ? std::vector<std::string>{"set.kav", "set.k00", "set.k01"}
              : std::vector<std::string>{"set.part1.kav", "set.part2.kav", "set.part3.kav"};
    ASSERT_EQ(result.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(result.files[i], t.Path(expected[i]));

    std::string joined;
    for (size_t v = 0; v < result.files.size(); v++) {
      Bytes bytes = ReadFile(result.files[v]);
      EXPECT_LE(bytes.size(), 1000u);
      auto blocks = WalkBlocks(bytes);
      ASSERT_GE(blocks.size(), 3u);
      uint16_t mainFlags = 0x0001 | (older ? 0 : 0x0010) | (v == 0 ? 0x0100 : 0);
      EXPECT_EQ(blocks.front().flags, mainFlags) << v;
      bool last = v + 1 == result.files.size();
      EXPECT_EQ(blocks.back().flags, last ? 0 : 0x0001) << v;
      const Block& part = blocks[1];
      ASSERT_EQ(part.name, "big.bin");
      EXPECT_EQ(part.flags & 3, (v > 0 ? 1 : 0) | (last ? 0 : 2)) << v;
      EXPECT_EQ(part.unpackedSize, big.size());
      uint32_t partCrc = kav::Crc32(part.data.data(), part.data.size());
      EXPECT_EQ(part.crc, last ? kav::Crc32(big.data(), big.size()) : partCrc) << v;
      joined.append(part.data.begin(), part.data.end());
    }
    EXPECT_EQ(joined, big);
  }
}

TEST(Writer, VolumeTooSmall) {
  TempTree t;
  t.File("in/a.txt", "a");
  CreateOptions o = Options(t, "set.kav");
  o.volumeSize = 40;
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
  o.volumeSize = 10;  // not even the first volume's headers fit
  EXPECT_THROW(CreateArchive(o, Quiet), std::runtime_error);
  EXPECT_EQ(t.List(), std::vector<std::string>{"in"});
}

// Per entry: compressed where it pays, stored where it does not; in a solid
// stream every entry after the first continues it (flag 0x10) and none falls
// back to storing, since the decoder must see all the data the encoder saw.
TEST(Writer, MethodAndSolidFlagPerEntry) {
  for (bool solid : {false, true}) {
    TempTree t;
    t.File("in/1.txt", std::string(4000, 'a'));
    t.File("in/2.bin", Noise(4000, 11));
    t.File("in/3.txt", "");
    t.File("in/4.txt", std::string(4000, 'b'));
    CreateOptions o = Options(t, "out.kav");
    o.level = 3;
    o.encoder.level = 3;
    o.encoder.solid = solid;
    std::vector<std::string> notes;
    auto result = CreateArchive(o, [&](const std::string& n) { notes.push_back(n); });
    auto blocks = WalkBlocks(ReadFile(t.Path("out.kav")));
    auto entries = Entries(blocks);
    ASSERT_EQ(entries.size(), 4u);
    if (result.storedForLackOfEncoder) {
      EXPECT_EQ(notes.size(), 1u);  // said once
      for (const auto& e : entries) EXPECT_EQ(e.method, 0x30);
      continue;
    }
    SCOPED_TRACE(solid ? "solid" : "not solid");
    EXPECT_EQ(blocks.front().flags & 0x0008, solid ? 0x0008 : 0);
    EXPECT_EQ(entries[0].method, 0x33);
    EXPECT_EQ(entries[1].method, solid ? 0x33 : 0x30);
    EXPECT_EQ(entries[2].method, 0x30);  // empty: nothing to compress
    EXPECT_EQ(entries[3].method, 0x33);
    EXPECT_EQ(entries[0].flags & 0x10, 0);
    EXPECT_EQ(entries[1].flags & 0x10, solid ? 0x10 : 0);
    EXPECT_EQ(entries[2].flags & 0x10, 0);
    EXPECT_EQ(entries[3].flags & 0x10, solid ? 0x10 : 0);
  }
}

// Links to files are followed; links to folders inside a tree are not (they
// could loop), and neither are special files; both are reported.
TEST(Writer, LinksAndSpecialFiles) {
  TempTree t;
  t.File("in/real/a.txt", "a");
  t.File("target.txt", "linked");
  ASSERT_EQ(symlink(t.Path("target.txt").c_str(), t.Path("in/file-link").c_str()), 0);
  ASSERT_EQ(symlink(t.Path("in/real").c_str(), t.Path("in/dir-link").c_str()), 0);
  ASSERT_EQ(mkfifo(t.Path("in/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", t.Path("in/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", t.Path("in/loop").c_str()), 0);
  // Names that cannot be kept: a backslash, bytes that are not UTF-8, and
  // a file whose stored name another one has already.
  t.File("in/x\\y", "backslash");
  t.File("in/x_y", "underscore");
  t.File("in/caf\xE9", "latin");
  std::vector<std::string> notes;
  CreateArchive(Options(t, "out.kav"), [&](const std::string& n) { notes.push_back(n); });
  auto entries = Entries(WalkBlocks(ReadFile(t.Path("out.kav"))));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9", "file-link", "real", "real\\a.txt", "x_y"}));
  EXPECT_EQ(std::string(entries[1].data.begin(), entries[1].data.end()), "linked");
  EXPECT_EQ(std::string(entries[4].data.begin(), entries[4].data.end()), "backslash");
  // Each thing left out or renamed is named once, as a warning.
  std::vector<std::string> expected = {
      "/caf\xE9 as caf\xC3\xA9 (the name is not UTF-8)",
      "/dangling: link that leads nowhere",
      "/dir-link: link to a folder",
      "/fifo: not a regular file or folder",
      "/loop: link that leads nowhere",
      "/x\\y as x_y",
      "/x_y: it would be stored as x_y, the name of ",
  };
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    EXPECT_EQ(notes[i].rfind("warning: ", 0), 0u) << notes[i];
    EXPECT_NE(notes[i].find(expected[i]), std::string::npos) << notes[i];
  }
  EXPECT_EQ(notes.back().substr(notes.back().size() - 4), "/x\\y");
}

TEST(Writer, SourceDateEpochClampsTimes) {
  TempTree t;
  t.File("in/new.txt", "n");
  t.File("in/old.txt", "o");
  t.Stamp("in/new.txt", 1700000000);
  t.Stamp("in/old.txt", 1400000000);
  CreateOptions o = Options(t, "out.kav");
  o.inputs = {"new.txt", "old.txt"};
  o.reproducible = true;
  o.sourceDateEpoch = 1500000000;
  CreateArchive(o, Quiet);
  auto blocks = WalkBlocks(ReadFile(t.Path("out.kav")));
  auto dosTime = [&](size_t i) { return U32(ReadFile(t.Path("out.kav")), blocks[i].start + 20); };
  // 2017-07-14 02:40:00 UTC and 2014-05-13 16:53:20 UTC
  EXPECT_EQ(dosTime(1), (37u << 25) | (7u << 21) | (14u << 16) | (2u << 11) | (40u << 5) | 0u);
  EXPECT_EQ(dosTime(2), (34u << 25) | (5u << 21) | (13u << 16) | (16u << 11) | (53u << 5) | 10u);
}

// Names Windows cannot create as they are are still stored (the module
// repairs them), but the publisher hears of each one.
TEST(Writer, WarnsOfNamesWindowsRefuses) {
  TempTree t;
  for (const char* name : {"a:b.txt", "con.txt", "trail.", "Readme.txt", "README.txt", "fine.txt", "com10.txt"})
    t.File(std::string("in/") + name, "x");
  std::vector<std::string> notes;
  CreateArchive(Options(t, "out.kav"), [&](const std::string& n) { notes.push_back(n); });
  EXPECT_EQ(Entries(WalkBlocks(ReadFile(t.Path("out.kav")))).size(), 7u);
  ASSERT_EQ(notes.size(), 4u);
  std::string all;
  for (const auto& n : notes) all += n + "\n";
  for (const char* name : {"a:b.txt", "con.txt", "trail.", "differ only in case"})
    EXPECT_NE(all.find(name), std::string::npos) << name;
}

// The volumes an earlier run left under the output's name are outputs as
// well: a second run over the folder that holds them must not pack them,
// whatever the counter's width or the naming.
TEST(Writer, EarlierVolumesOfTheOutputAreNotPacked) {
  for (bool older : {false, true}) {
    SCOPED_TRACE(older ? "older naming" : "newer naming");
    TempTree t;
    t.File("in/data.bin", Noise(4000, 9));
    CreateOptions o = Options(t, "in/set.kav");
    o.volumeSize = 400;  // more than nine volumes: a two-digit counter
    o.olderNaming = older;
    size_t first = CreateArchive(o, Quiet).files.size();
    ASSERT_GT(first, 9u);
    std::vector<std::string> notes;
    auto second = CreateArchive(o, [&](const std::string& n) { notes.push_back(n); });
    EXPECT_EQ(second.files.size(), first);
    for (const std::string& volume : second.files)
      for (const Block& b : Entries(WalkBlocks(ReadFile(volume))))
        EXPECT_EQ(b.name, "data.bin") << volume;
    EXPECT_EQ(notes.size(), first);
    for (const std::string& n : notes) EXPECT_NE(n.find("it is the output"), std::string::npos) << n;
  }
}

// Files that change between the listing and their turn: one removed is left
// out with a warning, one that grew is taken as read and named. The scan's
// warning about a later name is the moment to change them.
TEST(Writer, InputsThatChangeWhilePacking) {
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    TempTree t;
    t.File("in/gone.txt", "soon gone");
    t.File("in/grows.txt", "short");
    t.File("in/z\\last.txt", "z");
    std::vector<std::string> notes;
    CreateOptions o = Options(t, "out.kav");
    o.level = 1;
    o.threads = threads;
    CreateArchive(o, [&](const std::string& n) {
      if (n.find("z\\last.txt") != std::string::npos) {
        unlink(t.Path("in/gone.txt").c_str());
        t.File("in/grows.txt", "a good deal longer now");
      }
      notes.push_back(n);
    });
    auto entries = Entries(WalkBlocks(ReadFile(t.Path("out.kav"))));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "grows.txt");
    EXPECT_EQ(entries[0].unpackedSize, 22u);
    EXPECT_EQ(entries[1].name, "z_last.txt");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_NE(notes[1].find("gone.txt: it was removed"), std::string::npos) << notes[1];
    EXPECT_NE(notes[2].find("grows.txt changed while it was packed; the archive holds the 22 bytes"),
              std::string::npos) << notes[2];
  }
}
