// The decoder's input reader as the byte source of the text-block range
// decoder: whole bytes, refilled as it drains, zeros past the buffer.
#pragma once
#include "unpack/bit_reader.h"
#include "unpack/ppm_range_decoder.h"

namespace kav {

class PpmInput final : public PpmByteSource {
 public:
  explicit PpmInput(InputReader* reader) : reader_(reader) {}
  uint8_t NextByte() override { return static_cast<uint8_t>(reader_->ReadByteDirect()); }

 private:
  InputReader* reader_;
};

}  // namespace kav
