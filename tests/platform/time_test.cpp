/*
 * Checks conversions between file times, broken-down TimeRecord fields and packed DOS times,
 * covering round trips, clamping outside the DOS range and leap years.
 */
#include <gtest/gtest.h>

#include "platform/time_record.h"

namespace kav {
namespace {

TEST(Time, FileTimeRoundTripIsExact) {
  const uint64_t times[] = {
      130000000001234567ull,  // 2012, odd sub-second part
      116444736000000000ull,  // 1970-01-01
      132537600009999999ull,  // just before a whole second
      125911584000000001ull,  // 2000-01-01 plus one tick
      150000000000000000ull,  // 2076
  };
  for (uint64_t ft : times) {
    TimeRecord rec = TimeFromFileTime(ft);
    EXPECT_NE(rec.year, 0u);
    // File times count 100-nanosecond ticks, ten million per second, so this remainder is the
    // sub-second part that must survive the round trip.
    EXPECT_EQ(rec.subSecond, ft % 10000000);
    EXPECT_EQ(FileTimeFromTime(rec), ft) << ft;
  }
}

TEST(Time, BrokenDownFieldsAreConsistent) {
  TimeRecord rec = TimeFromFileTime(132537600009999999ull);
  EXPECT_GE(rec.month, 1u);
  EXPECT_LE(rec.month, 12u);
  EXPECT_EQ(rec.yearDay, DayOfYear(rec.year, rec.month, rec.day));
  EXPECT_LT(rec.weekDay, 7u);
  // DayOfYear counts from zero. March 1 follows 31 + 29 = 60 days in a leap year and 59 in 1900,
  // which is not one, and the last day of a common year is 364.
  EXPECT_EQ(DayOfYear(2000, 3, 1), 60u);
  EXPECT_EQ(DayOfYear(1900, 3, 1), 59u);
  EXPECT_EQ(DayOfYear(2023, 12, 31), 364u);
}

TEST(Time, DosTimes) {
  TimeRecord rec;
  rec.year = 2024, rec.month = 2, rec.day = 29, rec.hour = 23, rec.minute = 59, rec.second = 59;
  rec.subSecond = 1234, rec.weekDay = 4, rec.yearDay = 59;
  uint32_t dos = TimeToDos(rec);
  // The year field holds years since 1980, here 44, and the seconds field holds half the seconds,
  // 59 / 2 = 29.
  EXPECT_EQ(dos, (44u << 25) | (2u << 21) | (29u << 16) | (23u << 11) | (59u << 5) | 29u);
  TimeRecord back;
  back.weekDay = 6;
  DosToTime(dos, back);
  EXPECT_EQ(back.year, 2024u);
  EXPECT_EQ(back.month, 2u);
  EXPECT_EQ(back.day, 29u);
  EXPECT_EQ(back.hour, 23u);
  EXPECT_EQ(back.minute, 59u);
  EXPECT_EQ(back.second, 58u) << "DOS seconds are even";
  EXPECT_EQ(back.subSecond, 0u);
  EXPECT_EQ(back.weekDay, 6u) << "left as it was";
}

TEST(Time, DosTimesOutsideTheirRangeTakeTheNearestEnd) {
  TimeRecord old;
  old.year = 1970, old.month = 6, old.day = 15;
  TimeRecord back;
  DosToTime(TimeToDos(old), back);
  EXPECT_EQ(back.year, 1980u);
  EXPECT_EQ(back.month, 1u);
  EXPECT_EQ(back.day, 1u);
  TimeRecord late;
  late.year = 2200, late.month = 1, late.day = 1;
  DosToTime(TimeToDos(late), back);
  // The seven-bit year field reaches at most 1980 + 127 = 2107, so later times clamp to its last
  // day.
  EXPECT_EQ(back.year, 2107u);
  EXPECT_EQ(back.month, 12u);
  EXPECT_EQ(back.day, 31u);
}

TEST(Time, LeapYears) {
  EXPECT_TRUE(LeapYear(2000));
  EXPECT_TRUE(LeapYear(2024));
  EXPECT_FALSE(LeapYear(1900));
  EXPECT_FALSE(LeapYear(2023));
}

}  // namespace
}  // namespace kav
