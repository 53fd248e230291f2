#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ui_ops.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

// Sets over 4 GiB were cut to 32 bits before the division, so 2.5 GiB of
// 5 GiB showed as 25 % and 4 GiB of 5 GiB as 0 %.
TEST(ProgressPercent, HoldsForAnySize) {
  struct Case {
    uint64_t total, done;
    unsigned percent;
  } cases[] = {
      {0, 0, 0},
      {0, 10, 0},
      {100, 0, 0},
      {100, 99, 99},
      {100, 100, 100},
      {100, 250, 100},  // more written than announced
      {3, 1, 33},
      {5 * kGiB, 5 * kGiB / 2, 50},
      {5 * kGiB, 4 * kGiB, 80},
      {5 * kGiB, 5 * kGiB - 1, 99},
      {UINT64_MAX - 1, UINT64_MAX / 2, 50},  // exactly half
      {UINT64_MAX, UINT64_MAX / 2, 49},      // just below half
      {UINT64_MAX, UINT64_MAX - 1, 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kav::ProgressPercent(c.total, c.done), c.percent) << c.done << " of " << c.total;
  }
}

}  // namespace
