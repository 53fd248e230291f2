#include "dos_time.h"

#include <ctime>

namespace kavpack {

namespace {

// Broken-down time, or false when the DOS range cannot hold it.
bool Breakdown(const FileStamp& stamp, bool utc, std::tm& out) {
  time_t t = static_cast<time_t>(stamp.seconds);
  std::tm* r = utc ? gmtime_r(&t, &out) : localtime_r(&t, &out);
  return r != nullptr;
}

uint32_t Pack(const std::tm& tm) {
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

bool InDosRange(const std::tm& tm) {
  int year = tm.tm_year + 1900;
  return year >= 1980 && year <= 2107;
}

}  // namespace

uint32_t DosTimeOf(const FileStamp& stamp, bool utc) {
  std::tm tm{};
  if (!Breakdown(stamp, utc, tm)) return Pack(std::tm{});  // before 1980
  return Pack(tm);
}

Bytes ModificationTimeRecord(const FileStamp& stamp, bool utc) {
  std::tm tm{};
  uint32_t nibble = 0x8;  // the modification time is present (taken from the DOS time)
  uint32_t ticks = 0;
  if (Breakdown(stamp, utc, tm) && InDosRange(tm)) {
    // A leap second (60) cannot be expressed; it stays at the even 58.
    if ((tm.tm_sec & 1) && tm.tm_sec < 60) nibble |= 0x4;
    ticks = stamp.nanoseconds / 100;
    if (ticks > 9999999) ticks = 9999999;
    if (ticks != 0) nibble |= 3;  // three bytes: the whole 24-bit tick count
  }
  Bytes out;
  PutU16(out, nibble << 12);
  if (ticks != 0) {
    PutU8(out, ticks & 0xFF);
    PutU8(out, (ticks >> 8) & 0xFF);
    PutU8(out, (ticks >> 16) & 0xFF);
  }
  return out;
}

}  // namespace kavpack
