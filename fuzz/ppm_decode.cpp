// Fuzz target: text (PPMd) blocks through the LZ decoder, which takes the
// model's bytes, escape codes, matches, runs, filter records and switches to
// LZ blocks. The first input byte splits the rest into two entries, the
// second one solid (so that it continues, or tries to continue, whatever the
// first left behind: a model, a damaged model, or none). The first entry's
// header is forced to start a small model so that most inputs reach it.
// Nothing may read or write outside the model memory, the window or the
// input buffer, and output never passes the expected size. The decoding loop
// is the decoder's own, cut to PPMd steps and capped in steps.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"
#include "unpack/ppm_model.h"

namespace {

constexpr int64_t kExpected = 1 << 20;
constexpr int kMaxSteps = 60000;

class FuzzIo final : public kav::UnpackIo {
 public:
  const uint8_t* data = nullptr;
  size_t left = 0;
  int64_t written = 0;
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    size_t n = count < left ? count : left;
    if (n == 0) return 0;
    std::memcpy(buffer, data, n);
    data += n;
    left -= n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t*, size_t count) override { written += static_cast<int64_t>(count); }
};

}  // namespace

namespace kav {

// The decoder's own loop, cut to the PPMd steps and to a number of them:
// garbage may code long runs from few bytes, and the LZ side has fuzz
// targets of its own.
class LzDecoderProbe {
 public:
  static void DecodePpmSteps(LzDecoder& d, bool solid, int maxSteps) {
    if (!d.ObtainMemory()) return;
    d.expectedSize_ = kExpected;
    d.ResetState(solid);
    if (!d.input_.Refill()) return;
    if ((!solid || !d.tablesValid_) && !d.ReadTableSet()) return;
    // A step may decode a run of literals: the cap counts bytes as well.
    uint32_t produced = 0;
    for (int steps = 0; steps < maxSteps && produced < static_cast<uint32_t>(maxSteps) && d.blockKind_ == 1;
         ++steps) {
      d.decodePos_ &= LzDecoder::kWindowMask;
      if (d.input_.bytePos > d.input_.refillMark && !d.input_.Refill()) break;
      if (LzDecoder::WindowNearlyFull(d.flushedPos_, d.decodePos_, LzDecoder::kMaxLzMatch)) d.FlushWindow();
      uint32_t before = d.decodePos_;
      if (!d.DecodePpmStep()) break;
      produced += (d.decodePos_ - before) & LzDecoder::kWindowMask;
    }
    d.FlushWindow();
  }
};

}  // namespace kav

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kav::PpmModel::memoryCapMegabytes = 4;  // keeps each input fast
  if (size < 3) return 0;
  static FuzzIo io;
  static kav::LzDecoder decoder(&io);

  size_t split = 1 + (size - 1) * data[0] / 256;
  std::vector<uint8_t> first(data + 1, data + split);
  std::vector<uint8_t> second(data + split, data + size);
  if (first.size() >= 2) {
    first[0] |= 0xA0;  // PPMd block that starts a model
    first[1] &= 1;     // of 1 or 2 MB
  }

  const std::vector<uint8_t>* entries[2] = {&first, &second};
  for (int i = 0; i < 2; ++i) {
    io.data = entries[i]->data();
    io.left = entries[i]->size();
    io.written = 0;
    kav::LzDecoderProbe::DecodePpmSteps(decoder, i == 1, kMaxSteps);
    // Plain output is clipped; only filter output may exceed the size, by
    // at most one filter block.
    if (io.written > kExpected + 0x40000) std::abort();
  }
  return 0;
}
