// What tests read of a decoder's private state: the PPMd model's restarts
// and the escape byte the stream chose.
#pragma once
#include <cstdint>

#include "unpack/lz_decoder.h"

namespace kav {

class LzDecoderProbe {
 public:
  static uint32_t PpmRestarts(const LzDecoder& d) { return d.ppm_.restartCount(); }
  static uint32_t PpmEscape(const LzDecoder& d) { return d.ppmEscape_; }
};

}  // namespace kav
