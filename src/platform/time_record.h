#pragma once
#include <cstdint>

namespace kav {

// Broken-down local time with a 100 ns sub-second part; year 0 = not set.
struct TimeRecord {
  uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  uint32_t subSecond = 0;  // 0..9,999,999 ticks of 100 ns
  uint32_t weekDay = 0, yearDay = 0;
};

// File times are 100 ns ticks since 1601-01-01 UTC, as on Windows.
TimeRecord TimeFromFileTime(uint64_t fileTime);
uint64_t FileTimeFromTime(const TimeRecord& rec);
uint32_t TimeToDos(const TimeRecord& rec);
void DosToTime(uint32_t dos, TimeRecord& rec);
bool LeapYear(uint32_t year);
// 0-based day of the year.
uint32_t DayOfYear(uint32_t year, uint32_t month, uint32_t day);

constexpr uint64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11644473600LL;

}  // namespace kav
