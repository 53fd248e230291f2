// Pins the exact bytes of two small archives: any change of the header layout,
// flags, name or time encoding, comment block or encryption shows at once.
// After an intended format change, regenerate with KAV_UPDATE_GOLDEN=1 and
// check the new bytes with `kavpack list` before committing them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "archive_writer.h"
#include "block_walk.h"
#include "read_back.h"
#include "temp_tree.h"

using namespace kavpack_test;

namespace {

Bytes BuildGolden(bool encrypted) {
  TempTree t;
  t.File("in/hello.txt", "Hello, Kav!\n");
  t.File("in/sub/\xC3\xA9t\xC3\xA9.txt", "summer");
  t.Dir("in/sub/empty");
  t.File("comment.txt", "Title=Golden\r\n");
  t.Stamp("in/hello.txt", 1577934245, 123456700);  // 2020-01-02 03:04:05.1234567 UTC
  t.Stamp("in/sub/\xC3\xA9t\xC3\xA9.txt", 1600000000);
  t.Stamp("in/sub/empty", 1600000002);
  t.Stamp("in/sub", 1600000004);
  t.Stamp("comment.txt", 1600000006);
  // Entries carry their modes: fixed here, whatever the umask of the run.
  chmod(t.Path("in/hello.txt").c_str(), 0644);
  chmod(t.Path("in/sub/\xC3\xA9t\xC3\xA9.txt").c_str(), 0600);
  chmod(t.Path("in/sub/empty").c_str(), 0755);
  chmod(t.Path("in/sub").c_str(), 0750);

  kavpack::CreateOptions o;
  o.output = t.Path("golden.kav");
  o.baseDir = t.Path("in");
  o.inputs = {"hello.txt", "sub"};
  o.level = 0;
  o.commentFile = t.Path("comment.txt");
  o.extendedTimes = true;
  o.reproducible = true;
  if (encrypted) {
    o.password = u"golden";
    o.cryptVersion = 36;
    o.encryptHeaders = true;
  }
  kavpack::CreateArchive(o, [](const std::string&) {});
  return ReadFile(t.Path("golden.kav"));
}

void Compare(const char* file, bool encrypted) {
  std::string path = std::string(KAV_TEST_DATA) + "/" + file;
  Bytes built = BuildGolden(encrypted);
  if (std::getenv("KAV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(built.data()),
                                                static_cast<std::streamsize>(built.size()));
  }
  Bytes golden = ReadFile(path);
  ASSERT_FALSE(golden.empty()) << "missing " << path;
  size_t common = std::min(golden.size(), built.size());
  size_t first = std::mismatch(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(common), built.begin()).first -
                 golden.begin();
  EXPECT_EQ(first, common) << file << ": first difference at byte " << first;
  EXPECT_EQ(golden.size(), built.size()) << file;

  // The pinned bytes are what the module reads.
  ReadResult r = ReadBack(path, encrypted ? "golden" : nullptr);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.comment, "Title=Golden\r\n");
  ASSERT_EQ(r.entries.size(), 4u);
  EXPECT_EQ(r.entries[0].name, "hello.txt");
  EXPECT_EQ(r.entries[0].data, "Hello, Kav!\n");
  EXPECT_EQ(r.entries[0].modified.subSecond, 1234567u);
  EXPECT_EQ(r.entries[1].name, "sub");
  EXPECT_EQ(r.entries[2].name, "sub\\empty");
  EXPECT_EQ(r.entries[3].name, "sub\\\xC3\xA9t\xC3\xA9.txt");
  EXPECT_EQ(r.entries[3].data, "summer");
}

}  // namespace

TEST(Golden, PlainArchiveBytes) { Compare("golden_small.kav", false); }

TEST(Golden, EncryptedHeadersArchiveBytes) { Compare("golden_encrypted.kav", true); }
