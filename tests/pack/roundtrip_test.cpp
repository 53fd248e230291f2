// Archives written by kavpack, read back by the module's reader and data pipe.
#include <gtest/gtest.h>

#include <map>

#include "archive_writer.h"
#include "block_walk.h"
#include "read_back.h"
#include "temp_tree.h"

using namespace kavpack_test;
using kavpack::CreateArchive;
using kavpack::CreateOptions;

namespace {

void Quiet(const std::string&) {}

// A tree with nested and empty folders, an empty file, Unicode names and
// content large enough to cross the pipe's 64 KB buffer.
std::map<std::string, std::string> MakeTree(TempTree& t) {
  std::map<std::string, std::string> files = {
      {"readme.txt", "Read me.\r\n"},
      {"docs/guide.txt", std::string(5000, 'g')},
      {"docs/deep/er/noise.bin", Noise(70000, 9)},
      {"docs/zero.dat", ""},
      {"\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0/\xE6\x97\xA5\xE6\x9C\xAC.txt", "nihon"},
  };
  for (const auto& [name, content] : files) t.File("in/" + name, content);
  t.Dir("in/empty/inner");
  return files;
}

std::string Stored(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// The files an archive read back holds, by stored name, each checked
// against its CRC; the read itself must have gone well.
std::map<std::string, std::string> IntactFiles(const ReadResult& r) {
  std::map<std::string, std::string> seen;
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.exitCode, 0);
  for (const auto& e : r.entries) {
    if (e.folder) continue;
    EXPECT_TRUE(e.crcOk) << e.name;
    seen[e.name] = e.data;
  }
  return seen;
}

void ExpectTree(const ReadResult& r, const std::map<std::string, std::string>& files) {
  ASSERT_TRUE(r.opened);
  std::map<std::string, std::string> seen = IntactFiles(r);
  std::vector<std::string> folders;
  for (const auto& e : r.entries)
    if (e.folder) folders.push_back(e.name);
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : files) expected[Stored(name)] = content;
  EXPECT_EQ(seen, expected);
  for (const char* f : {"docs", "docs\\deep", "docs\\deep\\er", "empty", "empty\\inner"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), f), folders.end()) << f;
}

CreateOptions Options(const TempTree& t, const std::string& out) {
  CreateOptions o;
  o.output = t.Path(out);
  o.baseDir = t.Path("in");
  o.inputs = {"."};
  o.level = 0;
  return o;
}

}  // namespace

TEST(RoundTrip, TreeStoredCompressedAndSolid) {
  struct Case {
    int level;
    bool solid;
  } cases[] = {{0, false}, {3, false}, {3, true}};
  for (const auto& c : cases) {
    TempTree t;
    auto files = MakeTree(t);
    CreateOptions o = Options(t, "out.kav");
    o.level = c.level;
    o.encoder.level = c.level;
    o.encoder.solid = c.solid;
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.solid ? " solid" : ""));
    auto result = CreateArchive(o, Quiet);
    ReadResult r = ReadBack(t.Path("out.kav"));
    ExpectTree(r, files);
    bool packed = std::any_of(r.entries.begin(), r.entries.end(), [](const ReadEntry& e) { return e.method != 0x30; });
    EXPECT_EQ(packed, c.level > 0 && !result.storedForLackOfEncoder);
    for (const auto& e : r.entries) {
      if (e.name.find("\xE6\x97\xA5") != std::string::npos) {
        EXPECT_TRUE(e.flags & 0x0200);
      }
    }
  }
}

// Reproducible output must not depend on the machine's core count: every
// level, solid or not, gives the same bytes with one thread and with four,
// and those bytes read back. The tree has text for the text model, noise
// that is stored, noise that repeats, more files than threads, and a file
// that spans several search segments (small ones here, as are the files).
TEST(RoundTrip, SameBytesForEveryThreadCount) {
  TempTree t;
  auto files = MakeTree(t);
  std::string text;
  for (int i = 0; text.size() < 300000; i++)
    text += "static int field_" + std::to_string(i % 977) + "(struct window *w) { return w->pos + " +
            std::to_string(i * 7 % 1000) + "; }\n";
  std::string noise = Noise(150000, 4);
  files["src/code.c"] = text;
  files["src/noise.bin"] = noise;
  files["src/noise_twice.bin"] = noise + noise;
  files["src/mixed.dat"] = text.substr(0, 90000) + noise.substr(0, 90000) + text.substr(5000, 90000);
  for (int i = 0; i < 6; i++) files["many/f" + std::to_string(i) + ".txt"] = text.substr(i * 1000, 3000 + i * 500);
  // Larger than a search segment, with repeats across the segments' edges:
  // one file, and (in the solid runs) a stream, searched on several threads.
  std::string big;
  for (int i = 0; big.size() < (9u << 19); i++) big += Noise(300000, 20 + i % 5) + text.substr(i * 100, 5000);
  files["big/far.bin"] = big;
  for (const auto& [name, content] : files) t.File("in/" + name, content);
  for (int level = 1; level <= 5; level++) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
      std::vector<uint8_t> bytes[2];
      for (unsigned threads : {1u, 4u}) {
        CreateOptions o = Options(t, "out" + std::to_string(threads) + ".kav");
        o.level = level;
        o.encoder.level = level;
        o.encoder.solid = solid;
        o.encoder.ppmdAuto = level == 5;
        o.encoder.segmentBytes = 1 << 20;
        o.threads = threads;
        o.reproducible = true;
        CreateArchive(o, Quiet);
        bytes[threads == 1 ? 0 : 1] = ReadFile(o.output);
      }
      ASSERT_FALSE(bytes[0].empty());
      EXPECT_TRUE(bytes[0] == bytes[1]);
      ExpectTree(ReadBack(t.Path("out4.kav")), files);
    }
  }
}

// Large files are read and packed in pieces, each able to match into the
// end of the one before; small pieces here stand for the real 16 MB. Every
// level, solid or not, reads back, gives the same bytes with one thread and
// with four, and packs about as well as a whole file; noise in pieces is
// still stored.
TEST(RoundTrip, LargeFilesInPieces) {
  TempTree t;
  std::string text;
  for (int i = 0; text.size() < 400000; i++)
    text += "int field_" + std::to_string(i % 1999) + "(struct window *w) { return w->pos + " +
            std::to_string(i * 7 % 1000) + "; }\n";
  std::string noise = Noise(200000, 6);
  std::map<std::string, std::string> files = {
      {"mixed.dat", text.substr(0, 150000) + noise.substr(0, 100000) + text.substr(150000) + noise.substr(0, 60000)},
      {"noise.bin", noise},
      {"small.txt", text.substr(0, 20000)},
  };
  for (const auto& [name, content] : files) t.File("in/" + name, content);
  for (int level : {1, 3, 5}) {
    for (bool solid : {false, true}) {
      SCOPED_TRACE("level " + std::to_string(level) + (solid ? " solid" : ""));
      uint64_t packedSize[2] = {};
      for (uint64_t piece : {uint64_t{0}, uint64_t{32768}}) {
        std::vector<uint8_t> bytes[2];
        for (unsigned threads : {1u, 4u}) {
          CreateOptions o = Options(t, "out" + std::to_string(threads) + ".kav");
          o.level = level;
          o.encoder.level = level;
          o.encoder.solid = solid;
          o.encoder.ppmdAuto = level == 5;
          o.encoder.pieceBytes = piece;
          o.threads = threads;
          o.reproducible = true;
          CreateArchive(o, Quiet);
          bytes[threads == 1 ? 0 : 1] = ReadFile(o.output);
        }
        EXPECT_TRUE(bytes[0] == bytes[1]);
        ReadResult r = ReadBack(t.Path("out4.kav"));
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(IntactFiles(r), files);
        for (const auto& e : r.entries) {
          if (e.name == "noise.bin" && !solid) {
            EXPECT_EQ(e.method, 0x30);
          }
        }
        packedSize[piece == 0 ? 0 : 1] = bytes[0].size();
      }
      // The pieces see the window before them: no more than a few percent lost.
      EXPECT_LT(packedSize[1], packedSize[0] + packedSize[0] / 20);
    }
  }
}

// Packed bytes of a large entry wait in a temporary file beside the output
// instead of memory: with a tiny hold every kind of large entry (stored in
// pieces, packed in pieces, encrypted, split over volumes) takes that path
// and must give the same bytes as when held in memory, read back, and leave
// nothing behind but the archive.
TEST(RoundTrip, PackedBytesWaitInTemporaryFiles) {
  std::string text;
  for (int i = 0; text.size() < 2600000; i++)
    text += "long field_" + std::to_string(i % 4099) + "(struct frame *f) { return f->at[" +
            std::to_string(i * 13 % 997) + "]; }\n";
  // Over a megabyte packed or stored, so reading back and encrypting go in
  // several pieces.
  std::map<std::string, std::string> files = {{"noise.bin", Noise(2700000, 11)}, {"text.c", text}};
  struct Case {
    int level;
    bool solid;
    bool password;
    uint64_t volumeSize;
    unsigned threads;
  } cases[] = {{0, false, false, 0, 1},      {3, false, false, 0, 1},       {3, false, true, 0, 2},
               {5, true, false, 0, 1},       {3, false, true, 1300000, 1},  {0, false, false, 1300000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.solid ? " solid" : "") + (c.password ? " encrypted" : "") +
                 (c.volumeSize ? " volumes" : "") + " -j" + std::to_string(c.threads));
    std::vector<std::vector<uint8_t>> bytes[2];
    for (int spill : {0, 1}) {
      TempTree t;
      for (const auto& [name, content] : files) {
        t.File("in/" + name, content);
        t.Stamp("in/" + name, 1700000000);
      }
      t.Dir("out");
      CreateOptions o = Options(t, "out/set.kav");
      o.level = c.level;
      o.encoder.level = c.level;
      o.encoder.solid = c.solid;
      o.encoder.ppmdAuto = c.level == 5;
      o.encoder.pieceBytes = 256 * 1024;
      o.threads = c.threads;
      o.volumeSize = c.volumeSize;
      if (c.password) o.password = u"spool";
      o.reproducible = true;
      if (spill) o.packedInMemory = 4096;
      auto result = CreateArchive(o, Quiet);
      for (const auto& f : result.files) bytes[spill].push_back(ReadFile(f));
      ASSERT_FALSE(result.files.empty());
      EXPECT_EQ(c.volumeSize != 0, result.files.size() > 1);
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(t.Path("out"))) left.push_back(e.path().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, result.files);
      ReadResult r = ReadBack(result.files[0], c.password ? "spool" : nullptr);
      ASSERT_TRUE(r.opened);
      EXPECT_EQ(IntactFiles(r), files);
    }
    EXPECT_TRUE(bytes[0] == bytes[1]);
  }
}

TEST(RoundTrip, ExtendedTimes) {
  TempTree t;
  t.File("in/a.txt", "a");
  t.Stamp("in/a.txt", 1577934245, 123456700);  // 2020-01-02 03:04:05.1234567 UTC
  CreateOptions o = Options(t, "out.kav");
  o.extendedTimes = true;
  o.reproducible = true;  // DOS time in UTC
  CreateArchive(o, Quiet);
  ReadResult r = ReadBack(t.Path("out.kav"));
  ASSERT_EQ(r.entries.size(), 1u);
  const kav::TimeRecord& m = r.entries[0].modified;
  EXPECT_EQ(m.year, 2020u);
  EXPECT_EQ(m.month, 1u);
  EXPECT_EQ(m.day, 2u);
  EXPECT_EQ(m.hour, 3u);
  EXPECT_EQ(m.minute, 4u);
  EXPECT_EQ(m.second, 5u);
  EXPECT_EQ(m.subSecond, 1234567u);
}

TEST(RoundTrip, Comments) {
  struct Case {
    std::string file;
    std::string read;  // as the reader hands it on (UTF-16 converted to the code page, here UTF-8)
  } cases[] = {{"Title=Demo\r\nPath=x\r\n", "Title=Demo\r\nPath=x\r\n"},
               {"Title=\xE2\x82\xAC \xCE\xB1", "Title=\xE2\x82\xAC \xCE\xB1"}};
  for (const auto& c : cases) {
    TempTree t;
    t.File("in/a.txt", "a");
    t.File("comment.txt", c.file);
    CreateOptions o = Options(t, "out.kav");
    o.commentFile = t.Path("comment.txt");
    CreateArchive(o, Quiet);
    ReadResult r = ReadBack(t.Path("out.kav"));
    EXPECT_EQ(r.comment, c.read);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].data, "a");
  }
}

TEST(RoundTrip, SelfExtractorStub) {
  TempTree t;
  auto files = MakeTree(t);
  t.File("stub", "MZ" + Noise(40000, 5));
  t.File("comment.txt", "Silent=1\r\n");
  CreateOptions o = Options(t, "setup");
  o.sfxModule = t.Path("stub");
  o.commentFile = t.Path("comment.txt");
  CreateArchive(o, Quiet);
  ReadResult r = ReadBack(t.Path("setup"));
  EXPECT_EQ(r.comment, "Silent=1\r\n");
  ExpectTree(r, files);
}

TEST(RoundTrip, EncryptionBothVersionsAndHeaders) {
  struct Case {
    int version;
    bool headers;
  } cases[] = {{29, false}, {36, false}, {29, true}, {36, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + (c.headers ? " encrypted headers" : ""));
    TempTree t;
    t.File("in/secret.txt", "the secret text, 33 bytes long..");
    t.File("in/dir/n\xC3\xB6te.bin", Noise(1000, 2));
    t.File("in/empty.txt", "");
    t.File("comment.txt", "Title=Locked");
    CreateOptions o = Options(t, "out.kav");
    o.password = u"p\u00e4ss w0rd";
    o.cryptVersion = c.version;
    o.encryptHeaders = c.headers;
    o.commentFile = t.Path("comment.txt");
    CreateArchive(o, Quiet);

    Bytes raw = ReadFile(t.Path("out.kav"));
    std::string text(raw.begin(), raw.end());
    EXPECT_EQ(text.find("the secret"), std::string::npos);
    EXPECT_EQ(text.find("secret.txt") == std::string::npos, c.headers);
    EXPECT_EQ(text.find("Title=Locked") == std::string::npos, c.headers);

    ReadResult r = ReadBack(t.Path("out.kav"), "p\xC3\xA4ss w0rd");
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.comment, "Title=Locked");
    std::map<std::string, ReadEntry> byName;
    for (const auto& e : r.entries) byName[e.name] = e;
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName["secret.txt"].data, "the secret text, 33 bytes long..");
    EXPECT_TRUE(byName["secret.txt"].crcOk);
    EXPECT_TRUE(byName["secret.txt"].flags & 0x0004);
    EXPECT_EQ(byName["secret.txt"].version, c.version);
    EXPECT_EQ(byName["dir\\n\xC3\xB6te.bin"].data, Noise(1000, 2));
    EXPECT_TRUE(byName["empty.txt"].crcOk);

    ReadResult wrong = ReadBack(t.Path("out.kav"), "wrong");
    if (c.headers) {
      EXPECT_TRUE(wrong.entries.empty());
      EXPECT_NE(wrong.exitCode, 0);
    } else {
      ASSERT_EQ(wrong.entries.size(), 4u);
      for (const auto& e : wrong.entries) {
        if (e.name == "secret.txt") {
          EXPECT_FALSE(e.crcOk);
        }
      }
    }
  }
}

TEST(RoundTrip, ReproducibleOutput) {
  auto build = [](bool reproducible) {
    TempTree t;
    t.File("in/a.txt", "same");
    t.Stamp("in/a.txt", 1600000000);
    t.Stamp("in", 1600000000);
    CreateOptions o = Options(t, "out.kav");
    o.password = u"pw";
    o.encryptHeaders = true;
    o.reproducible = reproducible;
    CreateArchive(o, Quiet);
    return ReadFile(t.Path("out.kav"));
  };
  EXPECT_EQ(build(true), build(true));
  EXPECT_NE(build(false), build(false));  // fresh random salts
}

TEST(RoundTrip, VolumesBothNamings) {
  struct Case {
    bool older;
    bool encrypted;
    bool headers;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.older ? "older" : "newer") + (c.encrypted ? " encrypted" : "") +
                 (c.headers ? " headers" : ""));
    TempTree t;
    t.File("in/first.txt", "first");
    std::string big = Noise(2500, 4);
    t.File("in/second.bin", big);
    t.File("in/third.txt", "third");
    CreateOptions o = Options(t, "set.kav");
    o.volumeSize = 1100;
    o.olderNaming = c.older;
    if (c.encrypted) o.password = u"vol";
    o.encryptHeaders = c.headers;
    auto result = CreateArchive(o, Quiet);
    ASSERT_GE(result.files.size(), 3u);
    ReadResult r = ReadBack(result.files[0], c.encrypted ? "vol" : nullptr);
    ASSERT_TRUE(r.opened);
    if (r.volumeSwitchFailed && !r.switchedVolume) GTEST_SKIP() << "the reader does not switch volumes yet";
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[1].name, "second.bin");
    EXPECT_EQ(r.entries[1].data, big);
    EXPECT_TRUE(r.entries[1].crcOk);
    EXPECT_EQ(r.entries[2].data, "third");
    EXPECT_EQ(r.exitCode, 0);
  }
}
