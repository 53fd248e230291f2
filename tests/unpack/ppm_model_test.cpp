// The text model on its own: block headers, the sub-allocator's rules (which
// decide where a model restarts) and damaged input.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/ppm_allocator.h"
#include "unpack/ppm_model.h"

namespace {

class MemorySource final : public kav::PpmByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint8_t NextByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  size_t pos() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// --- block header --------------------------------------------------------------

TEST(PpmHeader, OrderCodesAndMemory) {
  struct Case {
    uint8_t flags;
    uint8_t memory;
    int order;
    uint32_t megabytes;
  };
  const Case cases[] = {
      {0xA1, 0, 2, 1}, {0xA5, 15, 6, 16}, {0xAF, 1, 16, 2}, {0xB0, 0, 19, 1}, {0xBF, 2, 64, 3},
  };
  for (const Case& c : cases) {
    MemorySource src({c.flags, c.memory, 0, 0, 0, 0});
    kav::PpmModel model;
    uint32_t escape = 2;
    ASSERT_TRUE(model.Start(src, escape)) << int(c.flags);
    EXPECT_EQ(model.order(), c.order) << int(c.flags);
    EXPECT_EQ(model.memoryBytes(), c.megabytes << 20) << int(c.flags);
    EXPECT_EQ(escape, 2u);
    EXPECT_EQ(src.pos(), 6u);
  }
}

TEST(PpmHeader, OrderOneReleasesTheModelAndFails) {
  kav::PpmModel model;
  uint32_t escape = 2;
  MemorySource first({0xA5, 0, 0, 0, 0, 0});
  ASSERT_TRUE(model.Start(first, escape));
  MemorySource second({0xA0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(model.Start(second, escape));
  EXPECT_EQ(second.pos(), 6u);  // memory byte and code bytes are read first
  EXPECT_EQ(model.memoryBytes(), 0u);
  // With the memory gone there is nothing to continue.
  MemorySource third({0x80, 0, 0, 0, 0});
  EXPECT_FALSE(model.Start(third, escape));
}

TEST(PpmHeader, ContinuationNeedsAModelAndReadsNoMemoryByte) {
  kav::PpmModel model;
  uint32_t escape = 2;
  MemorySource none({0x80, 0, 0, 0, 0});
  EXPECT_FALSE(model.Start(none, escape));
  EXPECT_EQ(none.pos(), 1u);

  MemorySource start({0xE5, 3, 0x2A, 0, 0, 0, 0});  // restart, new escape byte 0x2A
  ASSERT_TRUE(model.Start(start, escape));
  EXPECT_EQ(escape, 0x2Au);
  EXPECT_EQ(model.memoryBytes(), 4u << 20);

  MemorySource cont({0x85, 1, 2, 3, 4});  // order bits are ignored without bit 5
  EXPECT_TRUE(model.Start(cont, escape));
  EXPECT_EQ(cont.pos(), 5u);
  EXPECT_EQ(escape, 0x2Au);
  EXPECT_EQ(model.order(), 6);
  EXPECT_EQ(model.restartCount(), 1u);
}

// --- sub-allocator -----------------------------------------------------------------

constexpr uint32_t kUnit = kav::PpmAllocator::kUnitSize;

TEST(PpmAllocator, GeometryOfAOneMegabyteArea) {
  kav::PpmAllocator a;
  ASSERT_TRUE(a.Obtain(1));
  a.Init();
  EXPECT_EQ(a.unitsStart, 131128u);
  EXPECT_EQ(a.loUnit, 131128u);
  EXPECT_EQ(a.hiUnit, 1u << 20);
  EXPECT_EQ(a.end, (1048576u / 12) * 12);
  EXPECT_EQ(a.AllocContext(), (1u << 20) - kUnit);  // contexts come from the top
  EXPECT_EQ(a.AllocUnits(5), 131128u);              // 5 units take a 6-unit class
  EXPECT_EQ(a.AllocUnits(1), 131128u + 6 * kUnit);
}

TEST(PpmAllocator, FreeListsAreStacksAndServeBeforeNewUnits) {
  kav::PpmAllocator a;
  ASSERT_TRUE(a.Obtain(1));
  a.Init();
  uint32_t x = a.AllocUnits(2), y = a.AllocUnits(2);
  a.FreeUnits(x, 2);
  a.FreeUnits(y, 2);
  EXPECT_EQ(a.AllocUnits(2), y);
  EXPECT_EQ(a.AllocUnits(1 + 1), x);
  // Expanding within a class keeps the block; across classes it moves it.
  uint32_t z = a.AllocUnits(5);
  EXPECT_EQ(a.ExpandUnits(z, 5), z);
  uint32_t moved = a.ExpandUnits(z, 6);
  EXPECT_NE(moved, z);
  EXPECT_EQ(a.AllocUnits(6), z);  // the old block went to its free list
}

TEST(PpmAllocator, RarePathMergesSplitsAndThenTakesUnitsBelowTheArea) {
  // Every expectation below compares a call's result with values read before
  // the call: the two arguments of a comparison are evaluated in an order the
  // language leaves open (g++ and clang differ), so reading allocator state in
  // the same comparison as a call that moves it tests the compiler, not the
  // allocator. The absolute offsets for a 1 MB area are pinned as well.
  kav::PpmAllocator a;
  ASSERT_TRUE(a.Obtain(1));
  a.Init();
  const uint32_t big = a.AllocUnits(128);
  const uint32_t next = a.AllocUnits(4);
  ASSERT_EQ(big, 131128u);
  a.mem[next] = a.mem[next + 1] = 0;  // a live block never carries the merge stamp
  a.hiUnit = a.loUnit;  // no fresh units left
  a.FreeUnits(big, 128);
  // First rare call merges (nothing to join), finds list 2 empty, splits the
  // 128-unit block: front 3 units served, then 124 units, then 1 unit.
  EXPECT_EQ(a.AllocUnits(3), big);
  EXPECT_EQ(a.AllocUnits(124), big + 3 * kUnit);
  EXPECT_EQ(a.AllocContext(), big + 127 * kUnit);
  // Nothing free any more: units come from just below the units start while
  // the gap to the text stays strictly larger than the request.
  const uint32_t start = a.unitsStart;
  ASSERT_EQ(start, 131128u);
  EXPECT_EQ(a.AllocUnits(1), start - kUnit);
  EXPECT_EQ(a.unitsStart, start - kUnit);
  a.textPos = a.unitsStart - 2 * kUnit;  // gap of exactly 2 units
  EXPECT_EQ(a.AllocUnits(2), 0u);        // 24 > 24 fails: the test is strict
  EXPECT_EQ(a.unitsStart, start - kUnit);
  const uint32_t served = a.AllocUnits(1);  // 24 > 12: one more unit below
  EXPECT_EQ(served, start - 2 * kUnit);
  EXPECT_EQ(served, 131104u);
  EXPECT_EQ(a.unitsStart, served);
}

TEST(PpmAllocator, MergeJoinsNeighboursIntoWholeClasses) {
  kav::PpmAllocator a;
  ASSERT_TRUE(a.Obtain(1));
  a.Init();
  uint32_t p = a.AllocUnits(1), q = a.AllocUnits(2), r = a.AllocUnits(4);
  uint32_t guard = a.AllocUnits(1);  // keeps the joined block away from loUnit
  a.mem[guard] = a.mem[guard + 1] = 0;
  a.hiUnit = a.loUnit;
  a.FreeUnits(p, 1);
  a.FreeUnits(q, 2);
  a.FreeUnits(r, 4);
  // 1 + 2 + 4 = 7 units: merged, then filed as 6 + 1 (the 1-unit tail first).
  EXPECT_EQ(a.AllocUnits(6), p);
  EXPECT_EQ(a.AllocContext(), p + 6 * kUnit);
}

// --- damaged data ------------------------------------------------------------------

TEST(PpmDamage, GarbageEndsDecodingAndTheModelStaysShut) {
  // Deterministic garbage after valid headers: every byte is either a symbol
  // or -1, and after -1 the model refuses to continue until a restart.
  uint32_t state = 7;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(0xA0 | (1 + trial % 31)), 0};
    for (int i = 0; i < 4000; ++i) {
      state = state * 1664525u + 1013904223u;
      bytes.push_back(static_cast<uint8_t>(state >> 24));
    }
    MemorySource src(bytes);
    kav::PpmModel model;
    uint32_t escape = 2;
    ASSERT_TRUE(model.Start(src, escape));
    int produced = 0;
    while (produced < 20000 && model.DecodeByte() >= 0) ++produced;
    if (produced < 20000) {
      EXPECT_EQ(model.DecodeByte(), -1);
      MemorySource cont({0x80, 0, 0, 0, 0});
      EXPECT_FALSE(model.Start(cont, escape));
    }
  }
}

}  // namespace
