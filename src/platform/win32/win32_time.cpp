// Times of the Windows backend: the system's own conversions to and from
// local time.
#include <windows.h>

#include "platform/time_record.h"

namespace kav {

// Splits a UTC FILETIME into local calendar fields. When either conversion fails, the record is
// returned as constructed.
TimeRecord TimeFromFileTime(uint64_t fileTime) {
  TimeRecord rec;
  FILETIME utc, local, whole;
  utc.dwLowDateTime = static_cast<DWORD>(fileTime);
  utc.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return rec;
  rec.year = st.wYear;
  rec.month = st.wMonth;
  rec.day = st.wDay;
  rec.hour = st.wHour;
  rec.minute = st.wMinute;
  rec.second = st.wSecond;
  rec.weekDay = st.wDayOfWeek;
  rec.yearDay = DayOfYear(rec.year, rec.month, rec.day);
  st.wMilliseconds = 0;
  // subSecond holds the 100-nanosecond ticks below the whole second: the local ticks minus those
  // of the same time with milliseconds zeroed, so 12:00:05.1234567 gives 1234567. The low words
  // suffice because the difference stays below 10,000,000 and DWORD subtraction wraps.
  if (SystemTimeToFileTime(&st, &whole)) rec.subSecond = local.dwLowDateTime - whole.dwLowDateTime;
  return rec;
}

// Reverses TimeFromFileTime. The record is read as local time, the subSecond ticks are added back,
// and the result is converted to UTC. It returns 0 when either conversion fails.
uint64_t FileTimeFromTime(const TimeRecord& rec) {
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(rec.year);
  st.wMonth = static_cast<WORD>(rec.month);
  st.wDay = static_cast<WORD>(rec.day);
  st.wHour = static_cast<WORD>(rec.hour);
  st.wMinute = static_cast<WORD>(rec.minute);
  st.wSecond = static_cast<WORD>(rec.second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local)) return 0;
  uint64_t ticks = ((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime) +
                   rec.subSecond;
  local.dwLowDateTime = static_cast<DWORD>(ticks);
  local.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  if (!LocalFileTimeToFileTime(&local, &utc)) return 0;
  return (static_cast<uint64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
}

}  // namespace kav
