// The standard filters: seven well-known filter programs that are recognised
// by the size and CRC-32 of their code and run as native code over the
// filter machine's memory instead of being interpreted.
#pragma once
#include <cstdint>

#include "format/kav_format.h"

namespace kav {

// The kinds are the format's (kStandard*).
using namespace format;

struct StandardFilterCode {
  uint32_t size;
  uint32_t crc;
  uint32_t kind;
};
// The recognition table, in search order.
extern const StandardFilterCode kStandardFilterCodes[7];

// The kind of a standard filter whose code this is, or 0.
uint32_t IdentifyStandardFilter(const uint8_t* code, uint32_t size);

// Runs standard filter `kind` over machine memory (0x40000 bytes plus guard)
// with the registers as the run set them up. Unknown kinds do nothing.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers);

}  // namespace kav
