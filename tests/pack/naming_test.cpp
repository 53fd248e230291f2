/*
 * Tests volume naming: NextVolumeName steps one name to the next volume, in the ".partN" scheme
 * or, when older is set, the extension-counter scheme. VolumeNames builds a whole set of names
 * from a base name, a count and two flags.
 */
#include <gtest/gtest.h>

#include "volume_naming.h"

using kavpack::NextVolumeName;
using kavpack::VolumeNames;

TEST(VolumeNaming, NextNameFollowsTheModule) {
  struct Case {
    const char* from;
    // With older set, the extension's first letter stays and two digits count, rolling k99 over to
    // l00; a name with no extension, or ending in .exe, starts at .k00.
    bool older;
    const char* to;
  } cases[] = {
      {"name.part1.kav", false, "name.part2.kav"},
      {"name.part09.kav", false, "name.part10.kav"},
      {"name.part99.kav", false, "name.part100.kav"},
      {"dir.v2/setup.part1.exe", false, "dir.v2/setup.part2.kav"},
      {"setup.part1", false, "setup.part2"},
      {"app2.part1.kav", false, "app2.part2.kav"},
      {"name.kav", true, "name.k00"},
      {"name.k00", true, "name.k01"},
      {"name.k09", true, "name.k10"},
      {"name.k99", true, "name.l00"},
      {"setup.exe", true, "setup.k00"},
      {"setup", true, "setup.k00"},
      {"backup.dat", true, "backup.d00"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextVolumeName(c.from, c.older), c.to) << c.from;
}

TEST(VolumeNaming, SetNames) {
  using V = std::vector<std::string>;
  EXPECT_EQ(VolumeNames("out/a.kav", 3, false, false), (V{"out/a.part1.kav", "out/a.part2.kav", "out/a.part3.kav"}));
  EXPECT_EQ(VolumeNames("a", 2, false, false), (V{"a.part1.kav", "a.part2.kav"}));
  EXPECT_EQ(VolumeNames("a.exe", 2, false, true), (V{"a.part1.exe", "a.part2.kav"}));
  EXPECT_EQ(VolumeNames("a", 2, false, true), (V{"a.part1", "a.part2"}));
  EXPECT_EQ(VolumeNames("a.kav", 3, true, false), (V{"a.kav", "a.k00", "a.k01"}));
  EXPECT_EQ(VolumeNames("a.exe", 2, true, true), (V{"a.exe", "a.k00"}));
  // Twelve volumes pad every part number to two digits, so the names sort in order.
  V twelve = VolumeNames("a.kav", 12, false, false);
  EXPECT_EQ(twelve.front(), "a.part01.kav");
  EXPECT_EQ(twelve[9], "a.part10.kav");
  EXPECT_EQ(twelve.back(), "a.part12.kav");
}
