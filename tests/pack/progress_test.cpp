// The progress line of create: figures a person can read, and never wider
// than the terminal, whatever the file names.
#include <gtest/gtest.h>

#include <cstdio>

#include "progress.h"

using kavpack::ProgressLine;

TEST(Progress, LineFitsAndReads) {
  const std::string name = "deep/folder/with/a/rather/long/name/of/a/file.bin";
  // After 2 s, 3 MiB of 12 MiB: 1.5 MiB/s, 6 s left.
  std::string line = ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, 120);
  EXPECT_EQ(line, "25% 3.0 MiB of 12 MiB, 1.5 MiB/s, 0:06 left  " + name);
  // Narrow terminals cut the name from the left, then drop the figures from
  // the least telling: the percentage stays longest.
  EXPECT_EQ(ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, 30), "25% 3.0 MiB of 12 MiB");
  EXPECT_EQ(ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, 10), "25%");
  for (int width : {60, 40, 20, 5, 1, 0}) {
    std::string cut = ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, width);
    EXPECT_LE(cut.size(), static_cast<size_t>(width > 1 ? width - 1 : 0)) << width << ": " << cut;
  }
  std::string cut = ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, 60);
  EXPECT_EQ(cut.size(), 59u);
  EXPECT_EQ(cut.substr(0, 48), "25% 3.0 MiB of 12 MiB, 1.5 MiB/s, 0:06 left  ...") << cut;
  EXPECT_EQ(cut.substr(cut.size() - 8), "file.bin");
  EXPECT_EQ(ProgressLine::Format(3u << 20, 12u << 20, 2.0, name, 50), "25% 3.0 MiB of 12 MiB, 1.5 MiB/s, 0:06 left");
  // Multibyte names are cut between characters.
  std::string e9 = "\xC3\xA9";
  std::string wide = ProgressLine::Format(0, 10, 0, e9 + e9 + e9 + e9 + e9 + e9 + e9 + e9 + e9 + e9, 26);
  EXPECT_EQ(wide, "0% 0 B of 10 B  ..." + e9 + e9 + e9 + e9 + e9 + e9) << wide;
  // No rate before there is anything to measure; an empty total is done.
  EXPECT_EQ(ProgressLine::Format(0, 0, 0.1, "", 80), "100% 0 B of 0 B");
  EXPECT_EQ(ProgressLine::Format(90, 100, 3600.0 * 2, "", 80), "90% 90 B of 100 B, 0 B/s, 13:20 left");
}

TEST(Progress, NothingWhenNotATerminalAndNoControlCharacters) {
  char buffer[512] = {};
  FILE* pipe = fmemopen(buffer, sizeof buffer - 1, "w");
  ASSERT_NE(pipe, nullptr);
  {
    ProgressLine quiet(pipe);
    EXPECT_FALSE(quiet.Active());
    quiet.Begin(10);
    quiet.Entry("a");
    quiet.Advance(10);
    quiet.End();
  }
  std::fflush(pipe);
  EXPECT_STREQ(buffer, "");
  {
    ProgressLine forced(pipe, true, 80);
    forced.Begin(10);
    forced.Entry("bad\x1b]0;title\x07name");
    forced.End();
  }
  std::fclose(pipe);
  std::string shown = buffer;
  EXPECT_NE(shown.find("bad?]0;title?name"), std::string::npos) << shown;
  // Only the line's own controls: carriage return and erase-to-end.
  EXPECT_EQ(shown.find('\x07'), std::string::npos);
}
