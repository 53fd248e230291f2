#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/main_flow.h"
#include "driver_fixture.h"
#include "platform/system.h"

namespace kav {
namespace {

struct CommandLineCase {
  const char* line;
  const char* tail;
  bool silent;
};

TEST(CommandLine, TailAndSilentSwitch) {
  const CommandLineCase cases[] = {
      {"\"C:\\app\\sfx.exe\" /s", " /s", true},
      {"\"C:\\app\\sfx.exe\" /S", " /S", true},
      {"\"C:\\app\\sfx.exe\" -s", " -s", true},
      {"\"C:\\app\\sfx.exe\" -S", " -S", true},
      {"\"C:\\app\\sfx.exe\" arg -s more", " arg -s more", true},
      {"\"C:\\app\\sfx.exe\" -sx", " -sx", false},
      {"\"C:\\app\\sfx.exe\" a-s", " a-s", false},
      {"\"C:\\app\\sfx.exe\" \"/s\"", " \"/s\"", false},
      {"\"C:\\app\\sfx.exe\" \"a b\" /s", " \"a b\" /s", true},
      {"\"C:\\app\\sfx.exe\" /sfoo", " /sfoo", false},
      {"\"C:\\app\\sfx.exe\" c:/s", " c:/s", true},  // a word ending in slash and s
      {"\"C:\\app\\sfx.exe\"/s", "/s", true},
      {"\"C:\\app\\sfx.exe\"", "", false},
      {"\"C:\\app\\sfx.exe\"    ", "", false},      // only blanks: emptied
      {"\"C:\\app\\sfx.exe /s", "", false},         // unclosed quote: nothing examined
      {"C:\\app\\sfx.exe /s", " /s", true},
      {"sfx.exe", "", false},
      {"\"/home/u/my sfx\" /s", " /s", true},       // the quoted path's slashes are passed over
  };
  for (const auto& c : cases) {
    test::ResetRunState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(g_sfx.commandTail, c.tail) << c.line;
    EXPECT_EQ(g_sfx.silentMode == 1, c.silent) << c.line;
    EXPECT_EQ(g_sfx.silentFromCommandLine, c.silent) << c.line;
  }
}

struct OptionCase {
  const char* line;
  const char* tail;      // what Setup receives
  bool silent;
  int action;
  const char* destination;  // the end of destinationOption (it is made a full path)
  int overwrite;
  const char* passwordFile;
};

TEST(CommandLine, ModuleOptionsLeaveTheTail) {
  const OptionCase cases[] = {
      {"\"sfx\" --help", "", false, ActionHelp, "", 0, ""},
      {"\"sfx\" -h /s", " /s", true, ActionHelp, "", 0, ""},
      {"\"sfx\" /?", "", false, ActionHelp, "", 0, ""},
      {"\"sfx\" --version --list", "", false, ActionVersion, "", 0, ""},
      {"\"sfx\" -l a", " a", false, ActionList, "", 0, ""},
      {"\"sfx\" x --test y", " x y", false, ActionTest, "", 0, ""},
      // Values are the option's, never the silent switch.
      {"\"sfx\" -d /home/me/s", "", false, ActionInstall, "/home/me/s", 0, ""},
      {"\"sfx\" -d/opt/s -s", " -s", true, ActionInstall, "/opt/s", 0, ""},
      {"\"sfx\" --destination \"/my dir/s\" arg", " arg", false, ActionInstall, "/my dir/s", 0, ""},
      {"\"sfx\" --destination=/x/s", "", false, ActionInstall, "/x/s", 0, ""},
      {"\"sfx\" --overwrite=older -s", " -s", true, ActionInstall, "", OverwriteOlder, ""},
      {"\"sfx\" --overwrite=skip", "", false, ActionInstall, "", OverwriteSkip, ""},
      {"\"sfx\" --password-file=/k/s run", " run", false, ActionInstall, "", 0, "/k/s"},
      {"\"sfx\" --password-file /k/s", "", false, ActionInstall, "", 0, "/k/s"},
      // "--" ends the options; what follows goes unchanged and unscanned.
      {"\"sfx\" -d /o -- -d x \"a  b\" /s", " -d x \"a  b\" /s", false, ActionInstall, "/o", 0, ""},
      {"\"sfx\" -s -- --help", " -s --help", true, ActionInstall, "", 0, ""},
      {"\"sfx\" --", "", false, ActionInstall, "", 0, ""},
      // Not the module's: left for Setup.
      {"\"sfx\" ---help --lists -x", " ---help --lists -x", false, ActionInstall, "", 0, ""},
      // Refused: a value missing or not known.
      {"\"sfx\" -d", "", false, ActionBadOption, "", 0, ""},
      {"\"sfx\" --overwrite=sometimes --help", "", false, ActionBadOption, "", 0, ""},
      {"\"sfx\" --destination=", "", false, ActionBadOption, "", 0, ""},
  };
  for (const auto& c : cases) {
    test::ResetRunState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(g_sfx.commandTail, c.tail) << c.line;
    EXPECT_EQ(g_sfx.silentMode == 1, c.silent) << c.line;
    EXPECT_EQ(g_sfx.action, c.action) << c.line;
    std::string destination = g_sfx.destinationOption;
    std::string want = c.destination;
#ifdef _WIN32
    for (char& ch : want) if (ch == '/') ch = '\\';
#endif
    EXPECT_TRUE(destination.size() >= want.size() &&
                destination.compare(destination.size() - want.size(), want.size(), want) == 0)
        << c.line << " gave " << destination;
    EXPECT_EQ(want.empty(), destination.empty()) << c.line;
    EXPECT_EQ(g_sfx.overwriteOption, c.overwrite) << c.line;
    EXPECT_STREQ(g_sfx.passwordFile, c.passwordFile) << c.line;
    EXPECT_EQ(c.action == ActionBadOption, g_sfx.optionError[0] != 0) << c.line;
  }
}

#ifdef _WIN32
TEST(CommandLine, WindowsDestinationSwitch) {
  test::ResetRunState();
  ParseCommandLine("\"sfx.exe\" \"/D=C:\\Program Files\\App\" /s");
  EXPECT_STREQ(g_sfx.destinationOption, "C:\\Program Files\\App");
  EXPECT_STREQ(g_sfx.commandTail, " /s");
  EXPECT_EQ(g_sfx.silentMode, 1);
}
#endif

TEST(CommandLine, LongTailIsCut) {
  test::ResetRunState();
  std::string line = "\"sfx\" " + std::string(3000, 'a');
  ParseCommandLine(line.c_str());
  EXPECT_EQ(std::strlen(g_sfx.commandTail), kNameCapacity - 1);
}

#ifndef _WIN32
TEST(CommandLine, PosixArgumentsAreRebuiltQuoted) {
  char program[] = "/opt/my tools/setup.sfx";
  char a1[] = "/s";
  char a2[] = "two words";
  char a3[] = "x";
  char* argv[] = {program, a1, a2, a3, nullptr};
  sys::SetProcessArguments(4, argv);
  char line[4096];
  sys::RawCommandLine(line, sizeof line);
  EXPECT_STREQ(line, "\"/opt/my tools/setup.sfx\" /s \"two words\" x");
  test::ResetRunState();
  ParseCommandLine(line);
  EXPECT_STREQ(g_sfx.commandTail, " /s \"two words\" x");
  EXPECT_EQ(g_sfx.silentMode, 1);
}
#endif

}  // namespace
}  // namespace kav
