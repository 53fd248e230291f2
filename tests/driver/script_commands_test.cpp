/*
 * Runs short scripts through RunScript in a ScratchTest folder with a RecordingView, and checks
 * what each command changes in the run's settings, in the view's recorded calls and on disk. Each
 * call names one ScriptPhase, and commands are tied to phases. Some tests therefore run the same
 * text twice, first in PreScan and then in StartTexts, so that flags such as SavePath are set
 * before the phase that reads them. Table-driven tests call ResetRunState before each case so that
 * no setting carries over, and the whole file is built only off Windows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/script.h"
#include "driver/shortcut.h"
#include "platform/system.h"
#include "driver_fixture.h"

// These run the POSIX stand-ins (paths, links, shell scripts, .desktop files).
#ifndef _WIN32
namespace kav {
namespace {

using test::ReadFile;
using test::RecordingView;
using test::WriteFile;
namespace fs = std::filesystem;

// Gives each test a fresh scratch folder with dest_ as the current folder, plus one view whose
// call list keeps growing across Run calls until a test clears it.
class ScriptCommands : public test::ScratchTest {
 protected:
  void Run(const std::string& script, ScriptPhase phase) {
    RunScript(&view_, script.c_str(), phase);
  }
  RecordingView view_;
};

// A bare Silent and an unreadable value both give StartFixedFolder. Silent=0 after Silent=1 leaves
// Full in place, and 3 and 4 both give Start. The lowercase name still counts, but "Silent = 1"
// does not, because the line reader trims nothing and the name becomes "Silent ".
TEST_F(ScriptCommands, SilentLevels) {
  struct Case {
    const char* script;
    SilentMode level;
  } cases[] = {{"Silent", SilentMode::StartFixedFolder},
               {"Silent=1", SilentMode::Full},
               {"Silent=1\nSilent=0", SilentMode::Full},
               {"Silent=x", SilentMode::StartFixedFolder},
               {"silent=3", SilentMode::Start},
               {"Silent=0\nSilent=4", SilentMode::Start},
               {"Silent = 1", SilentMode::Off}};
  for (const auto& c : cases) {
    test::ResetRunState();
    Run(c.script, ScriptPhase::LicenseText);  // acts in every phase
    EXPECT_EQ(Settings().silent, c.level) << c.script;
    // Settings().silent keeps what the script asked for, while RunSilentMode is the level the run
    // actually uses once the command line is taken into account, as the last block shows.
    EXPECT_EQ(RunSilentMode(), c.level) << c.script;
  }
  // The command line's switch keeps the run fully silent whatever the script says.
  test::ResetRunState();
  test::TestOptions().silent = true;
  Run("Silent=0", ScriptPhase::LicenseText);
  EXPECT_EQ(Settings().silent, SilentMode::Off);
  EXPECT_EQ(RunSilentMode(), SilentMode::Full);
}

// A bare Overwrite and an empty value both mean Always, and 2 means Never. A later 0 brings back
// Ask, while a later 3 leaves the earlier Never in place.
TEST_F(ScriptCommands, OverwriteModes) {
  struct Case {
    const char* script;
    ReplacePolicy policy;
  } cases[] = {{"Overwrite", ReplacePolicy::Always},
               {"Overwrite=1", ReplacePolicy::Always},
               {"Overwrite=2", ReplacePolicy::Never},
               {"Overwrite=2\nOverwrite=0", ReplacePolicy::Ask},
               {"Overwrite=2\nOverwrite=3", ReplacePolicy::Never},
               {"Overwrite=", ReplacePolicy::Always}};
  for (const auto& c : cases) {
    test::ResetRunState();
    Run(c.script, ScriptPhase::CreateShortcuts);
    EXPECT_EQ(Settings().replace, c.policy) << c.script;
  }
}

TEST_F(ScriptCommands, CommandsActOnlyInTheirPhase) {
  const std::string script = "Title=T\nSavePath\nTempMode\nText=a\n";
  // PreScan sets only the SavePath and TempMode flags: no text is stored and the view sees no call
  // yet.
  Run(script, ScriptPhase::PreScan);
  EXPECT_TRUE(Settings().savePath);
  EXPECT_TRUE(Settings().tempMode);
  EXPECT_EQ(Settings().silent, SilentMode::StartFixedFolder);  // TempMode makes an interactive run start by itself
  EXPECT_EQ(Settings().startText.Get(), nullptr);
  EXPECT_TRUE(view_.calls.empty());
  Run(script, ScriptPhase::StartTexts);
  EXPECT_TRUE(view_.Has("title T"));
  ASSERT_NE(Settings().startText.Get(), nullptr);
  // A null script is accepted and changes nothing.
  RunScript(&view_, nullptr, ScriptPhase::StartTexts);  // no text: nothing
  // An unknown command and a line without "=" leave the start text from the earlier run as it was.
  Run("ExtSign=anything\nno command here\n", ScriptPhase::StartTexts);
  EXPECT_STREQ(Settings().startText.Get(), "a");
}

TEST_F(ScriptCommands, TextsJoinAndBlocksAreScannedToo) {
  // Text values are joined with "<br>". A bare Text takes the following brace block, whose lines
  // end in CRLF with trailing blanks removed.
  Run("Text=a\nText=b\nText\n{\nHello  \nTitle=Inside\n}\n", ScriptPhase::StartTexts);
  EXPECT_STREQ(Settings().startText.Get(), "a<br>b<br>Hello\r\nTitle=Inside\r\n");
  EXPECT_TRUE(view_.Has("title Inside"));  // block lines are commands as well
}

TEST_F(ScriptCommands, LicenseTitleAndBlock) {
  // The title goes to the view at once. Each License block replaces the text of the one before.
  Run("License=Terms\n{\nline 1\n}\nLicense\n{\nsecond\n}\n", ScriptPhase::LicenseText);
  EXPECT_TRUE(view_.Has("license title Terms"));
  EXPECT_STREQ(Settings().licenseText.Get(), "second\r\n");  // the last one wins
}

TEST_F(ScriptCommands, PathForms) {
  // Bare names are placed under this base: /opt when the tests run as root, ~/.local/opt
  // otherwise.
  fs::path base = geteuid() == 0 ? fs::path("/opt") : home_ / ".local/opt";
  struct Case {
    std::string value, expected;
  } cases[] = {
      {"Path=.\\Sub", "Sub"},
      {"Path=./Sub", "Sub"},
      {"Path=App", (base / "App").string()},
      {"Path=\"My App\"", (base / "My App").string()},
      {"Path=/srv/app", "/srv/app"},
      {"Path=D:Sub", "D:Sub"},
      {"Path=%HOME%/x", (home_ / "x").string()},
      {"Path=Sub\\Deeper", (base / "Sub/Deeper").string()},
  };
  // Forms starting with "./" or ".\" stay relative, absolute paths and "D:Sub" are kept as
  // written, %HOME% is expanded, backslashes become slashes and quotes are dropped. Each result
  // becomes the shown folder, the stored default and one offered choice.
  for (const auto& c : cases) {
    test::ResetRunState();
    view_.calls.clear();
    Run(c.value, ScriptPhase::StartTexts);
    EXPECT_EQ(view_.destination, c.expected) << c.value;
    EXPECT_STREQ(Settings().defaultDestination, c.expected.c_str()) << c.value;
    EXPECT_TRUE(view_.Has("choice " + c.expected)) << c.value;
  }
  view_.destination = "unchanged";
  // A 1100-character path is ignored as a whole, so the view keeps its earlier destination.
  Run("Path=" + std::string(1100, 'a'), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "unchanged");
}

TEST_F(ScriptCommands, SavePathRemembersTheChosenFolder) {
  // SavePath only takes effect when it is seen in PreScan, which is why both phases are run.
  const std::string script = "SavePath\nPath=/srv/app\n";
  Run(script, ScriptPhase::PreScan);
  Run(script, ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "/srv/app");
  const std::string chosen = (home_ / "elsewhere").string();
  fs::create_directory(chosen);
  // 0755 keeps the folder out of group and world write access, so it passes the ownership checks
  // of the next test and is offered again.
  fs::permissions(chosen, fs::perms(0755));
  StoreChosenDestination(chosen.c_str());

  // The next run shows the stored folder and offers both.
  test::ResetRunState();
  view_.calls.clear();
  Run(script, ScriptPhase::PreScan);
  Run(script, ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, chosen);
  EXPECT_TRUE(view_.Has("choice /srv/app"));
  EXPECT_TRUE(view_.Has("choice " + chosen));

  fs::path store = home_ / ".config/kavsfx/destinations";
  // The key is MakeRegistryValueName of the script's default path, so "/srv/app" becomes
  // "%srv%app". The file must be mode 0600 and its folder must give nothing to group or others.
  EXPECT_EQ(ReadFile(store), "%srv%app=" + chosen + "\n");
  struct stat info;
  ASSERT_EQ(stat(store.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(store.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // Without SavePath nothing is read or stored; without Path nothing is stored.
  test::ResetRunState();
  // PreScan is skipped here, so SavePath is never seen and the stored folder is not read back.
  Run(script, ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "/srv/app");
  test::ResetRunState();
  // savePath is set but no Path was given, so there is no key and the file keeps its single
  // earlier line.
  test::TestSettings().savePath = true;
  StoreChosenDestination("/nowhere");
  EXPECT_EQ(ReadFile(store), "%srv%app=" + chosen + "\n");
}

TEST_F(ScriptCommands, SavedFolderIsOfferedOnlyWhenItIsTheUsersAlone) {
  // Another user's folder: made and handed over when the tests run as root,
  // a system folder otherwise.
  fs::path foreign = "/usr";
  // Running as root, the test makes its own folder and hands it to another uid, so the foreign
  // case also works where /usr would belong to the test itself.
  if (geteuid() == 0) {
    foreign = root_ / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  fs::path own = home_ / "own", open = home_ / "open", missing = home_ / "missing";
  fs::create_directory(own);
  fs::permissions(own, fs::perms(0755));
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0777));
  fs::create_directory_symlink(own, home_ / "link-to-own");
  fs::create_directory_symlink(foreign, home_ / "link-to-foreign");
  fs::create_directory(home_ / "sticky-open");
  fs::permissions(home_ / "sticky-open", fs::perms(01777));
  struct Case {
    fs::path saved;
    bool offered;
  } cases[] = {{own, true},       {home_ / "link-to-own", true}, {open, false},
               {missing, false},  {foreign, false},              {home_ / "link-to-foreign", false},
               {home_ / "sticky-open", false}};
  const std::string script = "SavePath\nPath=/srv/app\n";
  for (const Case& c : cases) {
    test::ResetRunState();
    // Writes the remembered value directly, under the same key the script's Path produces.
    ASSERT_TRUE(sys::StoreSavedValue("%srv%app", c.saved.c_str()));
    view_.destination.clear();
    Run(script, ScriptPhase::PreScan);
    Run(script, ScriptPhase::StartTexts);
    EXPECT_EQ(view_.destination, c.offered ? c.saved.string() : "/srv/app") << c.saved;
    // A folder not offered is named in the log when Install starts.
    test::LogRecorder log;
    LogUntrustedSavedDestination();
    EXPECT_EQ(log.lines.size(), c.offered ? 0u : 1u) << c.saved;
    if (!c.offered && !log.lines.empty()) {
      EXPECT_NE(log.lines[0].find(c.saved.string()), std::string::npos) << log.lines[0];
    }
  }
}

TEST_F(ScriptCommands, RegistryValueName) {
  char name[64];
  // Each ':' and each separator becomes '%', so "C:\" turns into "C%%" and "/opt/a" into "%opt%a".
  MakeRegistryValueName("C:\\Program Files\\App", name, sizeof name);
  EXPECT_STREQ(name, "C%%Program Files%App");
  MakeRegistryValueName("/opt/a", name, sizeof name);
  EXPECT_STREQ(name, "%opt%a");
}

TEST_F(ScriptCommands, DeleteRemovesWhatTheMaskMatches) {
  WriteFile(dest_ / "a.tmp", "1");
  WriteFile(dest_ / "b.tmp", "2");
  WriteFile(dest_ / "keep.txt", "3");
  WriteFile(dest_ / "old/inner/x", "4");
  WriteFile(dest_ / "sub/c.tmp", "5");
  WriteFile(dest_ / "sub/d.dat", "6");
  // Masks are taken relative to the current folder dest_. A folder name removes its whole tree,
  // and a backslash works as a separator inside a mask.
  Run("Delete=*.tmp\nDelete=old\nDelete=sub\\*.tmp\n", ScriptPhase::DeleteFiles);
  EXPECT_FALSE(fs::exists(dest_ / "a.tmp"));
  EXPECT_FALSE(fs::exists(dest_ / "b.tmp"));
  EXPECT_TRUE(fs::exists(dest_ / "keep.txt"));
  EXPECT_FALSE(fs::exists(dest_ / "old"));
  EXPECT_FALSE(fs::exists(dest_ / "sub/c.tmp"));
  EXPECT_TRUE(fs::exists(dest_ / "sub/d.dat"));
  // Outside the DeleteFiles phase, even a mask that matches everything removes nothing.
  Run("Delete=*.*\n", ScriptPhase::StartTexts);  // other phases: nothing
  EXPECT_TRUE(fs::exists(dest_ / "keep.txt"));
}

TEST_F(ScriptCommands, DeleteNeverLeavesTheDestination) {
  WriteFile(root_ / "outside.txt", "x");
  WriteFile(root_ / "other/file.txt", "y");
  fs::create_directory_symlink(root_ / "other", dest_ / "link");
  WriteFile(dest_ / "inside.txt", "z");
  // Each of these masks tries a different way out of the destination: "..", an absolute path, a
  // link, "..." and ".. ". None may reach a file outside, and "link/../inside.txt" must not reach
  // inside.txt either.
  Run("Delete=../outside.txt\nDelete=..\\*\nDelete=" + (root_ / "outside.txt").string() +
          "\nDelete=link/*\nDelete=link/../inside.txt\nDelete=.../x\nDelete=.. /x\n",
      ScriptPhase::DeleteFiles);
  EXPECT_TRUE(fs::exists(root_ / "outside.txt"));
  EXPECT_TRUE(fs::exists(root_ / "other/file.txt"));
  EXPECT_TRUE(fs::exists(dest_ / "inside.txt"));
  // A link that the mask names is removed itself, not what it points to.
  Run("Delete=link\n", ScriptPhase::DeleteFiles);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / "link")));
  EXPECT_TRUE(fs::exists(root_ / "other/file.txt"));
}

TEST_F(ScriptCommands, TempFolderIsFreshAndPrivate) {
  // KavSFX0 is already there, so the next free number is taken.
  fs::create_directory(tmp_ / "KavSFX0");
  Run("TempMode\n", ScriptPhase::PreScan);
  Run("TempMode\n", ScriptPhase::TempFolder);
  fs::path made = tmp_ / "KavSFX1";
  EXPECT_EQ(view_.destination, made.string());
  EXPECT_STREQ(Settings().tempFolder, made.c_str());
  struct stat info;
  ASSERT_EQ(stat(made.c_str(), &info), 0);
  // The new folder must be private to the user (mode 0700), and making it must not end the dialog.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(view_.Has("end 1"));
}

TEST_F(ScriptCommands, TempModeQuestion) {
  // The text after "TempMode=" is a question and a title, split at '@' or at ','. The sequence
  // "\n" in it becomes a newline, as the second script shows.
  Run("TempMode=Install now?@Setup\n", ScriptPhase::TempFolder);
  EXPECT_TRUE(view_.Has("ask Install now?|Setup"));
  view_.calls.clear();
  Run("TempMode=Line one.\\nLine two.,My title\n", ScriptPhase::TempFolder);
  EXPECT_TRUE(view_.Has("ask Line one.\nLine two.|My title"));
  EXPECT_EQ(Status().cancel, CancelState::Running);

  // No: the run is cancelled and no folder is made.
  test::ResetRunState();
  fs::remove_all(tmp_);
  fs::create_directory(tmp_);
  view_.calls.clear();
  // Answering No cancels the run, marks TempMode as declined, ends the dialog with 1 and leaves
  // the emptied tmp_ with nothing in it.
  view_.answerYes = false;
  Run("TempMode=Go?@T\n", ScriptPhase::TempFolder);
  EXPECT_EQ(Status().cancel, CancelState::Cancelled);
  EXPECT_TRUE(Settings().tempModeDeclined);
  EXPECT_TRUE(view_.Has("end 1"));
  EXPECT_TRUE(fs::is_empty(tmp_));

  // The silent switch of the command line skips the question.
  test::ResetRunState();
  // With the command line's silent switch the question is skipped and the run goes on.
  test::TestOptions().silent = true;
  view_.calls.clear();
  Run("TempMode=Go?@T\n", ScriptPhase::TempFolder);
  EXPECT_FALSE(view_.Has("ask Go?|T"));
  EXPECT_EQ(Status().cancel, CancelState::Running);
}

}  // namespace
}  // namespace kav

#endif  // _WIN32
