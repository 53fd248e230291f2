// Whole extractions: the creator writes an archive, the extraction core runs
// over it in a fresh folder, and the tree and the exit code are compared.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "extract_fixture.h"

using kav::ReplaceChoice;
using namespace kav_test;

namespace {

// Sets the one level in both the writer's and the encoder's field so the two cannot disagree;
// callers change solid, password and other settings on the returned copy.
kavpack::CreateOptions Level(int level) {
  kavpack::CreateOptions o;
  o.level = level;
  o.encoder.level = level;
  return o;
}

// The tree holds a small text file, 300000 pseudo-random bytes from Noise with seed 7 that barely
// compress, 5000 text lines, a zero-length file and an empty folder, all below one top folder.
void MakeSampleTree(Scratch& s) {
  WriteFile(s.In("top/readme.txt"), "hello\n");
  WriteFile(s.In("top/sub/deeper/data.bin"), Noise(300000, 7));
  std::string text;
  // With i % 97 the lines repeat every 97, which gives the compressor long matches next to the
  // noisy file.
  for (int i = 0; i < 5000; i++) text += "line " + std::to_string(i % 97) + " of a text file\n";
  WriteFile(s.In("top/sub/text.txt"), text);
  WriteFile(s.In("top/empty.txt"), "");
  fs::create_directories(s.In("top/empty-folder"));
}

// Walks only the input tree, so extra files in out/ go unnoticed here. Each input path must exist
// under out/ with the same kind, and files must have the same bytes. ASSERT_TRUE leaves only this
// helper, not the calling test.
void ExpectSameTree(const Scratch& s) {
  for (const auto& e : fs::recursive_directory_iterator(s.root / "in")) {
    fs::path rel = fs::relative(e.path(), s.root / "in");
    fs::path out = s.root / "out" / rel;
    ASSERT_TRUE(fs::exists(out)) << rel;
    if (e.is_directory()) {
      EXPECT_TRUE(fs::is_directory(out)) << rel;
    } else {
      EXPECT_EQ(ReadFile(e.path()), ReadFile(out)) << rel;
    }
  }
}

}  // namespace

// Eight combinations: levels 0, 1, 3 and 5, each without and with solid. Each gets its own
// Scratch, so outputs of one pass never meet the next.
TEST(Extract, TreeRoundTripsAtEveryLevel) {
  for (int level : {0, 1, 3, 5}) {
    for (bool solid : {false, true}) {
      Scratch s;
      MakeSampleTree(s);
      auto o = Level(level);
      o.encoder.solid = solid;
      s.Pack(o);
      ScriptedUi ui;
      EXPECT_EQ(s.Extract(ui), 0) << "level " << level << " solid " << solid;
      EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
      ExpectSameTree(s);
    }
  }
}

// Files and folders; a folder keeps its time although its files are
// written after it.
TEST(Extract, ModificationTimeIsRestored) {
  Scratch s;
  WriteFile(s.In("a.txt"), "abc");
  WriteFile(s.In("dir/inner/b.txt"), "def");
  // utimensat takes the access time first and the modification time second; both are set to the
  // same second here.
  timespec t[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, s.In("a.txt").c_str(), t, 0);
  timespec folder[2] = {{1500000000, 0}, {1500000000, 0}};
  utimensat(AT_FDCWD, s.In("dir/inner").c_str(), folder, 0);
  utimensat(AT_FDCWD, s.In("dir").c_str(), folder, 0);
  s.Pack(Level(0));
  ScriptedUi ui;
  ASSERT_EQ(s.Extract(ui), 0);
  struct stat st;
  ASSERT_EQ(stat(s.Out("a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);
  // b.txt is written inside dir/inner after both folders exist. Their times can only still read
  // 1500000000 if extraction applies folder times after the files below them.
  for (const char* name : {"dir", "dir/inner"}) {
    ASSERT_EQ(stat(s.Out(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1500000000) << name;
  }
}

// Runs for crypt versions 29 and 36. Each pass reuses one archive for three extractions: right
// password, wrong password and declined.
TEST(Extract, PasswordRightAndWrong) {
  for (int version : {29, 36}) {
    Scratch s;
    WriteFile(s.In("secret.txt"), Noise(5000, 3) + std::string(3000, 'x'));
    auto o = Level(3);
    o.password = u"correct horse";
    o.cryptVersion = version;
    s.Pack(o);

    ScriptedUi good;
    good.password = "correct horse";
    EXPECT_EQ(s.Extract(good), 0);
    EXPECT_EQ(ReadFile(s.Out("secret.txt")), ReadFile(s.In("secret.txt")));
    // Removing the extracted file keeps the later runs free of a replace prompt.
    fs::remove(s.Out("secret.txt"));

    ScriptedUi bad;
    bad.password = "wrong";
    // A wrong password gives exit 3 and exactly one error line. The file that failed its check
    // must be deleted, not left half-written.
    EXPECT_EQ(s.Extract(bad), 3);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], "CRC failed in the encrypted file secret.txt (wrong password ?)");
    EXPECT_FALSE(fs::exists(s.Out("secret.txt"))) << "a file that failed its CRC must not remain";

    // Cancel at the prompt: a cancelled run, not a damaged archive.
    ScriptedUi declined;
    // declined has an empty password and an empty queue, so AskPassword cancels the status and
    // returns false. The run ends with 255 and only a log line, no error.
    EXPECT_EQ(s.Extract(declined), 255);
    EXPECT_TRUE(declined.errors.empty()) << declined.errors.front();
    EXPECT_NE(std::find(declined.lines.begin(), declined.lines.end(),
                        "Password entry cancelled for secret.txt"),
              declined.lines.end());
    // kav::Status() still reads the finished run, because NewRun replaces the record only at the
    // next extraction.
    EXPECT_EQ(kav::Status().cancel, kav::CancelState::Cancelled);
  }
}

// A mistyped password costs the entry it failed on, not every later one:
// the next encrypted entry asks again.
TEST(Extract, WrongPasswordIsAskedAgainForTheNextEntry) {
  Scratch s;
  WriteFile(s.In("a.txt"), Noise(4000, 1));
  WriteFile(s.In("b.txt"), Noise(4000, 2));
  auto o = Level(3);
  o.password = u"right";
  s.Pack(o);
  ScriptedUi ui;
  // The first prompt takes "wrong" and the second "right". Once the queue is empty, `password`
  // keeps the last answer for any further prompt.
  ui.passwords = {"wrong", "right"};
  EXPECT_EQ(s.Extract(ui), 3);
  // Two prompts: one for a.txt and one more for b.txt, because the failure on a.txt dropped the
  // password.
  EXPECT_EQ(ui.passwordAsked, 2);
  EXPECT_EQ(ui.errors, std::vector<std::string>{"CRC failed in the encrypted file a.txt (wrong password ?)"});
  EXPECT_FALSE(fs::exists(s.Out("a.txt")));
  EXPECT_EQ(ReadFile(s.Out("b.txt")), ReadFile(s.In("b.txt")));
  // The flag outlives the run and is read from the last record.
  EXPECT_TRUE(kav::Status().passwordMayBeWrong);
}

TEST(Extract, DamagedDataLeavesNoPartialFile) {
  Scratch s;
  WriteFile(s.In("big.txt"), std::string(200000, 'a') + Noise(100000, 9));
  s.Pack(Level(3));
  std::string bytes = ReadFile(s.Archive());
  // XOR with the nonzero mask 0x5A changes each chosen byte: one near the middle and one 100 bytes
  // before the end. Each pass rewrites the archive from the intact copy, so only one byte differs
  // at a time.
  for (size_t at : {bytes.size() / 2, bytes.size() - 100}) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
    WriteFile(s.Archive(), damaged);
    ScriptedUi ui;
    EXPECT_EQ(s.Extract(ui), 3) << at;
    EXPECT_FALSE(fs::exists(s.Out("big.txt"))) << at;
  }
}

TEST(Extract, OverwriteAnswers) {
  struct Case {
    std::vector<ReplaceChoice> replies;
    bool policyNever;
    std::string expectA, expectB;
    int code;  // 1 when nothing at all was extracted
  };
  // Replies are taken in entry order, a.txt then b.txt, since Pack sorts its inputs. In row 3,
  // NoToAll given on a.txt also covers b.txt. In row 4, the Never policy keeps every file without
  // asking.
  const Case cases[] = {
      {{ReplaceChoice::Yes, ReplaceChoice::No}, false, "new a", "old b", 0},
      {{ReplaceChoice::YesToAll}, false, "new a", "new b", 0},
      {{ReplaceChoice::NoToAll}, false, "old a", "old b", 1},
      {{}, true, "old a", "old b", 1},
  };
  for (const Case& c : cases) {
    Scratch s;
    WriteFile(s.In("a.txt"), "new a");
    WriteFile(s.In("b.txt"), "new b");
    s.Pack(Level(0));
    WriteFile(s.Out("a.txt"), "old a");
    WriteFile(s.Out("b.txt"), "old b");
    // a.txt is read-only, yet rows 1 and 2 expect "new a", so replacing must get past the missing
    // write permission.
    chmod(s.Out("a.txt").c_str(), 0444);  // read-only files are replaced too
    ScriptedUi ui;
    ui.replies.assign(c.replies.begin(), c.replies.end());
    int code;
    // Extract() calls NewRun and would throw the policy away, so this branch repeats its steps by
    // hand after setting replace on the fresh record.
    if (c.policyNever) {
      s.NewRun().status->replace = kav::ReplacePolicy::Never;
      kav::FrontEndScope front(&ui);
      fs::current_path(s.root / "out");
      kav::ExtractAllFrom(s.Archive().c_str());
      fs::current_path(s.root);
      code = kav::g_errors.processResult;
      EXPECT_EQ(ui.replaceAsked, 0);
    } else {
      code = s.Extract(ui);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ReadFile(s.Out("a.txt")), c.expectA);
    EXPECT_EQ(ReadFile(s.Out("b.txt")), c.expectB);
  }
}

// The renamed entry stays in its own folder: the prompt's buffer gets "other.txt", and the result
// appears as dir/other.txt while dir/a.txt keeps "old".
TEST(Extract, RenameWritesTheEntryUnderTheNewName) {
  Scratch s;
  WriteFile(s.In("dir/a.txt"), "new");
  s.Pack(Level(0));
  WriteFile(s.Out("dir/a.txt"), "old");
  ScriptedUi ui;
  ui.replies = {ReplaceChoice::Rename};
  ui.renameTo = "other.txt";
  EXPECT_EQ(s.Extract(ui), 0);
  EXPECT_EQ(ReadFile(s.Out("dir/a.txt")), "old");
  EXPECT_EQ(ReadFile(s.Out("dir/other.txt")), "new");
}

TEST(Extract, CancelAtTheReplacePromptEndsTheRun) {
  Scratch s;
  WriteFile(s.In("a.txt"), "new");
  s.Pack(Level(0));
  WriteFile(s.Out("a.txt"), "old");
  // EXPECT_EXIT runs the block in a child process. Cancel at the replace prompt must end that
  // process with 255 before std::exit(0) is reached; if extraction returned instead, the child
  // would exit 0 and the check would fail.
  EXPECT_EXIT(
      {
        ScriptedUi ui;
        ui.replies = {ReplaceChoice::Cancel};
        s.Extract(ui);
        std::exit(0);
      },
      testing::ExitedWithCode(255), "");
  // The child shares the file system, so this checks the cancelled run left the existing file as
  // it was.
  EXPECT_EQ(ReadFile(s.Out("a.txt")), "old");
}

TEST(Extract, HostileNamesStayInsideTheDestination) {
  // The names mix backslashes, a drive letter, a share prefix, an absolute path and climbing
  // parts. HandArchive writes them as they are.
  const char* names[] = {
      "..\\..\\evil1.txt", "../../evil2.txt", "a\\..\\..\\evil3.txt", "C:\\evil4.txt",
      "\\\\server\\share\\evil5.txt", "/etc/evil6.txt", "..\\/..\\evil7.txt", ".\\..\\evil8.txt",
      "dir/../../evil9.txt",
  };
  Scratch s;
  // Extracting from out/deep means a name that climbs one or two levels would land in out/ or the
  // scratch root, where the scan below can still find it.
  fs::create_directories(s.root / "out" / "deep");
  HandArchive a;
  std::string content = "payload";
  for (const char* n : names) a.Entry(n, &content);
  a.End();
  a.Save(s.Archive());
  ScriptedUi ui;
  s.NewRun();
  {
    kav::FrontEndScope front(&ui);
    fs::current_path(s.root / "out" / "deep");
    kav::ExtractAllFrom(s.Archive().c_str());
    fs::current_path(s.root);
  }
  // Each hostile name is expected to be taken in without an error: exit 0, not a refusal.
  EXPECT_EQ(kav::g_errors.processResult, 0);
  // Nothing may appear anywhere but below out/deep.
  for (const auto& e : fs::recursive_directory_iterator(s.root)) {
    // Every regular file named evil* anywhere in the scratch folder must have a path relative to
    // out/deep that does not begin with "..".
    if (e.is_regular_file() && e.path().filename().string().rfind("evil", 0) == 0) {
      std::string rel = fs::relative(e.path(), s.root / "out" / "deep").string();
      EXPECT_NE(rel.substr(0, 2), "..") << e.path();
    }
  }
  // Each of the nine files must also exist somewhere below out/deep, so no entry was dropped
  // instead of kept inside.
  for (int i = 1; i <= 9; i++) {
    bool found = false;
    for (const auto& e : fs::recursive_directory_iterator(s.root / "out" / "deep"))
      found |= e.path().filename() == "evil" + std::to_string(i) + ".txt";
    EXPECT_TRUE(found) << i;
  }
}

TEST(Extract, NamesLegalHereAreKept) {
  // '?' cannot be created on Windows (there the name is repaired to '_');
  // a POSIX file system takes it as it is.
  Scratch s;
  HandArchive a;
  std::string content = "q";
  a.Entry("what?.txt", &content);
  a.End();
  a.Save(s.Archive());
  ScriptedUi ui;
  EXPECT_EQ(s.Extract(ui), 0);
  EXPECT_EQ(ReadFile(s.Out("what?.txt")), "q");
}

TEST(Extract, AnEntryNamedAsteriskDoesNotEndTheRun) {
  // Every entry is taken: a name that reads like a wildcard is just a name,
  // and what follows it is extracted too.
  Scratch s;
  HandArchive a;
  std::string star = "star", after = "after";
  a.Entry("*", &star);
  a.Entry("after.txt", &after);
  a.End();
  a.Save(s.Archive());
  ScriptedUi ui;
  // The exit code is not checked here; only the file after the "*" entry and, off Windows, the "*"
  // file itself.
  s.Extract(ui);
  EXPECT_EQ(ReadFile(s.Out("after.txt")), "after");
#ifndef _WIN32
  EXPECT_EQ(ReadFile(s.Out("*")), "star");
#endif
}

TEST(Extract, UnknownMethodAndEmptyArchive) {
  Scratch s;
  HandArchive a;
  std::string content = "zz";
  // The entry is written with version 20 and method 0x33. The expected result is the "Unknown
  // method" error, exit 1 since nothing was extracted, and no file left behind.
  a.Entry("old.bin", &content, 0, 0x20, 20, 0x33);
  a.End();
  a.Save(s.Archive());
  ScriptedUi ui;
  EXPECT_EQ(s.Extract(ui), 1);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Unknown method in old.bin");
  EXPECT_FALSE(fs::exists(s.Out("old.bin")));
}

TEST(Extract, FolderEntryAndFileOfTheSameName) {
  // A folder entry followed by a file entry of the same name, and the other
  // way round: nothing escapes, and the run reports the conflict.
  Scratch s;
  HandArchive a;
  std::string content = "file";
  // A null content makes Entry write a folder entry, with the folder flags and attribute 0x10.
  a.Entry("x", nullptr);
  a.Entry("x", &content);
  a.Entry("y", &content);
  a.Entry("y", nullptr);
  a.End();
  a.Save(s.Archive());
  ScriptedUi ui;
  // Two No replies answer replace prompts, if any come, for the second entries that clash with the
  // first.
  ui.replies = {ReplaceChoice::No, ReplaceChoice::No};
  int code = s.Extract(ui);
  EXPECT_TRUE(fs::is_directory(s.Out("x")));
  EXPECT_TRUE(fs::is_regular_file(s.Out("y")));
  // Exit 9 is the code this run must end with after the two clashes.
  EXPECT_EQ(code, 9);
}

TEST(Extract, SolidArchiveWithManySmallFiles) {
  Scratch s;
  // 1000 files whose sizes differ by i % 50 extra bytes, all in one solid stream.
  for (int i = 0; i < 1000; i++)
    WriteFile(s.In("many/f" + std::to_string(i) + ".txt"),
              "file number " + std::to_string(i) + " " + std::string(i % 50, 'z'));
  auto o = Level(3);
  o.encoder.solid = true;
  s.Pack(o);
  ScriptedUi ui;
  EXPECT_EQ(s.Extract(ui), 0);
  ExpectSameTree(s);
  // 1001 lines: 1000 files plus one for the folder many.
  EXPECT_EQ(ui.lines.size(), 1001u);  // one "Extracting" line per entry
}

namespace {

// Sets the declared unpacked size of the archive's first file entry and
// mends its header CRC.
void DeclareFirstFileSize(const std::string& path, uint32_t size) {
  std::string bytes = ReadFile(path);
  auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8)); };
  // Walks the blocks that follow the seven-byte marker; ASSERT_NE here returns only from this
  // helper.
  size_t pos = bytes.find(std::string("Kav!\x1A\x07\x00", 7));
  ASSERT_NE(pos, std::string::npos);
  pos += 7;
  while (uint8_t(bytes[pos + 2]) != 0x74) pos += u16(pos + 5) + ((u16(pos + 3) & 0x8000) ? u16(pos + 7) : 0);
  // The unpacked size is little-endian at offset 11, right after the packed size at 7, as
  // HandArchive lays it out.
  for (int i = 0; i < 4; i++) bytes[pos + 11 + i] = char(size >> (8 * i));
  size_t headerSize = u16(pos + 5);
  // The new header CRC covers the header from the type byte on; its low 16 bits go in front, as
  // Block does in HandArchive.
  uint32_t crc = kav::Crc32(bytes.data() + pos + 2, headerSize - 2);
  bytes[pos] = char(crc);
  bytes[pos + 1] = char(crc >> 8);
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Extract, DataShorterThanItsDeclaredSizeIsDamaged) {
  // The CRC covers only the bytes that came, so it matches; the entry is
  // still damaged: reported like a CRC failure, file removed, exit 3.
  // A size the archiver did not have (0xFFFFFFFF) is no claim: the data
  // decides.
  struct Case {
    int level;
    uint32_t declared;
    bool damaged;
  };
  const std::string content = Noise(3000, 7) + std::string(5000, 'a');
  for (Case c : {Case{0, 8001, true}, Case{0, 0x40000000, true}, Case{3, 8001, true},
                 Case{3, 0x40000000, true}, Case{3, 0xFFFFFFFF, false}}) {
    // SCOPED_TRACE adds the level and declared size to every failure inside this pass.
    SCOPED_TRACE(testing::Message() << "level " << c.level << " declared " << c.declared);
    Scratch s;
    WriteFile(s.In("short.bin"), content);
    s.Pack(Level(c.level));
    DeclareFirstFileSize(s.Archive(), c.declared);
    ScriptedUi ui;
    EXPECT_EQ(s.Extract(ui), c.damaged ? 3 : 0);
    if (c.damaged) {
      ASSERT_EQ(ui.errors.size(), 1u);
      EXPECT_EQ(ui.errors[0], "CRC failed in short.bin");
      EXPECT_FALSE(fs::exists(s.Out("short.bin")));
    } else {
      EXPECT_TRUE(ui.errors.empty());
      EXPECT_EQ(ReadFile(s.Out("short.bin")), content);
    }
  }
}

}  // namespace

// Names outside any 8-bit code page, in both stored forms: the wide name
// creates the file, folders included, whatever the narrow form can spell.
TEST(Extract, UnicodeNamesInBothFormsKeepTheirLetters) {
  const char* names[] = {
      "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",  // Cyrillic
      "\xCE\xB1\xCE\xB2\xCE\xB3/\xCE\x94\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE.txt",  // Greek
      "\xE6\x95\xB0\xE6\x8D\xAE/\xE6\xB5\x8B\xE8\xAF\x95.txt",                          // CJK
      "mixed \xF0\x9F\x98\x80 emoji.txt",                                               // outside the BMP
  };
  // Runs once with plain names and once with packedNames, the two stored forms.
  for (bool packed : {false, true}) {
    Scratch s;
    for (const char* n : names) WriteFile(s.In(n), std::string("content of ") + n);
    auto o = Level(1);
    o.packedNames = packed;
    s.Pack(o);
    ScriptedUi ui;
    EXPECT_EQ(s.Extract(ui), 0) << "packed " << packed;
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    ExpectSameTree(s);
    size_t outCount = 0;
    for (auto it = fs::recursive_directory_iterator(s.root / "out"); it != fs::end(it); ++it)
      ++outCount;
    // 7 entries: the first three names each give one folder and one file, and the last gives one
    // file, so 3 + 3 + 1 = 7.
    EXPECT_EQ(outCount, 7u) << "no stray names beside the right ones (packed " << packed << ")";
  }
}
