/*
 * Tests ParseCommandLine. It separates the program name (quoted or not) from the rest of the line,
 * takes the module's own options into Options() and leaves the remaining words as the tail for
 * Setup. It detects the silent switch, read back through both RunSilentMode() and
 * Options().silent. Parsing writes shared run state, so every case first calls
 * test::ResetRunState. Further tests cover --overwrite against the script's Overwrite line, the
 * tail length cap, refusal of values too long to store, and, off Windows, rebuilding a quoted line
 * from argv.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/main_flow.h"
#include "driver/script.h"
#include "driver_fixture.h"
#include "platform/system.h"

namespace kav {
namespace {

struct CommandLineCase {
  const char* line;
  const char* tail;
  bool silent;
};

// The silent switch counts only as a whole unquoted word /s or -s in either case, as in " arg -s
// more". "-sx", "a-s" and a quoted "/s" do not count. With an unclosed quote the tail is empty.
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
    // Resetting stops a tail or silent flag from an earlier case carrying over into this one.
    test::ResetRunState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(Options().commandTail, c.tail) << c.line;
    EXPECT_EQ(RunSilentMode() == SilentMode::Full, c.silent) << c.line;
    EXPECT_EQ(Options().silent, c.silent) << c.line;
  }
}

struct OptionCase {
  const char* line;
  const char* tail;      // what Setup receives
  bool silent;
  ModuleAction action;
  // The destination is checked only by its ending, because the parser turns it into a full path.
  const char* destination;  // the end of destination (it is made a full path)
  OverwriteOption overwrite;
  const char* passwordFile;
};

TEST(CommandLine, ModuleOptionsLeaveTheTail) {
  // Consumed options and their values drop out of the tail while the other words keep their
  // leading blank, so "x --test y" leaves " x y". Every refused case expects an empty tail.
  const OptionCase cases[] = {
      {"\"sfx\" --help", "", false, ModuleAction::Help, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" -h /s", " /s", true, ModuleAction::Help, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" /?", "", false, ModuleAction::Help, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --version --list", "", false, ModuleAction::Version, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" -l a", " a", false, ModuleAction::List, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" x --test y", " x y", false, ModuleAction::Test, "", OverwriteOption::NotGiven, ""},
      // Values are the option's, never the silent switch.
      {"\"sfx\" -d /home/me/s", "", false, ModuleAction::Install, "/home/me/s", OverwriteOption::NotGiven, ""},
      {"\"sfx\" -d/opt/s -s", " -s", true, ModuleAction::Install, "/opt/s", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --destination \"/my dir/s\" arg", " arg", false, ModuleAction::Install, "/my dir/s", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --destination=/x/s", "", false, ModuleAction::Install, "/x/s", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --overwrite=older -s", " -s", true, ModuleAction::Install, "", OverwriteOption::Older, ""},
      {"\"sfx\" --overwrite=skip", "", false, ModuleAction::Install, "", OverwriteOption::Skip, ""},
      {"\"sfx\" --password-file=/k/s run", " run", false, ModuleAction::Install, "", OverwriteOption::NotGiven, "/k/s"},
      {"\"sfx\" --password-file /k/s", "", false, ModuleAction::Install, "", OverwriteOption::NotGiven, "/k/s"},
      // "--" ends the options; what follows goes unchanged and unscanned.
      {"\"sfx\" -d /o -- -d x \"a  b\" /s", " -d x \"a  b\" /s", false, ModuleAction::Install, "/o", OverwriteOption::NotGiven, ""},
      {"\"sfx\" -s -- --help", " -s --help", true, ModuleAction::Install, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --", "", false, ModuleAction::Install, "", OverwriteOption::NotGiven, ""},
      // Not the module's: left for Setup.
      {"\"sfx\" ---help --lists -x", " ---help --lists -x", false, ModuleAction::Install, "", OverwriteOption::NotGiven, ""},
      // Refused: a value missing or not known.
      {"\"sfx\" -d", "", false, ModuleAction::BadOption, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --overwrite=sometimes --help", "", false, ModuleAction::BadOption, "", OverwriteOption::NotGiven, ""},
      {"\"sfx\" --destination=", "", false, ModuleAction::BadOption, "", OverwriteOption::NotGiven, ""},
  };
  for (const auto& c : cases) {
    test::ResetRunState();
    ParseCommandLine(c.line);
    EXPECT_STREQ(Options().commandTail, c.tail) << c.line;
    EXPECT_EQ(RunSilentMode() == SilentMode::Full, c.silent) << c.line;
    EXPECT_EQ(Options().action, c.action) << c.line;
    std::string destination = Options().destination;
    std::string want = c.destination;
#ifdef _WIN32
    // On Windows the expected ending uses backslashes, matching the full path built there.
    for (char& ch : want) if (ch == '/') ch = '\\';
#endif
    // The destination must end with the expected value; for example "/home/me/s" made into a full
    // path still ends in "/home/me/s".
    EXPECT_TRUE(destination.size() >= want.size() &&
                destination.compare(destination.size() - want.size(), want.size(), want) == 0)
        << c.line << " gave " << destination;
    // An empty ending matches any string, so this line also requires that no destination was set
    // when none was given.
    EXPECT_EQ(want.empty(), destination.empty()) << c.line;
    EXPECT_EQ(Options().overwrite, c.overwrite) << c.line;
    EXPECT_STREQ(Options().passwordFile, c.passwordFile) << c.line;
    // optionError holds a message exactly in the BadOption cases.
    EXPECT_EQ(c.action == ModuleAction::BadOption, Options().optionError[0] != 0) << c.line;
  }
}

// Extraction starts with --overwrite when it was given, whatever the script's
// Overwrite line says (in whichever phase it is read), else with the script's.
TEST(CommandLine, OverwriteOptionBeatsTheScript) {
  struct Case {
    const char* line;
    const char* script;
    ReplacePolicy expected;
  } cases[] = {
      {"\"sfx\"", "Overwrite=2", ReplacePolicy::Never},
      {"\"sfx\"", "Title=x", ReplacePolicy::Ask},
      {"\"sfx\" --overwrite=replace", "Overwrite=2", ReplacePolicy::Always},
      {"\"sfx\" --overwrite=skip", "Overwrite=1", ReplacePolicy::Never},
      {"\"sfx\" --overwrite=older", "Overwrite", ReplacePolicy::Older},
      {"\"sfx\" --overwrite=ask", "Overwrite=1", ReplacePolicy::Ask},
  };
  for (const Case& c : cases) {
    test::ResetRunState();
    ParseCommandLine(c.line);
    // Running the script line in both PreScan and DeleteFiles shows the option wins whichever
    // phase reads Overwrite. Without the option, "Overwrite=2" gives Never and a script with no
    // Overwrite line gives Ask.
    RunScript(nullptr, c.script, ScriptPhase::PreScan);
    RunScript(nullptr, c.script, ScriptPhase::DeleteFiles);
    EXPECT_EQ(StartingReplacePolicy(), c.expected) << c.line << " with " << c.script;
  }
}

#ifdef _WIN32
TEST(CommandLine, WindowsDestinationSwitch) {
  test::ResetRunState();
  // The quoted "/D=" word supplies the destination and leaves the tail, while the following /s
  // stays in the tail and sets silent.
  ParseCommandLine("\"sfx.exe\" \"/D=C:\\Program Files\\App\" /s");
  EXPECT_STREQ(Options().destination, "C:\\Program Files\\App");
  EXPECT_STREQ(Options().commandTail, " /s");
  EXPECT_TRUE(Options().silent);
}
#endif

TEST(CommandLine, LongTailIsCut) {
  test::ResetRunState();
  // A tail of 3001 characters is cut to kNameCapacity - 1, leaving room for the terminator.
  std::string line = "\"sfx\" " + std::string(3000, 'a');
  ParseCommandLine(line.c_str());
  EXPECT_EQ(std::strlen(Options().commandTail), kNameCapacity - 1);
}

// A name cut to fit would name another folder or file: refused instead.
TEST(CommandLine, OptionValuesTooLongAreRefused) {
  // The name is kNameCapacity + 1 characters long, which cannot fit with its terminator.
  const std::string name = "/" + std::string(kNameCapacity, 'd');
  // Each spelling is covered: the value as a separate word, attached, after "=", and for
  // --password-file. The trailing -s must not be taken as silent once the option is refused.
  for (const char* option : {"-d ", "-d", "--destination=", "--destination ", "--password-file="}) {
    test::ResetRunState();
    std::string line = "\"sfx\" " + std::string(option) + name + " -s";
    ParseCommandLine(line.c_str());
    EXPECT_EQ(Options().action, ModuleAction::BadOption) << option;
    EXPECT_NE(std::strstr(Options().optionError, "too long"), nullptr) << option;
    // The destination stays empty even when the oversized value belonged to --password-file.
    EXPECT_STREQ(Options().destination, "") << option;
  }
  // The longest that fits is taken whole.
  test::ResetRunState();
  // kNameCapacity - 1 characters plus the terminator fill the capacity exactly. The path is
  // already absolute, so making it full leaves it unchanged.
  std::string fits = "/" + std::string(kNameCapacity - 2, 'd');
  ParseCommandLine(("\"sfx\" -d " + fits).c_str());
  EXPECT_EQ(Options().action, ModuleAction::Install);
  EXPECT_EQ(std::string(Options().destination), fits);
}

#ifndef _WIN32
TEST(CommandLine, PosixArgumentsAreRebuiltQuoted) {
  char program[] = "/opt/my tools/setup.sfx";
  char a1[] = "/s";
  char a2[] = "two words";
  char a3[] = "x";
  char* argv[] = {program, a1, a2, a3, nullptr};
  // argv ends with a null entry after the four arguments counted. RawCommandLine then rebuilds one
  // line, quoting the arguments that contain blanks.
  sys::SetProcessArguments(4, argv);
  char line[4096];
  sys::RawCommandLine(line, sizeof line);
  EXPECT_STREQ(line, "\"/opt/my tools/setup.sfx\" /s \"two words\" x");
  test::ResetRunState();
  // The rebuilt line goes through the same parser as a Windows command line, so the quoted program
  // path is passed over and the /s after it sets silent.
  ParseCommandLine(line);
  EXPECT_STREQ(Options().commandTail, " /s \"two words\" x");
  EXPECT_TRUE(Options().silent);
}
#endif

}  // namespace
}  // namespace kav
