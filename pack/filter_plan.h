// Choosing and applying data filters for one entry. Executables get the x86
// call/jump filter, uncompressed 24-bit bitmaps the RGB filter (or delta over
// 3 channels when their rows do not hold whole pixels), PCM WAVE files the
// audio filter; or the filter the user named. The plan holds the transformed
// bytes that the LZ encoder codes and the filter records that make the
// module restore the original.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lz_encoder.h"

namespace kavpack {

struct FilterSpec {
  enum Kind { kNone, kX86, kDelta, kRgb, kAudio } kind = kNone;
  uint32_t parameter = 0;  // channels, or the RGB row length in bytes
  size_t regionStart = 0;  // the filtered part of the entry
  size_t regionEnd = 0;    // (the pixel or sample data of a file)
};

// Parses "x86", "delta:N", "rgb:W" or "audio:N". Throws std::invalid_argument.
FilterSpec ParseFilterName(const std::string& name);

// The filter detected from the content (PE and ELF executables, BMP, WAVE),
// or kNone.
FilterSpec DetectFilter(const uint8_t* data, size_t size);

struct FilterPlan {
  // What the LZ encoder codes; empty when no record was made (the data is
  // coded as it is: a copy of every file would cost time and memory).
  std::vector<uint8_t> data;
  std::vector<FilterRecord> records;  // positions refer to data
  FilterSpec spec;
};

// requested: the --filter names (the first one that applies wins); empty
// means detection by content. Entries start their first record by dropping
// every filter, so solid streams need no bookkeeping across entries.
FilterPlan PlanFilters(const uint8_t* data, size_t size, const std::vector<std::string>& requested);

}  // namespace kavpack
