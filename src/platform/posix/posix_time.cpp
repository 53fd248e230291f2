// Times of the POSIX backend, in the local time zone like the Windows calls.
#include <cstdlib>
#include <ctime>

#include "platform/time_record.h"

namespace kav {
namespace {

// With TZ unset, the C library looks at /etc/localtime again on every
// conversion (a stat per extracted file). Naming that same zone file once
// keeps the zone and saves the calls.
void LoadZoneOnce() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  tzset();
}

}  // namespace

TimeRecord TimeFromFileTime(uint64_t fileTime) {
  LoadZoneOnce();
  TimeRecord rec;
  time_t seconds = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) - kUnixEpochSeconds);
  struct tm tm;
  if (localtime_r(&seconds, &tm) == nullptr) return rec;
  rec.year = static_cast<uint32_t>(tm.tm_year + 1900);
  rec.month = static_cast<uint32_t>(tm.tm_mon + 1);
  rec.day = static_cast<uint32_t>(tm.tm_mday);
  rec.hour = static_cast<uint32_t>(tm.tm_hour);
  rec.minute = static_cast<uint32_t>(tm.tm_min);
  rec.second = static_cast<uint32_t>(tm.tm_sec);
  rec.weekDay = static_cast<uint32_t>(tm.tm_wday);
  rec.yearDay = DayOfYear(rec.year, rec.month, rec.day);
  rec.subSecond = static_cast<uint32_t>(fileTime % kTicksPerSecond);
  return rec;
}

uint64_t FileTimeFromTime(const TimeRecord& rec) {
  LoadZoneOnce();
  struct tm tm = {};
  tm.tm_year = static_cast<int>(rec.year) - 1900;
  tm.tm_mon = static_cast<int>(rec.month) - 1;
  tm.tm_mday = static_cast<int>(rec.day);
  tm.tm_hour = static_cast<int>(rec.hour);
  tm.tm_min = static_cast<int>(rec.minute);
  tm.tm_sec = static_cast<int>(rec.second);
  tm.tm_isdst = -1;
  time_t seconds = mktime(&tm);
  int64_t since1601 = static_cast<int64_t>(seconds) + kUnixEpochSeconds;
  if (since1601 < 0) return 0;
  return static_cast<uint64_t>(since1601) * kTicksPerSecond + rec.subSecond;
}

}  // namespace kav
