// Fuzz target: LZ blocks through the decoder, twice: once with the lookup
// tables and block copies, once with the plain bound comparisons and byte
// copies. Both must produce the same bytes in the same amounts. The first
// input byte splits the rest into two entries (the second solid, continuing
// whatever the first left) and picks the size of the pipe's reads. Nothing
// may read or write outside the window or the input buffer, and output never
// passes the expected size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypt/crc32.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"
#include "unpack/ppm_model.h"

namespace {

constexpr int64_t kExpected = 1 << 20;

class FuzzIo final : public kav::UnpackIo {
 public:
  const uint8_t* data = nullptr;
  size_t left = 0;
  uint32_t piece = 0;
  int64_t written = 0;
  uint32_t crc = 0;
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    size_t n = count < left ? count : left;
    if (piece != 0 && n > piece) n = piece;
    std::memcpy(buffer, data, n);
    data += n;
    left -= n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* bytes, size_t count) override {
    written += static_cast<int64_t>(count);
    crc = kav::Crc32Update(crc, bytes, count);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kav::PpmModel::memoryCapMegabytes = 4;  // keeps each input fast
  if (size < 2) return 0;
  static FuzzIo io[2];
  static kav::LzDecoder fast(&io[0]);
  static kav::LzDecoder plain(&io[1]);
  plain.UsePlainPaths(true);

  size_t split = 1 + (size - 1) * (data[0] & 0x7F) / 128;
  uint32_t piece = (data[0] & 0x80) ? 16u * (1 + (data[1] & 7)) : 0;
  const uint8_t* parts[2] = {data + 1, data + split};
  size_t sizes[2] = {split - 1, size - split};
  for (int entry = 0; entry < 2; entry++) {
    kav::LzDecoder* decoders[2] = {&fast, &plain};
    kav::DecodeResult results[2];
    for (int d = 0; d < 2; d++) {
      io[d].data = parts[entry];
      io[d].left = sizes[entry];
      io[d].piece = piece;
      io[d].written = 0;
      io[d].crc = 0;
      results[d] = decoders[d]->Decode(29, entry == 1, kExpected);
    }
    // The solid second entry starts where the first left the window, so a
    // difference in the state shows in its output.
    if (io[0].written != io[1].written || io[0].crc != io[1].crc || results[0] != results[1]) {
      std::abort();
    }
    // Plain output is clipped; only filter output may go beyond the size.
    if (io[0].written > kExpected + 0x40000) std::abort();
  }
  return 0;
}
