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
