#include "platform/time_record.h"

namespace kav {

bool LeapYear(uint32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

uint32_t DayOfYear(uint32_t year, uint32_t month, uint32_t day) {
  static const uint8_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint32_t n = day - 1;
  for (uint32_t m = 1; m < month && m <= 12; ++m) n += kMonthDays[m - 1];
  if (month > 2 && LeapYear(year)) ++n;
  return n;
}

uint32_t TimeToDos(const TimeRecord& rec) {
  // The packed form holds the years 1980 to 2107; times outside them take the
  // nearest end instead of wrapping into a wrong year.
  if (rec.year < 1980) return (1u << 21) | (1u << 16);
  if (rec.year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (rec.second / 2) | (rec.minute << 5) | (rec.hour << 11) | (rec.day << 16) |
         (rec.month << 21) | ((rec.year - 1980) << 25);
}

void DosToTime(uint32_t dos, TimeRecord& rec) {
  rec.second = (dos & 0x1F) * 2;
  rec.minute = (dos >> 5) & 0x3F;
  rec.hour = (dos >> 11) & 0x1F;
  rec.day = (dos >> 16) & 0x1F;
  rec.month = (dos >> 21) & 0x0F;
  rec.year = (dos >> 25) + 1980;
  rec.subSecond = 0;
}

}  // namespace kav
