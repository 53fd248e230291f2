#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "driver/script.h"
#include "driver/setup_launch.h"
#include "driver/shortcut.h"
#include "driver_fixture.h"

// These run the POSIX stand-ins (paths, links, shell scripts, .desktop files).
#ifndef _WIN32
namespace kav {
namespace {

using test::ReadFile;
using test::RecordingView;
using test::WriteFile;
namespace fs = std::filesystem;

// Writes its arguments, one per line, into the file named by $1.
const char kRecorder[] = "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do echo \"$a\"; done > \"$out\"\n";

class SetupLaunch : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    WriteFile(dest_ / "record.sh", kRecorder, true);
    WriteFile(dest_ / "my tool/record.sh", kRecorder, true);
  }
  std::string WaitForFile(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ReadFile(path);
  }
  RecordingView view_;
};

TEST_F(SetupLaunch, PresetupIsWaitedForAndGetsTheTail) {
  std::strcpy(test::TestOptions().commandTail, " /s \"two words\"");
  RunScript(&view_, "Presetup=record.sh out1 \"a b\" c\n", ScriptPhase::RunPresetup);
  // Waited for: the file is complete when the command returns.
  EXPECT_EQ(ReadFile(dest_ / "out1"), "a b\nc\n/s\ntwo words\n");
  EXPECT_TRUE(view_.Has("hide"));
  EXPECT_TRUE(view_.Has("show"));
}

TEST_F(SetupLaunch, QuotedProgramNameWithBlanks) {
  RunScript(&view_, "Presetup=\"my tool/record.sh\" out2 x\n", ScriptPhase::RunPresetup);
  EXPECT_EQ(ReadFile(dest_ / "out2"), "x\n");
  WriteFile(dest_ / "sub/record.sh", kRecorder, true);
  RunScript(&view_, "Presetup=sub\\record.sh out3 y\n", ScriptPhase::RunPresetup);
  EXPECT_EQ(ReadFile(dest_ / "out3"), "y\n");  // Windows separators in the program path
}

TEST_F(SetupLaunch, PresetupOfAMissingProgramStartsNothing) {
  WriteFile(dest_ / "tool.exe", kRecorder, true);
  RunScript(&view_, "Presetup=missing.sh out3\n", ScriptPhase::RunPresetup);
  EXPECT_TRUE(view_.calls.empty());
  // Present only with ".exe": it is tried as written, which here fails quietly.
  RunScript(&view_, "Presetup=tool out4\n", ScriptPhase::RunPresetup);
  EXPECT_FALSE(fs::exists(dest_ / "out4"));
}

TEST_F(SetupLaunch, SetupRunsAfterTheDialogWithoutWaiting) {
  char command[4096] = "record.sh out5 y";
  RunSetupCommand(command, false, nullptr);
  EXPECT_EQ(WaitForFile(dest_ / "out5"), "y\n");
  // Too long commands are not run at all.
  std::string tooLong = "record.sh out6 " + std::string(1000, 'z');
  std::strcpy(command, tooLong.c_str());
  RunSetupCommand(command, false, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(dest_ / "out6"));
}

TEST_F(SetupLaunch, NothingGoesThroughAShell) {
  RunScript(&view_, "Presetup=record.sh out7 ;touch$IFS\"pwned\" `touch pwned2`\n",
            ScriptPhase::RunPresetup);
  EXPECT_EQ(ReadFile(dest_ / "out7"), ";touch$IFSpwned\n`touch\npwned2`\n");
  EXPECT_FALSE(fs::exists(dest_ / "pwned"));
  EXPECT_FALSE(fs::exists(dest_ / "pwned2"));
}

TEST_F(SetupLaunch, CleanUpRemovesOnlyTheTemporaryFolder) {
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  test::TestSettings().tempMode = true;
  fs::path temp = folder;
  WriteFile(temp / "a/b.txt", "x");
  WriteFile(root_ / "precious/keep.txt", "y");
  fs::create_directory_symlink(root_ / "precious", temp / "a/link");
  fs::current_path(temp);
  CleanUpTempFolder();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(fs::current_path(), tmp_);
  EXPECT_TRUE(fs::exists(root_ / "precious/keep.txt"));  // the link was not followed

  // Not a KavSFX folder: nothing is removed.
  fs::current_path(dest_);
  test::TestSettings().tempFolder[0] = 0;
  CleanUpTempFolder();
  EXPECT_TRUE(fs::exists(dest_ / "record.sh"));

  // Declined: nothing is touched.
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  fs::current_path(folder);
  test::TestSettings().tempModeDeclined = true;
  CleanUpTempFolder();
  EXPECT_TRUE(fs::exists(folder));
}

TEST_F(SetupLaunch, CleanUpGoesByTheStoredFolderNotTheCurrentOne) {
  // The run stands in a KavSFX folder it did not make (the user's own): that
  // one keeps its files; the folder the run made goes, wherever the run is.
  fs::path foreign = dest_ / "KavSFX7";
  WriteFile(foreign / "mine.txt", "keep");
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  test::TestSettings().tempMode = true;
  WriteFile(fs::path(folder) / "x/y.txt", "z");
  fs::current_path(foreign);
  CleanUpTempFolder();
  EXPECT_EQ(ReadFile(foreign / "mine.txt"), "keep");
  EXPECT_FALSE(fs::exists(folder));

  // Without a folder of its own the clean-up touches nothing at all.
  fs::current_path(foreign);
  CleanUpTempFolder();
  EXPECT_EQ(ReadFile(foreign / "mine.txt"), "keep");
}

TEST_F(SetupLaunch, CleanUpRemovesTreesDeeperThanNamesAllow) {
  // Entry names of 1023 characters reach about 510 levels; every one goes.
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  fs::current_path(folder);
  for (int level = 0; level < 600; ++level) {
    std::ofstream("f") << "x";
    fs::create_directory("d");
    fs::current_path("d");
  }
  std::ofstream("last") << "x";
  fs::create_symlink(dest_ / "record.sh", "link");
  fs::current_path(dest_);
  CleanUpTempFolder();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(dest_ / "record.sh"));
}

TEST_F(SetupLaunch, CancelledRunTakesBackItsEmptyTempFolder) {
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  CleanUpTempFolder();  // the current folder is still the old one
  EXPECT_FALSE(fs::exists(folder));
}

class Shortcuts : public test::ScratchTest {
 protected:
  void Run(const std::string& line) {
    RunScript(nullptr, ("Shortcut=" + line + "\n").c_str(), ScriptPhase::CreateShortcuts);
  }
  fs::path apps() { return home_ / ".local/share/applications"; }
};

TEST_F(Shortcuts, DesktopFilesInTheirLocations) {
  WriteFile(dest_ / "bin/app", "x", true);
  WriteFile(dest_ / "bin/app.png", "png");
  Run("p,bin/app --fast x,Tools\\Sub,The app,Launcher,bin/app.png");
  std::string entry = ReadFile(apps() / "Tools/Sub/Launcher.desktop");
  std::string target = (dest_ / "bin/app").string();
  EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Launcher\nExec=\"" + target +
                       "\" \"--fast\" \"x\"\nPath=" + (dest_ / "bin").string() +
                       "\nComment=The app\nIcon=" + (dest_ / "bin/app.png").string() + "\n");

  Run("T,bin/app,,,Start.LNK");
  EXPECT_TRUE(fs::exists(home_ / ".config/autostart/Start.desktop"));
  Run("S,bin/app");
  EXPECT_TRUE(fs::exists(apps() / "app.desktop"));
  Run(",bin/app,,,Desk");
  Run("X,bin/app,,,Desk2");
  fs::path desktop = home_ / "Desktop";
  EXPECT_TRUE(fs::exists(desktop / "Desk.desktop"));
  EXPECT_TRUE(fs::exists(desktop / "Desk2.desktop"));
}

TEST_F(Shortcuts, SourceAndArgumentsSplitting) {
  WriteFile(dest_ / "run me", "x", true);
  WriteFile(dest_ / "tool", "x", true);
  Run("P,run me,,,a");  // exists as a whole: no arguments
  EXPECT_NE(ReadFile(apps() / "a.desktop").find("Exec=\"" + (dest_ / "run me").string() + "\"\n"),
            std::string::npos);
  Run("P,tool  x  y,,,b");  // the existing prefix is the file
  EXPECT_NE(ReadFile(apps() / "b.desktop").find("\" \"x\" \"y\"\n"), std::string::npos);
  Run("P,tool $HOME `id` 100%,,,c");  // arguments are quoted word by word
  EXPECT_NE(ReadFile(apps() / "c.desktop")
                .find("\" \"\\\\$HOME\" \"\\\\`id\\\\`\" \"100%%\"\n"),
            std::string::npos);
}

TEST_F(Shortcuts, FieldsCannotEscapeTheirFolderOrAddKeys) {
  WriteFile(dest_ / "tool", "x", true);
  Run("P,tool,../../evil,,x");
  Run("P,tool,/tmp/evil,,y");
  EXPECT_FALSE(fs::exists(home_ / ".local/evil"));
  EXPECT_FALSE(fs::exists(apps() / "x.desktop"));
  char fields[6][kFieldCapacity] = {"P", "tool", "", "line\nExec=evil", "z", ""};
  CreateShortcut(fields);
  std::string entry = ReadFile(apps() / "z.desktop");
  EXPECT_NE(entry.find("Comment=line\\nExec=evil\n"), std::string::npos);
  EXPECT_EQ(entry.find("\nExec=evil"), std::string::npos);
}

}  // namespace
}  // namespace kav

#endif  // _WIN32
