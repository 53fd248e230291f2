// Whole extractions of volume sets written by the creator: both namings, as
// self-extractors, solid and encrypted sets, volumes without end blocks, a
// volume found through the prompt or under an older-scheme name, a cancelled
// prompt, a damaged middle volume and a volume that is no archive.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/extract_fixture.h"

using namespace kav_test;

namespace {

constexpr uint64_t kVolumeSize = 30000;

// ScriptedUi that also answers the next-volume prompt from a queue (an empty
// queue cancels) and records the names it was shown.
class VolumeUi : public ScriptedUi {
 public:
  bool PromptNextVolume(char* path, size_t capacity) override {
    asked.push_back(path);
    if (answers.empty()) {
      if (userCancels) kav::Status().Cancel();
      return false;
    }
    std::snprintf(path, capacity, "%s", answers.front().c_str());
    answers.pop_front();
    return true;
  }
  bool LoggedError(const std::string& text) const {
    return std::find(errors.begin(), errors.end(), text) != errors.end();
  }
  std::deque<std::string> answers;
  std::vector<std::string> asked;
  // An empty queue is the user's Cancel when set, else a prompt that cannot show.
  bool userCancels = false;
};

class VolumeScratch : public Scratch {
 public:
  struct Run {
    kav::RunRecord<kav::RunStatus> status;
    kav::RunRecord<kav::PasswordHolder> password;
  };
  std::unique_ptr<Run> run;

  // a.txt, then big.bin spread over several volumes, an entry the module
  // never selects (it is passed over across volumes), and z.txt last.
  void MakeTree(bool withSkipped = true) {
    WriteFile(In("a.txt"), "first\n");
    WriteFile(In("big.bin"), Noise(100000, 11));
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i % 89) + " of text\n";
    WriteFile(In("mid/text.txt"), text);
    if (withSkipped) WriteFile(In("mid/__kav_skip.bin"), Noise(70000, 5));
    WriteFile(In("z.txt"), "last\n");
  }

  void Make(kavpack::CreateOptions o, const std::string& output) {
    o.output = (root / output).string();
    o.baseDir = (root / "in").string();
    for (const auto& e : fs::directory_iterator(root / "in"))
      o.inputs.push_back(e.path().filename().string());
    std::sort(o.inputs.begin(), o.inputs.end());
    o.reproducible = true;
    if (o.volumeSize == 0) o.volumeSize = kVolumeSize;
    volumes = kavpack::CreateArchive(o, [](const std::string&) {}).files;
  }

  int ExtractSet(VolumeUi& ui) {
    // A fresh run each time; the last one stays readable afterwards.
    run.reset();
    run = std::make_unique<Run>();
    kav::FrontEndScope front(&ui);
    fs::current_path(root / "out");
    kav::ExtractAllFrom(volumes[0].c_str());
    fs::current_path(root);
    return kav::g_errors.processResult;
  }

  void ExpectTreeExtracted() const {
    for (const auto& e : fs::recursive_directory_iterator(root / "in")) {
      fs::path rel = fs::relative(e.path(), root / "in");
      fs::path out = root / "out" / rel;
      if (rel.filename().string().rfind("__kav_", 0) == 0) {
        EXPECT_FALSE(fs::exists(out)) << rel;
      } else if (e.is_directory()) {
        EXPECT_TRUE(fs::is_directory(out)) << rel;
      } else {
        ASSERT_TRUE(fs::exists(out)) << rel;
        EXPECT_TRUE(ReadFile(e.path()) == ReadFile(out)) << rel;
      }
    }
  }

  // Where the end block of a plain-header volume starts.
  static uint64_t EndBlockStart(const std::string& volume) {
    kav::ArchiveReader reader;
    EXPECT_TRUE(reader.OpenExisting(volume.c_str()));
    EXPECT_TRUE(reader.ValidateArchive(true));
    while (reader.LoadNextHeader() != 0) {
      if (reader.Block().type == kav::kEndBlock) return reader.Block().start;
      reader.SkipToBlockEnd();
    }
    ADD_FAILURE() << "no end block in " << volume;
    return 0;
  }

  std::vector<std::string> volumes;
};

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

kavpack::CreateOptions Options(int level, bool olderNaming = false, bool solid = false) {
  kavpack::CreateOptions o;
  o.level = level;
  o.encoder.level = level;
  o.encoder.solid = solid;
  o.olderNaming = olderNaming;
  return o;
}

TEST(VolumeSet, EveryNamingLevelAndSelfExtractorRoundTrips) {
  struct Case {
    const char* output;
    bool olderNaming;
    bool sfx;
    int level;
    bool solid;
    const char* first;
    const char* second;
  } cases[] = {
      {"set.kav", false, false, 0, false, "set.part1.kav", "set.part2.kav"},
      {"set.kav", false, false, 3, false, "set.part1.kav", "set.part2.kav"},
      {"set.kav", false, false, 3, true, "set.part1.kav", "set.part2.kav"},
      {"set.kav", true, false, 3, false, "set.kav", "set.k00"},
      {"set.kav", true, false, 3, true, "set.kav", "set.k00"},
      {"setup.exe", false, true, 3, false, "setup.part1.exe", "setup.part2.kav"},
      {"setup", false, true, 3, true, "setup.part1", "setup.part2"},
      {"setup.exe", true, true, 3, false, "setup.exe", "setup.k00"},
      {"setup", true, true, 0, false, "setup", "setup.k00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + (c.olderNaming ? " older" : " newer") +
                 (c.sfx ? " sfx" : "") + " level " + std::to_string(c.level) +
                 (c.solid ? " solid" : ""));
    VolumeScratch s;
    s.MakeTree();
    auto o = Options(c.level, c.olderNaming, c.solid);
    if (c.sfx) {
      // Any module will do for the core: the archive is found after it.
      WriteFile(s.root / "module.bin", "MZ" + std::string(4000, 'm'));
      o.sfxModule = (s.root / "module.bin").string();
    }
    s.Make(o, c.output);
    ASSERT_GE(s.volumes.size(), 4u);  // big.bin alone spans more than three
    EXPECT_EQ(FileName(s.volumes[0]), c.first);
    EXPECT_EQ(FileName(s.volumes[1]), c.second);

    VolumeUi ui;
    EXPECT_EQ(s.ExtractSet(ui), 0);
    s.ExpectTreeExtracted();
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_TRUE(ui.asked.empty());
    for (size_t i = 1; i < s.volumes.size(); i++) {
      std::string line = "Extracting from " + FileName(s.volumes[i]);
      EXPECT_EQ(std::count(ui.lines.begin(), ui.lines.end(), line), 1) << line;
    }
  }
}

TEST(VolumeSet, EncryptedEntriesAndHeadersAcrossVolumes) {
  struct Case {
    bool headers;
    bool solid;
    bool olderNaming;
    int cryptVersion;
  } cases[] = {{false, false, false, 36}, {true, false, false, 36}, {true, true, true, 36},
               {false, true, false, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.headers ? "headers" : "entries") + (c.solid ? " solid" : "") +
                 " v" + std::to_string(c.cryptVersion));
    VolumeScratch s;
    s.MakeTree();
    auto o = Options(3, c.olderNaming, c.solid);
    o.password = u"volume pass";
    o.encryptHeaders = c.headers;
    o.cryptVersion = c.cryptVersion;
    s.Make(o, "locked.kav");
    ASSERT_GE(s.volumes.size(), 4u);
    VolumeUi ui;
    ui.password = "volume pass";
    EXPECT_EQ(s.ExtractSet(ui), 0);
    s.ExpectTreeExtracted();
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_EQ(ui.passwordAsked, 1);  // once for the whole set
  }
}

// A volume may end without an end block: the entry that continues shows the
// way to the next volume, whether it is extracted or passed over.
TEST(VolumeSet, VolumesWithoutEndBlocks) {
  for (bool solid : {false, true}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    VolumeScratch s;
    s.MakeTree();
    s.Make(Options(3, false, solid), "set.kav");
    for (size_t i = 0; i + 1 < s.volumes.size(); i++)
      fs::resize_file(s.volumes[i], VolumeScratch::EndBlockStart(s.volumes[i]));
    VolumeUi ui;
    EXPECT_EQ(s.ExtractSet(ui), 0);
    s.ExpectTreeExtracted();
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
  }
}

// The volumes from the second on were moved to another folder: the user
// names the second (after one name that cannot be opened); the others are
// found beside it.
TEST(VolumeSet, MissingVolumeSuppliedThroughThePrompt) {
  VolumeScratch s;
  s.MakeTree();
  s.Make(Options(3), "set.kav");
  fs::create_directories(s.root / "elsewhere");
  std::vector<std::string> moved;
  for (size_t i = 1; i < s.volumes.size(); i++) {
    moved.push_back((s.root / "elsewhere" / FileName(s.volumes[i])).string());
    fs::rename(s.volumes[i], moved.back());
  }
  VolumeUi ui;
  ui.answers = {(s.root / "nowhere.kav").string(), moved[0]};
  EXPECT_EQ(s.ExtractSet(ui), 0);
  s.ExpectTreeExtracted();
  ASSERT_EQ(ui.asked.size(), 2u);
  EXPECT_EQ(ui.asked[0], s.volumes[1]);  // the expected name, to edit
  EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
}

// A newer-scheme set whose following volumes carry older-scheme names (as
// the module forms them from the first name) is read without asking.
TEST(VolumeSet, OlderSchemeNamesAreTriedWithoutAsking) {
  VolumeScratch s;
  s.MakeTree(false);
  s.Make(Options(3), "set.kav");
  ASSERT_GE(s.volumes.size(), 3u);
  char name[kav::kNameCapacity];
  std::snprintf(name, sizeof name, "%s", s.volumes[0].c_str());  // set.part1.kav
  for (size_t i = 1; i < s.volumes.size(); i++) {
    ASSERT_TRUE(kav::AdvanceVolumeName(name, true));  // set.part1.k00, .k01, ...
    fs::rename(s.volumes[i], name);
    s.volumes[i] = name;
  }
  EXPECT_EQ(FileName(s.volumes[1]), "set.part1.k00");
  VolumeUi ui;
  EXPECT_EQ(s.ExtractSet(ui), 0);
  s.ExpectTreeExtracted();
  EXPECT_TRUE(ui.asked.empty());
}

// The next volume is missing while big.bin is being written. Its first
// part's stored CRC is the CRC of that part's bytes, which for a stored
// entry is what was written; the cut-short file must still count as damaged.
TEST(VolumeSet, CancelledPromptInsideAnEntryDeletesIt) {
  for (int level : {0, 3}) {
    SCOPED_TRACE("level " + std::to_string(level));
    VolumeScratch s;
    WriteFile(s.In("a.txt"), "first\n");
    WriteFile(s.In("big.bin"), Noise(100000, 3));
    s.Make(Options(level), "set.kav");
    ASSERT_GE(s.volumes.size(), 3u);
    fs::remove(s.volumes[1]);
    VolumeUi ui;  // cancels
    EXPECT_EQ(s.ExtractSet(ui), 3);
    ASSERT_EQ(ui.asked.size(), 1u);
    EXPECT_EQ(ui.asked[0], s.volumes[1]);
    EXPECT_TRUE(ui.LoggedError("The required volume is absent"));
    EXPECT_TRUE(ui.LoggedError("CRC failed in big.bin"));
    EXPECT_EQ(ReadFile(s.Out("a.txt")), "first\n");
    EXPECT_FALSE(fs::exists(s.Out("big.bin")));
  }
}

// The user's Cancel at the prompt, inside an entry and at an end block: a
// cancelled run (255) that removes the partial entry, with no word of damage.
TEST(VolumeSet, UserCancelIsReportedAsCancel) {
  for (bool insideEntry : {true, false}) {
    SCOPED_TRACE(insideEntry ? "inside an entry" : "at an end block");
    VolumeScratch s;
    WriteFile(s.In("a.txt"), "first\n");
    WriteFile(s.In(insideEntry ? "big.bin" : "m/__kav_skip.bin"), Noise(100000, 3));
    WriteFile(s.In("z.txt"), "last\n");
    s.Make(Options(0), "set.kav");
    ASSERT_GE(s.volumes.size(), 3u);
    fs::remove(s.volumes[1]);
    VolumeUi ui;
    ui.userCancels = true;
    EXPECT_EQ(s.ExtractSet(ui), 255);
    EXPECT_EQ(ui.asked.size(), 1u);
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_NE(std::find(ui.lines.begin(), ui.lines.end(),
                        "The next volume was not given: cancelled by the user"),
              ui.lines.end());
    EXPECT_EQ(ReadFile(s.Out("a.txt")), "first\n");
    EXPECT_FALSE(fs::exists(s.Out("big.bin")));
    EXPECT_FALSE(fs::exists(s.Out("z.txt")));
  }
}

// Cancelled at an end block that announces another volume, while an entry
// that is not selected is passed over: the walk stops with code 1.
TEST(VolumeSet, CancelledPromptAtAnEndBlock) {
  VolumeScratch s;
  WriteFile(s.In("a.txt"), "first\n");
  WriteFile(s.In("m/__kav_skip.bin"), Noise(100000, 4));
  WriteFile(s.In("z.txt"), "last\n");
  s.Make(Options(0), "set.kav");
  ASSERT_GE(s.volumes.size(), 3u);
  fs::remove(s.volumes[1]);
  VolumeUi ui;
  EXPECT_EQ(s.ExtractSet(ui), 1);
  EXPECT_EQ(ui.asked.size(), 1u);
  EXPECT_TRUE(ui.LoggedError("The required volume is absent"));
  EXPECT_EQ(ReadFile(s.Out("a.txt")), "first\n");
  EXPECT_FALSE(fs::exists(s.Out("z.txt")));
}

// Cancel gives the reader back its previous volume where it stood; position
// guards made before the switch no longer move it.
TEST(VolumeSet, CancelReopensThePreviousVolumeInPlace) {
  VolumeScratch s;
  s.MakeTree(false);
  s.Make(Options(0), "set.kav");
  fs::remove(s.volumes[1]);
  VolumeUi ui;
  kav::FrontEndScope front(&ui);
  kav::g_errors.Reset();
  kav::ArchiveReader reader;
  ASSERT_TRUE(reader.OpenExisting(s.volumes[0].c_str()));
  ASSERT_TRUE(reader.ValidateArchive(true));
  while (reader.LoadNextHeader() != 0 && reader.Block().type != kav::kEndBlock)
    reader.SkipToBlockEnd();
  ASSERT_EQ(reader.Block().type, kav::kEndBlock);
  uint64_t here = reader.Position();
  {
    kav::PositionGuard guard(reader.File());
    EXPECT_FALSE(kav::SwitchToNextVolume(reader, nullptr));
    EXPECT_EQ(reader.Position(), here);
    reader.MoveTo(0);
  }
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_STREQ(reader.ArchiveName(), s.volumes[0].c_str());
  EXPECT_EQ(reader.Position(), 0u) << "the guard of the closed volume moved the reopened one";
  EXPECT_TRUE(ui.LoggedError("The required volume is absent"));
}

TEST(VolumeSet, DamagedMiddleVolume) {
  VolumeScratch s;
  s.MakeTree(false);
  s.Make(Options(0), "set.kav");
  ASSERT_GE(s.volumes.size(), 4u);
  std::string middle = ReadFile(s.volumes[1]);
  middle[middle.size() / 2] ^= 0x55;
  WriteFile(s.volumes[1], middle);
  VolumeUi ui;
  EXPECT_EQ(s.ExtractSet(ui), 3);
  EXPECT_TRUE(ui.LoggedError("Packed data CRC failed in big.bin"));
  EXPECT_TRUE(ui.LoggedError("CRC failed in big.bin"));
  EXPECT_FALSE(fs::exists(s.Out("big.bin")));
  EXPECT_EQ(ReadFile(s.Out("z.txt")), "last\n");  // the run went on
}

TEST(VolumeSetDeathTest, AVolumeThatIsNoArchiveEndsTheRun) {
  VolumeScratch s;
  s.MakeTree(false);
  s.Make(Options(0), "set.kav");
  WriteFile(s.volumes[1], std::string(5000, 'x'));
  EXPECT_EXIT(
      {
        VolumeUi ui;
        s.ExtractSet(ui);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "");
}

}  // namespace
#endif
