// Volume names of both schemes, the counter position, the length limit, and
// agreement with the names the creator gives the volumes it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/volumes.h"
#include "platform/name_capacity.h"
#ifndef _WIN32
#include "volume_naming.h"
#endif

namespace {

std::string Advance(const std::string& in, bool legacy) {
  char buffer[kav::kNameCapacity];
  std::strcpy(buffer, in.c_str());
  EXPECT_TRUE(kav::AdvanceVolumeName(buffer, legacy)) << in;
  return buffer;
}

struct NameCase {
  const char* from;
  bool legacy;
  const char* to;
};

TEST(VolumeNames, BothSchemes) {
  const NameCase cases[] = {
      // Newer scheme: the counter before the extension.
      {"name.part1.kav", false, "name.part2.kav"},
      {"name.part9.kav", false, "name.part10.kav"},
      {"name.part09.kav", false, "name.part10.kav"},
      {"name.part99.kav", false, "name.part100.kav"},
      {"name.part001.kav", false, "name.part002.kav"},
      {"setup.part1.exe", false, "setup.part2.kav"},
      {"setup.part1.SFX", false, "setup.part2.kav"},
      {"C:\\Setups 2\\arc.part3.kav", false, "C:\\Setups 2\\arc.part4.kav"},
      {"/tmp/v2.d/arc.part1.kav", false, "/tmp/v2.d/arc.part2.kav"},
      // A POSIX self-extractor has no extension: its part number is one.
      {"/tmp/setup.part1", false, "/tmp/setup.part2"},
      {"/tmp/setup.part9", false, "/tmp/setup.part10"},
      {"arc.part1-3.kav", false, "arc.part2-3.kav"},
      {"9.kav", false, "10.kav"},
      {"/x/9.kav", false, "/x/10.kav"},
      // Older scheme: the extension counts.
      {"name.kav", true, "name.k00"},
      {"name.k00", true, "name.k01"},
      {"name.k09", true, "name.k10"},
      {"name.k99", true, "name.l00"},
      {"name.999", true, "name.A00"},
      {"setup.exe", true, "setup.k00"},
      {"setup.Sfx", true, "setup.k00"},
      {"setup", true, "setup.k00"},
      {"setup.", true, "setup.k00"},
      {"name.r", true, "name.r00"},
      {"name.tar", true, "name.t00"},
      {"dir.v1/name", true, "dir.v1/name.k00"},
      {"dir.v1\\name", true, "dir.v1\\name.k00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Advance(c.from, c.legacy), c.to) << c.from;
}

TEST(VolumeNames, CounterPosition) {
  EXPECT_EQ(kav::VolumeCounterPosition("name.part12.kav"), 10u);
  EXPECT_EQ(kav::VolumeCounterPosition("arc.part1-3.kav"), 8u);
  EXPECT_EQ(kav::VolumeCounterPosition("vol7/arc.part1.kav"), 13u);
  EXPECT_EQ(kav::VolumeCounterPosition("a1b2"), 3u);  // no dot in the name: the last number
  EXPECT_EQ(kav::VolumeCounterPosition("abc"), 0u);
  EXPECT_EQ(kav::VolumeCounterPosition(""), 0u);
}

TEST(VolumeNames, NamesPastTheBufferAreRefused) {
  // tail of the name, scheme, characters the step adds.
  struct Limit {
    std::string tail;
    bool legacy;
    size_t growth;
  } limits[] = {{".part9.kav", false, 1}, {"", true, 4}, {"9", false, 5}};
  const size_t maxChars = kav::kNameCapacity - 1;
  for (const auto& l : limits) {
    for (size_t over : {size_t{0}, size_t{1}}) {  // just fits, one too long
      std::string name = std::string(maxChars - l.growth - l.tail.size() + over, 'n') + l.tail;
      char buffer[kav::kNameCapacity];
      std::strcpy(buffer, name.c_str());
      bool ok = kav::AdvanceVolumeName(buffer, l.legacy);
      EXPECT_EQ(ok, over == 0) << l.tail << " +" << over;
      if (ok) {
        EXPECT_EQ(std::strlen(buffer), maxChars);
      } else {
        EXPECT_EQ(std::string(buffer), name) << "a refused name is left as it was";
      }
    }
  }
  char tooLong[kav::kNameCapacity + 1];
  std::memset(tooLong, 'n', kav::kNameCapacity);
  tooLong[kav::kNameCapacity] = 0;
  EXPECT_FALSE(kav::AdvanceVolumeName(tooLong, true));
}

#ifndef _WIN32
// The creator names the volumes it writes; the module must find each of them.
TEST(VolumeNames, AgreeWithTheCreator) {
  const char* firsts[] = {"out.part1.kav", "out.part01.kav", "out.part001.kav", "out.part1.exe",
                          "/tmp/out.part1", "out.kav", "out.exe", "/tmp/a.b/out"};
  for (const char* first : firsts) {
    for (bool legacy : {false, true}) {
      std::string creator = first;
      char module[kav::kNameCapacity];
      std::strcpy(module, first);
      for (int i = 0; i < 1200; i++) {
        creator = kavpack::NextVolumeName(creator, legacy);
        ASSERT_TRUE(kav::AdvanceVolumeName(module, legacy));
        ASSERT_EQ(creator, module) << first << " step " << i;
      }
    }
  }
}
#endif

}  // namespace
