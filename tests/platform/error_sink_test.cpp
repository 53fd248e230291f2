/*
 * Tests for ErrorSink: which result code wins when several are recorded, how ReportError logs,
 * counts and honours cancellation, and the cut of long reports. The death tests check that Abort
 * and a fatal read error show a stop, run the temp cleanup, delete every output file DiskFile
 * created (even past 256 of them) and exit with the recorded code. The children use StderrUi, so
 * whatever they show reaches stderr, where EXPECT_EXIT can match it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "test_support.h"

namespace kav {
namespace {

// Two codes recorded in order and the processResult expected after both.
struct PrecedenceCase {
  int first, second, expected;
};

TEST(ErrorSink, RecordCodePrecedence) {
  // From the table: 0 is replaced by anything; 1 and 2 never replace a code of 3 or more, and 1
  // does not replace 2; 255 replaces only 0; every other code of 3 or more replaces whatever is
  // there.
  const PrecedenceCase cases[] = {
      {1, 3, 3},     {3, 2, 3},   {9, 3, 3},   {1, 2, 2},     {1, 255, 1},   {0, 255, 255},
      {0, 1, 1},     {255, 1, 255}, {255, 2, 255}, {2, 1, 2},     {2, 255, 2},   {5, 2, 5},
      {8, 1, 8},     {3, 9, 9},   {2, 3, 3},   {255, 8, 8},   {0, 2, 2},     {2, 2, 2},
  };
  for (const auto& c : cases) {
    ErrorSink sink;
    sink.RecordCode(c.first);
    sink.RecordCode(c.second);
    EXPECT_EQ(sink.processResult, c.expected) << c.first << " then " << c.second;
  }
}

TEST(ErrorSink, ReportErrorLogsCountsAndRespectsCancel) {
  test::UiScope scope;
  RunRecord<RunStatus> run;
  g_errors.ReportError(LoadText(MsgCannotOpen), "a.txt");
  // An empty report is neither logged nor counted, and after Cancel a report is dropped too, so
  // one line and one error remain.
  g_errors.ReportError("");
  Status().Cancel();
  g_errors.ReportError(LoadText(MsgCannotOpen), "b.txt");
  Status().cancel = CancelState::Running;
  ASSERT_EQ(scope.ui.lines.size(), 1u);
  EXPECT_EQ(scope.ui.lines[0], "Cannot open a.txt");
  EXPECT_TRUE(scope.ui.errorFlags[0]);
  EXPECT_EQ(Status().errorCount, 1);
}

TEST(ErrorSink, LongReportsAreCutAt1023Characters) {
  test::UiScope scope;
  RunRecord<RunStatus> run;
  std::string longName(3000, 'x');
  g_errors.ReportError("%s", longName.c_str());
  ASSERT_EQ(scope.ui.lines.size(), 1u);
  // The 3000-character name is cut so that the line holds 1023 characters.
  EXPECT_EQ(scope.ui.lines[0].size(), 1023u);
}

// A front end for the child of a death test: whatever it shows goes to stderr
// so that the parent can match it.
class StderrUi : public test::ScriptedUi {
 public:
  void AppendLog(const char* text, bool isError) override {
    fprintf(stderr, "%s%s\n", isError ? "error: " : "", text);
  }
  void FatalStop() override { fprintf(stderr, "fatal stop shown\n"); }
};

std::filesystem::path FixedScratch(const char* name) {
  // Fixed names: on Windows the child of a death test is a new process that
  // must find the same paths as the parent.
  auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

void RunAbortWithTempCleanup() {
  static StderrUi ui;
  // Installs the front end and a temp cleanup that prints a marker for the parent to match.
  RunRecord<RunServices> services({.ui = &ui, .cleanUpTemp = [] { fprintf(stderr, "temp cleaned\n"); }});
  g_errors.Abort(UserCancelled);
}

TEST(ErrorSinkDeathTest, AbortStopsShowsCleansAndExitsWithTheCode) {
  // Each EXPECT_EXIT matches one pattern, so the abort runs twice; UserCancelled ends with code
  // 255.
  EXPECT_EXIT(RunAbortWithTempCleanup(), testing::ExitedWithCode(255), "fatal stop shown");
  EXPECT_EXIT(RunAbortWithTempCleanup(), testing::ExitedWithCode(255), "temp cleaned");
}

void FailReadAfterPartialOutput(const std::string& out, const std::string& in) {
  static StderrUi ui;
  FrontEndScope front(&ui);
  DiskFile output;
  if (!output.CreateFresh(out.c_str())) return;
  output.WriteAll("half of it", 10);
  DiskFile input;
  if (!input.OpenExisting(in.c_str())) return;
  // The read hook always fails with nothing read.
  FileIoHooksForTests hooks({nullptr, [](intptr_t, void*, size_t, size_t* got) {
                               *got = 0;
                               return false;
                             }});
  char buffer[16];
  input.ReadInto(buffer, sizeof buffer);
  // Reached only if the read error returned instead of ending the process, in which case the death
  // test fails.
  fprintf(stderr, "read error returned\n");
}

TEST(DiskFileDeathTest, FatalReadErrorDeletesTheHalfWrittenOutput) {
  auto dir = FixedScratch("kavplat_fatal_read");
  std::string out = (dir / "out.bin").string();
  std::string in = (dir / "in.bin").string();
  std::ofstream(in, std::ios::binary) << "archive bytes";
  EXPECT_EXIT(FailReadAfterPartialOutput(out, in), testing::ExitedWithCode(2),
              "Read error in the file .*in.bin");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::exists(in)) << "a file opened for reading is only closed";
  std::filesystem::remove_all(dir);
}

void OpenManyThenAbort(const std::filesystem::path& dir, int count) {
  for (int i = 0; i < count; ++i) {
    auto* file = new DiskFile;  // left open on purpose: the sweep must find it
    char leaf[16];
    snprintf(leaf, sizeof leaf, "f%d", i);
    std::string name = (dir / leaf).string();
    if (!file->CreateFresh(name.c_str())) {
      fprintf(stderr, "create failed\n");
      return;
    }
    file->WriteAll("x", 1);
  }
  g_errors.Abort(Unrecoverable);
}

TEST(DiskFileDeathTest, SweepDeletesEveryCreatedFileBeyond256) {
  auto dir = FixedScratch("kavplat_sweep");
  // 300 files stay open when Abort runs, and the folder must be empty afterwards, so the sweep has
  // to delete files past 256.
  EXPECT_EXIT(OpenManyThenAbort(dir, 300), testing::ExitedWithCode(2), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kav
