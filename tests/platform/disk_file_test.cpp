/*
 * Tests for DiskFile: creating and opening, retrying a write that failed halfway, seeking and
 * PositionGuard, removal of files it created when it is destroyed or the run ends, wide names,
 * time stamps and stream devices. The same file also covers the logging helpers and WrapForBox.
 * test::UiScope installs a scripted front end whose recorded lines, error flags and retry prompts
 * the tests inspect. FileIoHooksForTests swaps in the given write and read calls for as long as it
 * lives, and a null entry leaves that call alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/os.h"
#include "platform/paths.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "test_support.h"

namespace kav {
namespace {

// A write that fails once after half of the buffer reached the file, as a
// disk that fills up and is then cleared by the user.
int g_failuresLeft = 0;
// While failures remain, writes half of the buffer, reports that part in written and returns
// failure; after that every call passes straight through.
bool WriteHalfThenFail(intptr_t handle, const void* buffer, size_t count, size_t* written) {
  if (g_failuresLeft > 0) {
    --g_failuresLeft;
    os::WriteFile(handle, buffer, count / 2, written);
    return false;
  }
  return os::WriteFile(handle, buffer, count, written);
}

TEST(DiskFile, WriteRetryAfterPartialWriteDoublesNoByte) {
  test::ScratchFolder dir;
  test::UiScope scope;
  // The single retry prompt is answered with yes.
  scope.ui.retryAnswers = {true};
  std::string path = dir.Path("out.bin");
  {
    DiskFile file;
    ASSERT_TRUE(file.CreateFresh(path.c_str()));
    file.WriteAll("head:", 5);
    // Only the middle write fails: 5 of its 10 bytes land, so the retry must write just the other
    // 5, or the file would hold "01234" twice.
    g_failuresLeft = 1;
    FileIoHooksForTests hooks({WriteHalfThenFail, nullptr});
    file.WriteAll("0123456789", 10);
    file.WriteAll(":tail", 5);
    ASSERT_TRUE(file.Release());
  }
  EXPECT_EQ(test::ReadWholeFile(path), "head:0123456789:tail");
  ASSERT_EQ(scope.ui.retryPrompts.size(), 1u);
  EXPECT_EQ(scope.ui.retryPrompts[0], path);
}

TEST(DiskFile, WriteFailureWithoutReportingIsSilent) {
  test::ScratchFolder dir;
  test::UiScope scope;
  std::string path = dir.Path("quiet.bin");
  DiskFile file;
  ASSERT_TRUE(file.CreateFresh(path.c_str()));
  // With reporting off, the failed write must not ask the user to retry.
  file.reportErrors = false;
  g_failuresLeft = 1;
  FileIoHooksForTests hooks({WriteHalfThenFail, nullptr});
  file.WriteAll("abcd", 4);
  EXPECT_TRUE(scope.ui.retryPrompts.empty());
  ASSERT_TRUE(file.Release());
}

// Runs in the death-test child; with no scripted answer the front end declines the retry, and the
// run must end with code 5.
void CancelWriteRetry(const std::string& path) {
  DiskFile file;
  if (!file.CreateFresh(path.c_str())) return;
  file.WriteAll("abc", 3);
  g_failuresLeft = 1;
  FileIoHooksForTests hooks({WriteHalfThenFail, nullptr});
  file.WriteAll("0123456789", 10);  // the silent front end answers Cancel
}

TEST(DiskFileDeathTest, CancelledWriteRetryEndsWithCode5AndRemovesTheFile) {
  auto dir = std::filesystem::temp_directory_path() / "kavplat_write_cancel";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.bin").string();
  EXPECT_EXIT(CancelWriteRetry(path), testing::ExitedWithCode(5), "");
  // Back in the parent, the file the child created must be gone.
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

TEST(DiskFile, PositionSizeGuardAndPresize) {
  test::ScratchFolder dir;
  std::string path = dir.Path("pos.bin");
  DiskFile file;
  ASSERT_TRUE(file.CreateFresh(path.c_str()));
  EXPECT_TRUE(file.createdHere);
  file.WriteAll("0123456789", 10);
  file.MoveTo(4);
  EXPECT_EQ(file.SizeOnDisk(), 10u);
  EXPECT_EQ(file.Position(), 4u) << "SizeOnDisk keeps the position";
  // From the end, -3 of 10 gives 7; then -2 from the current position gives 5, whose byte is '5',
  // which leaves the position at 6.
  file.MoveTo(-3, SeekOrigin::End);
  EXPECT_EQ(file.Position(), 7u);
  file.MoveTo(-2, SeekOrigin::Current);
  EXPECT_EQ(file.ReadOneByte(), '5');
  {
    // The guard puts the position back to 6 when it leaves scope.
    PositionGuard guard(file);
    file.MoveTo(0);
  }
  EXPECT_EQ(file.Position(), 6u);
  // PresizeAndRewind sets the size on disk to 3 here, cutting the 10 bytes, and moves back to 0.
  file.PresizeAndRewind(3);
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_EQ(file.SizeOnDisk(), 3u);
  char buffer[8] = {};
  EXPECT_EQ(file.ReadInto(buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer), "012");
  // At the end ReadInto returns 0 bytes and ReadOneByte returns 0.
  EXPECT_EQ(file.ReadInto(buffer, sizeof buffer), 0);
  EXPECT_EQ(file.ReadOneByte(), 0);
  ASSERT_TRUE(file.Release());
}

TEST(DiskFile, GuardDoesNotMoveAReopenedFile) {
  test::ScratchFolder dir;
  std::string path = dir.Path("g.bin");
  std::ofstream(path, std::ios::binary) << "abcdef";
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(path.c_str()));
  file.MoveTo(4);
  {
    // The guard outlives a Release and reopen, and must not move the reopened file back to 4.
    PositionGuard guard(file);
    ASSERT_TRUE(file.Release());
    ASSERT_TRUE(file.OpenExisting(path.c_str()));
  }
  EXPECT_EQ(file.Position(), 0u);
  EXPECT_FALSE(file.createdHere);
}

TEST(DiskFile, DestroyingRemovesCreatedButKeepsOpenedFiles) {
  test::ScratchFolder dir;
  std::string created = dir.Path("created.bin");
  std::string existing = dir.Path("existing.bin");
  std::ofstream(existing, std::ios::binary) << "keep";
  // Other tests may leave entries, so only the change is checked: each open DiskFile adds one and
  // its destruction takes it away.
  size_t before = OpenFileRegistrySize();
  {
    DiskFile a, b;
    ASSERT_TRUE(a.CreateFresh(created.c_str()));
    ASSERT_TRUE(b.OpenExisting(existing.c_str()));
    EXPECT_EQ(OpenFileRegistrySize(), before + 2);
  }
  EXPECT_EQ(OpenFileRegistrySize(), before);
  EXPECT_FALSE(std::filesystem::exists(created));
  EXPECT_EQ(test::ReadWholeFile(existing), "keep");
}

TEST(DiskFile, OpenFailuresReportOrRecord) {
  test::ScratchFolder dir;
  test::UiScope scope;
  RunRecord<RunStatus> run;
  g_errors.Reset();
  std::string missing = dir.Path("missing.bin");
  DiskFile file;
  EXPECT_FALSE(file.OpenExisting(missing.c_str()));
  EXPECT_FALSE(file.OpenExistingOrReport(missing.c_str()));
  // A missing input is logged as "Cannot open" but records no result code, while an output that
  // cannot be created records OutputNotCreated.
  EXPECT_EQ(g_errors.processResult, 0);
  std::string bad = dir.Path("no_folder/x.bin");
  EXPECT_FALSE(file.CreateFreshOrReport(bad.c_str()));
  EXPECT_EQ(g_errors.processResult, OutputNotCreated);
  ASSERT_EQ(scope.ui.lines.size(), 2u);
  EXPECT_EQ(scope.ui.lines[0], "Cannot open " + missing);
  EXPECT_EQ(scope.ui.lines[1], "Cannot create " + bad);
  // A folder is not a file.
  EXPECT_FALSE(file.OpenExisting(dir.Root().string().c_str()));
  // g_errors is global, so it is reset for the tests that follow.
  g_errors.Reset();
}

TEST(DiskFile, WideNameIsUsedAndNarrowFormDerived) {
  test::ScratchFolder dir;
  std::u16string wide = dir.Root().u16string() + u"/\u00e9t\u00e9-\u4e2d.txt";
  DiskFile file;
  // With a null narrow name the wide name is used and a narrow form is derived into file.name.
  ASSERT_TRUE(file.CreateFresh(nullptr, wide.c_str()));
  file.WriteAll("w", 1);
  EXPECT_STRNE(file.name, "");
  ASSERT_TRUE(file.Release());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide)));
  DiskFile again;
  // Reopens with the derived narrow name and the wide name to read back the byte written.
  ASSERT_TRUE(again.OpenExisting(file.name, wide.c_str()));
  EXPECT_EQ(again.ReadOneByte(), 'w');
}

TEST(DiskFile, StampTimesSetsModificationTime) {
  test::ScratchFolder dir;
  std::string path = dir.Path("t.bin");
  TimeRecord when;
  when.year = 2011, when.month = 3, when.day = 14, when.hour = 15, when.minute = 9;
  when.second = 26, when.subSecond = 5000000;
  {
    DiskFile file;
    ASSERT_TRUE(file.CreateFresh(path.c_str()));
    file.WriteAll("x", 1);
    // Only the first time is filled in; the check reads back the modification time, down to the
    // sub-second value.
    TimeRecord empty;
    file.StampTimes(&when, &empty, nullptr);
    ASSERT_TRUE(file.Release());
  }
  FoundEntry found;
  ASSERT_TRUE(FindOne(path.c_str(), nullptr, found));
  EXPECT_EQ(found.writeTime, FileTimeFromTime(when));
  EXPECT_EQ(found.mtime.second, 26u);
  EXPECT_EQ(found.mtime.subSecond, 5000000u);
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

TEST(DiskFile, DevicesAreStreamDevices) {
#ifdef _WIN32
  // The null device of each platform.
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(device));
  EXPECT_TRUE(file.IsStreamDevice());
  ASSERT_TRUE(file.Release());
  test::ScratchFolder dir;
  std::string path = dir.Path("plain");
  ASSERT_TRUE(file.CreateFresh(path.c_str()));
  EXPECT_FALSE(file.IsStreamDevice());
  ASSERT_TRUE(file.Release());
}

#ifndef _WIN32
TEST(DiskFile, FifoOpensWithoutBlockingAndIsAStreamDevice) {
  test::ScratchFolder dir;
  std::string path = dir.Path("pipe");
  // A plain POSIX open for reading of a FIFO waits for a writer; the test relies on OpenExisting
  // returning with none.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  DiskFile file;
  ASSERT_TRUE(file.OpenExisting(path.c_str()));
  EXPECT_TRUE(file.IsStreamDevice());
  ASSERT_TRUE(file.Release());
}
#endif

TEST(Log, LinesEntriesAndErrors) {
  test::UiScope scope;
  RunRecord<RunStatus> run;
  LogLine("%d files in %s", 3, "dir");
  // LogText takes its text as is, so "100%" is not read as a format.
  LogText("100% done");
  EXPECT_TRUE(ReportEntry("a.txt", false));
  EXPECT_TRUE(ReportEntry("b.txt", true));
  LogError(nullptr);
  LogError("bad %s", "thing");
  Status().Cancel();
  // After Cancel, ReportEntry returns false yet still logs its line, "Extracting c.txt".
  EXPECT_FALSE(ReportEntry("c.txt", false));
  // Restores the cancel state for later tests.
  Status().cancel = CancelState::Running;
  const std::vector<std::string> expected = {"3 files in dir", "100% done", "Extracting a.txt",
                                             "Skipping b.txt", "bad thing", "Extracting c.txt"};
  EXPECT_EQ(scope.ui.lines, expected);
  EXPECT_TRUE(scope.ui.errorFlags[4]);
  EXPECT_FALSE(scope.ui.errorFlags[0]);
  EXPECT_EQ(Status().errorCount, 2) << "a null format only counts";
  char small[6];
  // Six bytes hold five characters and the zero; the return value is the length actually written,
  // 5.
  EXPECT_EQ(FormatText(small, sizeof small, "%s", "abcdefgh"), 5);
  EXPECT_STREQ(small, "abcde");
}

}  // namespace
}  // namespace kav

namespace kav {
namespace {

TEST(DiskFile, OutsideTheNtFamilyTheNarrowNameIsUsed) {
  test::ScratchFolder dir;
  std::string narrow = dir.Path("narrow.txt");
  std::u16string wide = dir.Root().u16string() + u"/wide.txt";
  // Version 0 selects the path that uses the narrow name even though a wide one is given.
  OverridePlatformVersionForTests(0);
  {
    DiskFile file;
    EXPECT_TRUE(file.CreateFresh(narrow.c_str(), wide.c_str()));
    EXPECT_TRUE(file.Release());
    EXPECT_TRUE(PathExists(narrow.c_str(), wide.c_str()));
    EXPECT_TRUE(RemoveFile(narrow.c_str(), wide.c_str()));
  }
  // After the reset the same create uses the wide name and leaves no narrow file.
  OverridePlatformVersionForTests(-1);
  EXPECT_FALSE(std::filesystem::exists(narrow));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(wide)));
  DiskFile file;
  EXPECT_TRUE(file.CreateFresh(narrow.c_str(), wide.c_str()));
  EXPECT_TRUE(file.Release());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(wide)));
  EXPECT_FALSE(std::filesystem::exists(narrow));
}

}  // namespace
}  // namespace kav

// Message boxes take lines of at most the width: broken at a blank (which
// goes), after a separator, or inside a word with nowhere else to break.
TEST(Log, WrapForBoxBreaksLongLines) {
  // Each case gives the input, the maximum line width and the expected wrapped text.
  struct Case {
    const char* in;
    size_t width;
    const char* out;
  } cases[] = {
      {"short line\nkept", 20, "short line\nkept"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"C:\\Program Files\\Some Vendor\\App", 12, "C:\\Program\nFiles\\Some\nVendor\\App"},
      {"abcdefghij", 4, "abcd\nefgh\nij"},
      {"\"C:\\aaaaaaaaaa\\bbbbbbbbbb\"\nfolder is not accessible", 16,
       "\"C:\\aaaaaaaaaa\\\nbbbbbbbbbb\"\nfolder is not\naccessible"},
  };
  for (const auto& c : cases) {
    char text[256];
    snprintf(text, sizeof text, "%s", c.in);
    kav::WrapForBox(text, sizeof text, c.width);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  // A full buffer is cut, never overrun.
  char small[12] = "aaaaaaaaaaa";
  kav::WrapForBox(small, sizeof small, 3);
  EXPECT_EQ(strlen(small), 11u);
  EXPECT_STREQ(small, "aaa\naaa\naaa");
}
