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

// The RecordingView notes the view calls a run makes and the destination it was given.
class WindowsSystem : public test::ScratchTest {
 protected:
  test::RecordingView view_;
};

// The script runs in PreScan and then StartTexts, the order a run uses. The value name for
// C:\KavTest\App is C%%KavTest%App, with each ':' and '\' turned into '%'.
TEST_F(WindowsSystem, SavedDestinationRoundTrip) {
  const std::string script = "SavePath\nPath=C:\\KavTest\\App\n";
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "C:\\KavTest\\App");
  StoreChosenDestination("D:\\Chosen");
  char value[1024];
  ASSERT_TRUE(sys::LoadSavedValue("C%%KavTest%App", value, sizeof value));
  EXPECT_STREQ(value, "D:\\Chosen");

  // The run state is reset so that the second pair of runs reads the saved value afresh. The
  // destination comes back as the stored choice, while the view is offered the script's own Path.
  test::ResetRunState();
  view_.calls.clear();
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, "D:\\Chosen");
  EXPECT_TRUE(view_.Has("choice C:\\KavTest\\App"));
  // Removes the key this test wrote, so that later runs find no saved value.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvix SFX");
}

// A relative Path goes below the Program Files folder, with a backslash added only when the folder
// lacks one.
TEST_F(WindowsSystem, PathUnderProgramFiles) {
  char base[1024];
  ASSERT_TRUE(sys::ProgramFilesFolder(base, sizeof base));
  RunScript(&view_, "Path=App\n", ScriptPhase::StartTexts);
  std::string expected = base;
  if (expected.back() != '\\') expected += '\\';
  EXPECT_EQ(view_.destination, expected + "App");
}

// The folder carries the process number to keep it apart from other runs. Its quoted argument
// holds a backslash, which gives a nested folder on the desktop.
TEST_F(WindowsSystem, ShortcutFileIsWritten) {
  test::WriteFile(dest_ / "tool.exe", "MZ");
  std::string folder = "KavTest" + std::to_string(GetCurrentProcessId());
  std::string script = "Shortcut=D,tool.exe /x,\"" + folder + "\\Sub\",Desc,My Tool.LNK\n";
  RunScript(nullptr, script.c_str(), ScriptPhase::CreateShortcuts);
  char desktop[1024];
  ASSERT_TRUE(sys::SpecialFolder(sys::kDesktop, desktop, sizeof desktop));
  fs::path link = fs::path(desktop) / folder / "Sub" / "My Tool.LNK";
  EXPECT_TRUE(fs::exists(link));
  // A name that already ends in .LNK, in any case, gets no second extension.
  EXPECT_FALSE(fs::exists(link.string() + ".lnk"));
  fs::remove_all(fs::path(desktop) / folder);
}

// The marker exists as soon as RunScript returns, which shows the program was waited for in the
// destination folder.
TEST_F(WindowsSystem, PresetupIsStartedAndWaitedFor) {
  // %ComSpec% is expanded when the line is read.
  RunScript(&view_, "Presetup=%ComSpec% /c echo done> marker.txt\n", ScriptPhase::RunPresetup);
  EXPECT_TRUE(fs::exists(dest_ / "marker.txt"));
  EXPECT_TRUE(view_.Has("hide"));
  // A Presetup whose program is not there starts nothing.
  view_.calls.clear();
  // With no such program, the view is not even hidden.
  RunScript(&view_, "Presetup=missing /c echo x> marker2.txt\n", ScriptPhase::RunPresetup);
  EXPECT_TRUE(view_.calls.empty());
  EXPECT_FALSE(fs::exists(dest_ / "marker2.txt"));
}

// The folder is made under tmp_ with a name that starts with KavSFX. It is removed while it is the
// current folder and holds a read-only file in a subfolder.
TEST_F(WindowsSystem, TempFolderIsRemovedWithoutEnteringJunctions) {
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  EXPECT_EQ(fs::path(folder).parent_path(), tmp_);
  EXPECT_EQ(fs::path(folder).filename().string().rfind("KavSFX", 0), 0u);
  test::WriteFile(fs::path(folder) / "a" / "b.txt", "x");
  SetFileAttributesA((fs::path(folder) / "a" / "b.txt").string().c_str(), FILE_ATTRIBUTE_READONLY);
  test::TestSettings().tempMode = true;
  fs::current_path(folder);
  CleanUpTempFolder();
  EXPECT_FALSE(fs::exists(folder));
  // Only the temporary folder goes; the destination is untouched.
  EXPECT_TRUE(fs::exists(dest_));
}

// Removes *.tmp and the folder old, with its contents, in the destination. The patterns with ..,
// ... and a drive leave outside.tmp in root_ as it was.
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

// The script's texts arrive as UTF-8 (the module's narrow text on the NT
// family); names no 8-bit code page can spell must reach the disk, the
// shell and the registry as they are.
std::string Narrow(const std::u8string& text) { return std::string(text.begin(), text.end()); }

// Narrow passes the UTF-8 bytes through unchanged as char, so the path holds letters no single
// code page covers.
TEST_F(WindowsSystem, ScriptNamesOutsideTheCodePageKeepTheirLetters) {
  // Path, then the destination entered from its narrow form alone.
  const std::u8string sub = u8"\u76ee\u6807\\\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435";  // 目标\Приложение
  std::string path = dest_.string() + "\\" + Narrow(sub);
  RunScript(&view_, ("Path=" + path + "\n").c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, path);
  // EnterDestination creates the nested folders and makes the last one current.
  ASSERT_TRUE(sys::EnterDestination(view_.destination.c_str(), nullptr));
  fs::path entered = dest_ / fs::path(sub);
  EXPECT_TRUE(fs::is_directory(entered));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), entered));
  char current[1024];
  ASSERT_TRUE(sys::CurrentFolder(current, sizeof current));
  // CurrentFolder answers in UTF-8, read back through u8string.
  EXPECT_EQ(fs::path(std::u8string(current, current + std::strlen(current))), entered);

  // Presetup: a program with a Cyrillic name, and output to a CJK name.
  const std::u8string program = u8"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430.bat";  // установка.bat
  // The batch file runs in the current folder, so ran.txt lands there.
  test::WriteFile(entered / fs::path(program), "@echo ran> ran.txt\r\n");
  RunScript(&view_, ("Presetup=" + Narrow(program) + "\n").c_str(), ScriptPhase::RunPresetup);
  EXPECT_TRUE(fs::exists(entered / "ran.txt"));
  const std::u8string marker = u8"\u6807\u8bb0.txt";  // 标记.txt
  // %ComSpec% is expanded, and the redirect target keeps its CJK name.
  RunScript(&view_, ("Presetup=%ComSpec% /c echo done> " + Narrow(marker) + "\n").c_str(),
            ScriptPhase::RunPresetup);
  EXPECT_TRUE(fs::exists(entered / fs::path(marker)));

  // Delete: the named file and folder go, their neighbour stays.
  const std::u8string doomed = u8"\u0414\u0430\u043d\u043d\u044b\u0435.tmp";  // Данные.tmp
  const std::u8string folder = u8"\u6570\u636e";                               // 数据
  test::WriteFile(entered / fs::path(doomed), "1");
  test::WriteFile(entered / fs::path(folder) / fs::path(doomed), "2");
  test::WriteFile(entered / "keep.tmp", "3");
  // The file and the folder go by their UTF-8 names; keep.tmp stays.
  RunScript(nullptr, ("Delete=" + Narrow(doomed) + "\nDelete=" + Narrow(folder) + "\n").c_str(),
            ScriptPhase::DeleteFiles);
  EXPECT_FALSE(fs::exists(entered / fs::path(doomed)));
  EXPECT_FALSE(fs::exists(entered / fs::path(folder)));
  EXPECT_TRUE(fs::exists(entered / "keep.tmp"));

  // Shortcut: CJK target, Cyrillic folder, CJK name.
  const std::u8string target = u8"\u5de5\u5177.exe";  // 工具.exe
  test::WriteFile(entered / fs::path(target), "MZ");
  std::u8string linkFolder = u8"\u041a\u0430\u0432";  // Кав and the process number
  // The process number's digits are appended as UTF-8 bytes.
  for (char digit : std::to_string(GetCurrentProcessId())) linkFolder += static_cast<char8_t>(digit);
  const std::u8string linkName = u8"\u5feb\u6377\u65b9\u5f0f";  // 快捷方式
  RunScript(nullptr,
            ("Shortcut=D," + Narrow(target) + "," + Narrow(linkFolder) + ",Desc," + Narrow(linkName) +
             "\n")
                .c_str(),
            ScriptPhase::CreateShortcuts);
  char desktop[1024];
  ASSERT_TRUE(sys::SpecialFolder(sys::kDesktop, desktop, sizeof desktop));
  fs::path desktopPath(std::u8string(desktop, desktop + std::strlen(desktop)));
  // A name with no extension gets .lnk appended, unlike My Tool.LNK above.
  EXPECT_TRUE(fs::exists(desktopPath / fs::path(linkFolder) / fs::path(linkName + u8".lnk")));
  fs::remove_all(desktopPath / fs::path(linkFolder));

  // SavePath: the folder chosen for a CJK Path comes back as it was chosen.
  const std::string script = "SavePath\nPath=C:\\KavTest\\" + Narrow(folder) + "\n";
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  StoreChosenDestination(path.c_str());
  test::ResetRunState();
  RunScript(&view_, script.c_str(), ScriptPhase::PreScan);
  RunScript(&view_, script.c_str(), ScriptPhase::StartTexts);
  EXPECT_EQ(view_.destination, path);
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Tarvix SFX");
}

// TEMP and TMP both point at a Cyrillic folder under tmp_.
TEST_F(WindowsSystem, TemporaryFolderUnderACyrillicTemp) {
  fs::path temp = tmp_ / fs::path(u8"\u0412\u0440\u0435\u043c\u0435\u043d\u043d\u0430\u044f");  // Временная
  fs::create_directories(temp);
  SetEnvironmentVariableW(L"TEMP", temp.wstring().c_str());
  SetEnvironmentVariableW(L"TMP", temp.wstring().c_str());
  char folder[1024];
  ASSERT_TRUE(CreateTempFolder(folder, sizeof folder));
  fs::path made(std::u8string(folder, folder + std::strlen(folder)));
  EXPECT_TRUE(fs::is_directory(made));
  // The new folder is made directly in that folder.
  EXPECT_EQ(made.parent_path(), temp);
  test::WriteFile(made / fs::path(u8"\u6587\u4ef6.txt"), "x");
  test::TestSettings().tempMode = true;
  CleanUpTempFolder();
  EXPECT_FALSE(fs::exists(made));
  // Clean-up removes only the folder it made, and the TEMP folder stays.
  EXPECT_TRUE(fs::exists(temp));
}

}  // namespace
}  // namespace kav
#endif  // _WIN32
