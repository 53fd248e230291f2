// Entry times: the packed DOS time every header carries, and the optional
// extended record that restores odd seconds and sub-second precision.
#pragma once
#include <cstdint>

#include "byte_writer.h"

namespace kavpack {

struct FileStamp {
  int64_t seconds = 0;       // Unix time
  uint32_t nanoseconds = 0;  // 0..999,999,999
};

// DOS times are local wall-clock times; reproducible archives use UTC so the
// bytes do not depend on the machine's time zone. Times outside 1980..2107 are
// clamped to the nearest representable one.
uint32_t DosTimeOf(const FileStamp& stamp, bool utc);

// The extendedTimes record holding the modification time only: the DOS time
// keeps even seconds, so the odd second and the 100 ns ticks go here.
Bytes ModificationTimeRecord(const FileStamp& stamp, bool utc);

}  // namespace kavpack
