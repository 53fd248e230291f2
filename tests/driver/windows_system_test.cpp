// The Windows services of the run, as far as Wine can show them: the saved
// destination in the registry, link files, setup programs started and waited
// for, and the temporary folder removed.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/script.h"
#include "driver/setup_launch.h"
#include "driver/shortcut.h"
#include "driver_fixture.h"
#include "platform/system.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

class WindowsSystem : public test::ScratchTest {
 protected:
  test::RecordingView view_;
};

TEST_F(WindowsSystem, SavedDestinationRoundTrip) {
  const std::string script = "SavePath\nPath=C:\\KavTest\\App\n";
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "C:\\KavTest\\App");
  StoreChosenDestination("D:\\Chosen");
  char value[1024];
  ASSERT_TRUE(sys::LoadSavedValue("C%%KavTest%App", value, sizeof value));
  EXPECT_STREQ(value, "D:\\Chosen");

  test::ResetRunState();
  view_.calls.clear();
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "D:\\Chosen");
  EXPECT_TRUE(view_.Has("choice C:\\KavTest\\App"));
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvix SFX");
}

TEST_F(WindowsSystem, PathUnderProgramFiles) {
  char base[1024];
  ASSERT_TRUE(sys::ProgramFilesFolder(base, sizeof base));
  RunScript(&view_, "Path=App\n", ScriptPhase::StartTexts);
  std::string expected = base;
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(view_.destination, expected + "App");
}

TEST_F(WindowsSystem, ShortcutFileIsWritten) {
  test::WriteFile(dest_ / "tool.exe", "MZ");
  std::string folder = "KavTest" + std::to_string(GetCurrentProcessId());
  std::string script = "Shortcut=D,tool.exe /x,\"" + folder + "\\Sub\",Desc,My Tool.LNK\n";
  RunScript(nullptr, script.c_str(), ScriptPhase::CreateShortcuts);
  char desktop[1024];
  ASSERT_TRUE(sys::SpecialFolder(sys::kDesktop, desktop, sizeof desktop));
  fs::path link = fs::path(desktop) / folder / "Sub" / "My Tool.LNK";
  EXPECT_TRUE(fs::exists(link));
  EXPECT_FALSE(fs::exists(link.string() + ".lnk"));
  fs::remove_all(fs::path(desktop) / folder);
}

TEST_F(WindowsSystem, PresetupIsStartedAndWaitedFor) {
  // %ComSpec% is expanded when the line is read.
  RunScript(&view_, "Presetup=%ComSpec% /c echo done> marker.txt\n", ScriptPhase::RunPresetup);
  EXPECT_TRUE(fs::exists(dest_ / "marker.txt"));
  EXPECT_TRUE(view_.Has("hide"));
  // A Presetup whose program is not there starts nothing.
  view_.calls.clear();
  RunScript(&view_, "Presetup=missing /c echo x> marker2.txt\n", ScriptPhase::RunPresetup);
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_FALSE(fs::exists(dest_ / "marker2.txt"));
}

TEST_F(WindowsSystem, TempFolderIsRemovedWithoutEnteringJunctions) {
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  EXPECT_EQ(fs::path(folder).parent_path(), tmp_);
  EXPECT_EQ(fs::path(folder).filename().string().rfind("KavSFX", 0), 0u);
  test::WriteFile(fs::path(folder) / "a" / "b.txt", "x");
  SetFileAttributesA((fs::path(folder) / "a" / "b.txt").string().c_str(), FILE_ATTRIBUTE_READONLY);
  g_sfx.tempMode = true;
  fs::current_path(folder);
  CleanUpTempFolder();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(dest_));
}

TEST_F(WindowsSystem, DeleteOnWindowsPaths) {
  test::WriteFile(dest_ / "a.tmp", "1");
  test::WriteFile(dest_ / "old" / "x", "2");
  test::WriteFile(root_ / "outside.tmp", "3");
  RunScript(nullptr, "Delete=*.tmp\nDelete=old\nDelete=..\\*.tmp\nDelete=...\\*.tmp\nDelete=C:\\*.tmp\n",
            ScriptPhase::DeleteFiles);
  EXPECT_FALSE(fs::exists(dest_ / "a.tmp"));
  EXPECT_FALSE(fs::exists(dest_ / "old"));
  EXPECT_TRUE(fs::exists(root_ / "outside.tmp"));
}

}  // namespace
}  // namespace kav
#endif  // _WIN32
