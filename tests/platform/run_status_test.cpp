/*
 * Checks that PasswordHolder keeps at most kCapacity - 1 characters and zeroes its whole buffer
 * whenever it is replaced, refused, cleared or left unanswered. Also checks that a RunRecord makes
 * its own status current until it is destroyed. AllZero inspects all kCapacity bytes, not only
 * those before the terminator.
 */
#include "platform/run_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kav {
namespace {

bool AllZero(const PasswordHolder& p) {
  for (size_t i = 0; i < PasswordHolder::kCapacity; ++i)
    if (p.View()[i] != 0) return false;
  return true;
}

TEST(PasswordHolder, KeepsOnlyWhatFitsAndWipesEveryByte) {
  PasswordHolder p;
  std::string longest(PasswordHolder::kCapacity - 1, 'x');
  ASSERT_TRUE(p.Set(longest.data(), longest.size()));
  EXPECT_EQ(std::string(p.View()), longest);
  // A shorter one leaves nothing of the longer one behind its terminator.
  ASSERT_TRUE(p.Set("ab", 2));
  EXPECT_STREQ(p.View(), "ab");
  // Index 2 holds the terminator, so every byte from index 3 on must be zero after the longer
  // text.
  EXPECT_EQ(std::string(p.View() + 3, PasswordHolder::kCapacity - 3), std::string(PasswordHolder::kCapacity - 3, 0));
  std::string tooLong(PasswordHolder::kCapacity, 'y');
  // kCapacity characters leave no room for the terminator, so the text is refused.
  EXPECT_FALSE(p.Set(tooLong.data(), tooLong.size()));
  EXPECT_TRUE(AllZero(p)) << "a refused password must not leave the old one";
  EXPECT_FALSE(p.Set("", 0));
  ASSERT_TRUE(p.Set("secret", 6));
  p.Clear();
  EXPECT_TRUE(p.Empty());
  EXPECT_TRUE(AllZero(p));
}

TEST(PasswordHolder, PromptWritesStraightInAndAnUnansweredOneLeavesItClear) {
  struct Case {
    const char* typed;
    bool answered;
    bool expectAnswered;
    const char* kept;
  } cases[] = {{"typed", true, true, "typed"}, {"half", false, false, ""}, {"", true, true, ""}};
  for (const Case& c : cases) {
    PasswordHolder p;
    p.Set("old", 3);
    size_t offered = 0;
    // The reader writes into a buffer of the full capacity. When it returns false, the holder is
    // wiped even though text was written.
    bool got = p.ReadFrom([&](char* out, size_t capacity) {
      offered = capacity;
      std::strcpy(out, c.typed);
      return c.answered;
    });
    EXPECT_EQ(offered, PasswordHolder::kCapacity);
    EXPECT_EQ(got, c.expectAnswered) << c.typed;
    EXPECT_STREQ(p.View(), c.kept) << c.typed;
    if (!*c.kept) {
      EXPECT_TRUE(AllZero(p)) << c.typed;
    }
  }
  // A reader that fills every byte still leaves a terminated text.
  PasswordHolder p;
  p.ReadFrom([](char* out, size_t capacity) {
    std::memset(out, 'z', capacity);
    return true;
  });
  EXPECT_EQ(std::strlen(p.View()), PasswordHolder::kCapacity - 1);
}

TEST(RunRecord, InnerRunHidesTheOuterOneUntilItEnds) {
  RunRecord<RunStatus> outer;
  outer->errorCount = 1;
  // The outer status is cancelled, yet the inner record starts with no errors and Running. Ending
  // the inner record brings back the outer one with both values.
  Status().Cancel();
  {
    RunRecord<RunStatus> inner;
    EXPECT_EQ(Status().errorCount, 0);
    EXPECT_EQ(Status().cancel, CancelState::Running);
    Status().errorCount = 5;
  }
  EXPECT_EQ(&Status(), &*outer);
  EXPECT_EQ(Status().errorCount, 1);
  EXPECT_EQ(Status().cancel, CancelState::Cancelled);
  // An ended dialog is not turned back into a plain cancel.
  Status().cancel = CancelState::Ended;
  Status().Cancel();
  EXPECT_EQ(Status().cancel, CancelState::Ended);
}

}  // namespace
}  // namespace kav
