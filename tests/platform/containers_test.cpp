/*
 * Tests pin down GrowArray's growth arithmetic and its two failure modes, and NameList's ordering.
 * Grow ends the process when memory runs out, while the Try calls return false and keep the array
 * untouched. NameList hands back an offset from each Add and replays the pairs through Next until
 * Rewind starts over.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/grow_array.h"
#include "platform/memory.h"
#include "platform/name_list.h"

namespace kav {
namespace {

TEST(GrowArray, GrowthRuleAndRelease) {
  GrowArray<uint32_t> a;
  a.Grow(1);
  EXPECT_EQ(a.Size(), 1u);
  // The first growth allocates a step of 32 items, even for one item.
  EXPECT_EQ(a.Capacity(), 32u);
  a.Grow(40);
  // Size 41 exceeds 32, so the capacity becomes old + old/4 + 32: 32 + 8 + 32 = 72.
  EXPECT_EQ(a.Capacity(), 32u + 32 / 4 + 32);
  a.Grow(100);
  // Size 141 exceeds even 72 + 18 + 32 = 122, so the capacity is exactly the new size.
  EXPECT_EQ(a.Capacity(), 141u) << "the new count when it exceeds the step";
  a.Grow(1);
  // Size 142 exceeds 141, so the capacity becomes 141 + 35 + 32 = 208.
  EXPECT_EQ(a.Capacity(), 141u + 141 / 4 + 32);
  for (uint32_t i = 0; i < a.Size(); ++i) a[i] = i;
  a.Resize(3);
  EXPECT_EQ(a.Capacity(), 141u + 141 / 4 + 32) << "never shrinks";
  // Grow returns a pointer to the first added item, which follows the 3 items kept by Resize.
  uint32_t* added = a.Grow(2);
  EXPECT_EQ(added, a.Data() + 3);
  EXPECT_EQ(a[2], 2u);
  EXPECT_EQ(a[3], 0u) << "an item grown again is zero, not what it held before";
  a.Release();
  EXPECT_EQ(a.Size(), 0u);
  EXPECT_EQ(a.Capacity(), 0u);
  EXPECT_EQ(a.Data(), nullptr);
}

TEST(GrowArrayDeathTest, FailedGrowthIsFatalOutOfMemory) {
  EXPECT_EXIT(
      {
        GrowArray<uint64_t> a;
        a.Grow(SIZE_MAX / 4);
      },
      testing::ExitedWithCode(8), "");
}

// The decoders' calls: a growth that finds no memory is reported, not
// fatal, and leaves the array as it was.
TEST(GrowArray, TryCallsReportAShortageAndKeepTheContents) {
  GrowArray<uint64_t> a;
  ASSERT_TRUE(a.TryAssign(std::initializer_list<uint64_t>{7, 8, 9}.begin(), 3));
  const uint64_t* storage = a.Data();
  volatile size_t tooMany = SIZE_MAX / 4;  // more bytes than the address space
  EXPECT_FALSE(a.TryResize(tooMany));
  uint64_t many[2] = {1, 2};
  EXPECT_FALSE(a.TryAssign(many, tooMany));
  ASSERT_EQ(a.Size(), 3u);
  EXPECT_EQ(a.Data(), storage);
  EXPECT_EQ(a[0], 7u);
  EXPECT_EQ(a[2], 9u);
  // A growth that fits still works after the failed ones.
  ASSERT_TRUE(a.TryPush(10));
  EXPECT_EQ(a[3], 10u);
  a.Shrink(1);
  a.Shrink(5);  // never grows
  ASSERT_EQ(a.Size(), 1u);
  ASSERT_TRUE(a.TryResize(2));
  EXPECT_EQ(a[1], 0u) << "an item grown again is zero";
}

TEST(NameList, PairsComeBackInOrder) {
  NameList list;
  EXPECT_EQ(list.Add("first"), 0u);
  // Offsets advance only by the narrow names: "first" plus its zero takes 6 bytes, "second" 7 more
  // (13), "third" 6 more (19), so the wide text is not counted in them.
  EXPECT_EQ(list.Add("second", u"zw\u00e9i"), 6u);
  EXPECT_EQ(list.Add("third", u""), 13u);
  EXPECT_EQ(list.Add("fourth", u"vier"), 19u);
  EXPECT_EQ(list.Count(), 4u);
  // The second pass proves that Rewind restarts the walk from the first pair.
  for (int pass = 0; pass < 2; ++pass) {
    const char* n;
    const char16_t* w;
    ASSERT_TRUE(list.Next(&n, &w));
    EXPECT_STREQ(n, "first");
    // A pair added without wide text and one added with empty wide text both come back with a null
    // wide pointer.
    EXPECT_EQ(w, nullptr);
    ASSERT_TRUE(list.Next(&n, &w));
    EXPECT_STREQ(n, "second");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"zw\u00e9i");
    ASSERT_TRUE(list.Next(&n, &w));
    EXPECT_STREQ(n, "third");
    EXPECT_EQ(w, nullptr);
    ASSERT_TRUE(list.Next(&n, &w));
    EXPECT_EQ(std::u16string(w), u"vier");
    EXPECT_FALSE(list.Next(&n, &w));
    list.Rewind();
  }
  list.Release();
  EXPECT_EQ(list.Count(), 0u);
}

}  // namespace
}  // namespace kav
