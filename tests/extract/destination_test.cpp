// What the destination already holds: links, hard links, FIFOs and
// read-only files must never lead the extraction outside the destination or
// cost the user's copy of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <unistd.h>

#include <functional>
#include <map>

#include "extract_fixture.h"
#include "platform/disk_file.h"

using kav::ReplaceChoice;
using namespace kav_test;

namespace {

// Everything below a folder, as (kind, content or target, mode, mtime): a
// change of any kind shows as a difference.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode))
      v += "-> " + fs::read_symlink(e.path()).string();
    else if (S_ISREG(st.st_mode))
      v += ReadFile(e.path());
    out[fs::relative(e.path(), root).string()] = v;
  }
  return out;
}

// Names in a folder that the run did not ask for (temporary files).
std::vector<std::string> Strays(const fs::path& folder, const std::vector<std::string>& expected) {
  std::vector<std::string> strays;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) strays.push_back(n);
  }
  return strays;
}

enum class Policy { Always, Never, Ask };

int RunWith(Scratch& s, ScriptedUi& ui, Policy policy) {
  s.NewRun().status->replace = policy == Policy::Always  ? kav::ReplacePolicy::Always
                               : policy == Policy::Never ? kav::ReplacePolicy::Never
                                                         : kav::ReplacePolicy::Ask;
  kav::FrontEndScope front(&ui);
  fs::current_path(s.root / "out");
  kav::ExtractAllFrom(s.Archive().c_str());
  fs::current_path(s.root);
  return kav::g_errors.processResult;
}

}  // namespace

// Links of every kind in the destination, with the outside folder they
// point into: nothing there may change, whatever the entry and the policy.
TEST(Destination, LinksAreNeverFollowed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& out, const fs::path& outside)> seed;
    std::vector<std::pair<std::string, const char*>> entries;  // content null: a folder
    Policy policy;
    int code;
    // Checked in out/ after the run: name -> expected content, "<dir>",
    // "<link>" (the link kept as it was) or "<none>".
    std::map<std::string, std::string> expect;
  };
  const Case cases[] = {
      {"dangling link, replaced",
       [](auto& out, auto& outside) { fs::create_symlink(outside / "new", out / "g"); },
       {{"g", "payload"}}, Policy::Always, 0, {{"g", "payload"}}},
      {"dangling link, kept (a link is a taken name)",
       [](auto& out, auto& outside) { fs::create_symlink(outside / "new", out / "g"); },
       {{"g", "payload"}}, Policy::Never, 1, {{"g", "<link>"}}},
      {"link to an outside file, replaced",
       [](auto& out, auto& outside) { fs::create_symlink(outside / "file", out / "g"); },
       {{"g", "payload"}}, Policy::Always, 0, {{"g", "payload"}}},
      {"link to an outside folder, entry below it",
       [](auto& out, auto& outside) { fs::create_symlink(outside / "dir", out / "d"); },
       {{"d/x", "payload"}, {"ok", "fine"}}, Policy::Always, 9, {{"d", "<link>"}, {"ok", "fine"}}},
      {"link to an outside folder, folder entry of that name",
       [](auto& out, auto& outside) { fs::create_symlink(outside / "dir", out / "d"); },
       {{"d", nullptr}, {"d/x", "payload"}}, Policy::Always, 9, {{"d", "<link>"}}},
      {"link to an outside folder deeper down",
       [](auto& out, auto& outside) {
         fs::create_directories(out / "a");
         fs::create_symlink(outside / "dir", out / "a" / "b");
       },
       {{"a/b/c/x", "payload"}}, Policy::Always, 9, {{"a/b", "<link>"}}},
      {"link to a parent folder",
       [](auto& out, auto&) { fs::create_symlink("..", out / "up"); },
       {{"up/outside/file", "payload"}}, Policy::Always, 9, {{"up", "<link>"}}},
      {"hard link to an outside file, replaced by name",
       [](auto& out, auto& outside) { fs::create_hard_link(outside / "file", out / "h"); },
       {{"h", "payload"}}, Policy::Always, 0, {{"h", "payload"}}},
      {"link to an outside read-only file, replaced",
       [](auto& out, auto& outside) {
         fs::create_symlink(outside / "ro", out / "r");
       },
       {{"r", "payload"}}, Policy::Always, 0, {{"r", "payload"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    fs::path outside = s.root / "outside";
    WriteFile(outside / "file", "outside file");
    WriteFile(outside / "ro", "read-only outside");
    chmod((outside / "ro").c_str(), 0444);
    fs::create_directories(outside / "dir");
    fs::path out = s.root / "out";
    c.seed(out, outside);
    // Link targets as they were, to compare after the run.
    std::map<std::string, fs::path> links;
    for (const auto& [name, expected] : c.expect)
      if (expected == "<link>") links[name] = fs::read_symlink(out / name);

    HandArchive a;
    std::vector<std::string> contents;
    contents.reserve(c.entries.size());
    for (const auto& [name, content] : c.entries) {
      if (content) {
        contents.emplace_back(content);
        a.Entry(name, &contents.back());
      } else {
        a.Entry(name, nullptr);
      }
    }
    a.End();
    a.Save(s.Archive());
    auto before = Snapshot(outside);
    ScriptedUi ui;
    EXPECT_EQ(RunWith(s, ui, c.policy), c.code);
    EXPECT_EQ(Snapshot(outside), before);
    for (const auto& [name, expected] : c.expect) {
      fs::path p = out / name;
      if (expected == "<link>") {
        ASSERT_TRUE(fs::is_symlink(p)) << name;
        EXPECT_EQ(fs::read_symlink(p), links[name]) << name;
      } else if (expected == "<none>") {
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << name;
      } else {
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << name;
        EXPECT_EQ(ReadFile(p), expected) << name;
      }
    }
    for (const auto& e : fs::recursive_directory_iterator(out))
      EXPECT_NE(e.path().filename().string().rfind(".kav", 0), 0u) << e.path();
  }
}

// A FIFO, a socket-like special file or a folder at a file entry's name is
// an error for that entry, asked about never and never opened: opening a
// FIFO without a reader would block the run for good.
TEST(Destination, SpecialFilesAtTheNameFailTheEntryUnasked) {
  for (Policy policy : {Policy::Ask, Policy::Always}) {
    Scratch s;
    ASSERT_EQ(mkfifo(s.Out("pipe").c_str(), 0644), 0);
    fs::create_directories(s.Out("folder"));
    HandArchive a;
    // Larger than a pipe's buffer: written into the FIFO it would block.
    std::string big = Noise(300000, 3), small = "x";
    a.Entry("pipe", &big);
    a.Entry("folder", &small);
    a.Entry("after", &small);
    a.End();
    a.Save(s.Archive());
    ScriptedUi ui;
    EXPECT_EQ(RunWith(s, ui, policy), 9);
    EXPECT_EQ(ui.replaceAsked, 0);
    struct stat st;
    ASSERT_EQ(lstat(s.Out("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(s.Out("folder")));
    EXPECT_EQ(ReadFile(s.Out("after")), "x");
    EXPECT_EQ(ui.errors.size(), 2u);
  }
}

// A replacement that fails leaves the old file as it was, and no temporary
// file: damaged data, a write error that ends the run.
TEST(Destination, FailedReplacementKeepsTheOldFile) {
  Scratch s;
  HandArchive a;
  std::string content = Noise(5000, 4);
  a.Entry("keep.txt", &content);
  a.bytes[a.bytes.size() - 10] ^= 0x55;  // the stored data no longer matches its CRC
  a.End();
  a.Save(s.Archive());
  WriteFile(s.Out("keep.txt"), "the user's copy");
  chmod(s.Out("keep.txt").c_str(), 0444);
  ScriptedUi ui;
  EXPECT_EQ(RunWith(s, ui, Policy::Always), 3);
  EXPECT_EQ(ReadFile(s.Out("keep.txt")), "the user's copy");
  EXPECT_EQ(Strays(s.root / "out", {"keep.txt"}), std::vector<std::string>{});

  // A write error the user does not retry is fatal: the sweep removes the
  // temporary file, the old one stays.
  HandArchive good;
  good.Entry("keep.txt", &content);
  good.End();
  good.Save(s.Archive());
  auto failedWrite = [&s] {
    kav::FileIoHooksForTests failing({[](intptr_t, const void*, size_t, size_t* written) {
                                        *written = 0;
                                        return false;
                                      },
                                      nullptr});
    ScriptedUi quiet;
    RunWith(s, quiet, Policy::Always);
    std::exit(0);
  };
  EXPECT_EXIT(failedWrite(),
      testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadFile(s.Out("keep.txt")), "the user's copy");
  EXPECT_EQ(Strays(s.root / "out", {"keep.txt"}), std::vector<std::string>{});

  // Killed outright while the new data is written: no clean-up runs, and
  // still nothing is left but the old file.
  auto killed = [&s] {
    kav::FileIoHooksForTests dying({[](intptr_t, const void*, size_t, size_t*) -> bool {
                                      raise(SIGKILL);
                                      return false;
                                    },
                                    nullptr});
    ScriptedUi quiet;
    RunWith(s, quiet, Policy::Always);
    std::exit(0);
  };
  EXPECT_EXIT(killed(), testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(ReadFile(s.Out("keep.txt")), "the user's copy");
  EXPECT_EQ(Strays(s.root / "out", {"keep.txt"}), std::vector<std::string>{});
}

// A successful replacement takes the entry's attributes and times, and a
// read-only old file is no obstacle.
TEST(Destination, ReplacementTakesTheEntrysModeAndTime) {
  Scratch s;
  HandArchive a;
  std::string ro = "now read-only", rw = "now writable";
  a.Entry("ro.txt", &ro, 0, 0x21);
  a.Entry("rw.txt", &rw, 0, 0x20);
  a.Entry("fresh.txt", &rw, 0, 0x20);
  a.End();
  a.Save(s.Archive());
  WriteFile(s.Out("ro.txt"), "old");
  WriteFile(s.Out("rw.txt"), "old");
  chmod(s.Out("rw.txt").c_str(), 0444);
  ScriptedUi ui;
  ui.replies = {ReplaceChoice::Yes, ReplaceChoice::Yes};
  EXPECT_EQ(RunWith(s, ui, Policy::Ask), 0);
  EXPECT_EQ(ReadFile(s.Out("ro.txt")), ro);
  EXPECT_EQ(ReadFile(s.Out("rw.txt")), rw);
  struct stat st, fresh;
  ASSERT_EQ(stat(s.Out("fresh.txt").c_str(), &fresh), 0);
  ASSERT_EQ(stat(s.Out("ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(st.st_mtim.tv_sec, fresh.st_mtim.tv_sec);  // the entry's time, as a new file gets it
  EXPECT_LT(st.st_mtim.tv_sec, time(nullptr) - 86400);
  ASSERT_EQ(stat(s.Out("rw.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Strays(s.root / "out", {"ro.txt", "rw.txt", "fresh.txt"}), std::vector<std::string>{});
}
