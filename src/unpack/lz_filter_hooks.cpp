// Filter records and pending filter runs of the LZ decoder. Until filters are
// supported, a record ends the entry (its data is unsupported) and there is
// never a pending filter to run.
#include "unpack/lz_decoder.h"

namespace kav {

bool LzDecoder::ReadFilterFromLz() { return false; }

bool LzDecoder::ReadFilterFromPpm() { return false; }

bool LzDecoder::FlushPendingFilters(uint32_t& start) {
  (void)start;
  return true;
}

void LzDecoder::ResetFilters() {}

void LzDecoder::ReleaseFilters() {}

}  // namespace kav
