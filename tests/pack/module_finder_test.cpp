// --sfx by name: the installed layout first, a build tree's modules second,
// a path as it is, and no guess between a name and a file of that name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "module_finder.h"
#include "temp_tree.h"

using kavpack::FindModules;
using kavpack::ResolveSfxModule;

namespace {
std::string PathOf(const std::vector<kavpack::FoundModule>& found, const std::string& name) {
  for (const auto& m : found)
    if (m.name == name) return m.path;
  return "?";
}
}  // namespace

TEST(ModuleFinder, InstalledAndBuildTreeLayouts) {
  kavpack_test::TempTree t;
  // PREFIX/bin/kavpack with PREFIX/share/kavsfx/: the win32 module is missing.
  t.File("prefix/share/kavsfx/kavsfx-posix", "p");
  t.File("prefix/share/kavsfx/kavsfx-win64.exe", "w");
  t.Dir("prefix/bin");
  auto installed = FindModules(t.Path("prefix/bin"));
  ASSERT_EQ(installed.size(), 3u);
  EXPECT_EQ(PathOf(installed, "posix"), t.Path("prefix/share/kavsfx/kavsfx-posix"));
  EXPECT_EQ(PathOf(installed, "win64"), t.Path("prefix/share/kavsfx/kavsfx-win64.exe"));
  EXPECT_EQ(PathOf(installed, "win32"), "");

  // build/native/pack/kavpack: the modules built beside it, only in a real
  // build tree (one with its CMakeCache.txt).
  t.File("build/native/src/kavsfx", "p");
  t.File("build/win-i686/src/kavsfx.exe", "w");
  t.Dir("build/native/pack");
  EXPECT_EQ(PathOf(FindModules(t.Path("build/native/pack")), "posix"), "");
  t.File("build/native/CMakeCache.txt", "");
  auto built = FindModules(t.Path("build/native/pack"));
  EXPECT_EQ(PathOf(built, "posix"), t.Path("build/native/src/kavsfx"));
  EXPECT_EQ(PathOf(built, "win32"), t.Path("build/win-i686/src/kavsfx.exe"));
  EXPECT_EQ(PathOf(built, "win64"), "");
}

TEST(ModuleFinder, ResolvingWhatSfxNames) {
  kavpack_test::TempTree t;
  t.File("prefix/share/kavsfx/kavsfx-posix", "p");
  t.Dir("prefix/bin");
  t.Dir("work");
  const std::string bin = t.Path("prefix/bin");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(t.Path("work").c_str()), 0);

  EXPECT_EQ(ResolveSfxModule("posix", bin), t.Path("prefix/share/kavsfx/kavsfx-posix"));
  EXPECT_EQ(ResolveSfxModule("./posix", bin), "./posix");            // a path stays a path
  EXPECT_EQ(ResolveSfxModule("my-module", bin), "my-module");
  EXPECT_THROW(ResolveSfxModule("win64", bin), std::runtime_error);  // not installed
  t.File("work/posix", "a file of that name");
  EXPECT_THROW(ResolveSfxModule("posix", bin), std::runtime_error);  // name or file: no guess
  EXPECT_EQ(ResolveSfxModule("./posix", bin), "./posix");

  ASSERT_EQ(chdir(saved), 0);
}
