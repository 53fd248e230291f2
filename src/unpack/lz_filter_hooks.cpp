// Filter records of the LZ decoder and the runs of pending filters when the
// window is handed on. The records themselves are parsed by FilterQueue; this
// file only gathers their bytes from the bit stream or the PPMd output and
// connects the queue to the window.
#include "unpack/lz_decoder.h"

namespace kav {

namespace {

// A record's length code: 1 to 6 bytes directly, 7 adds a byte, 8 a 16-bit
// count.
constexpr uint32_t kLengthByteFollows = 7;
constexpr uint32_t kLengthWordFollows = 8;

class DecoderSink final : public FilterSink {
 public:
  explicit DecoderSink(LzDecoder& decoder) : d_(decoder) {}
  void EmitRange(uint32_t from, uint32_t to) override { d_.EmitRange(from, to); }
  void WriteFiltered(const uint8_t* data, uint32_t size) override { d_.WriteFilterOutput(data, size); }
  uint64_t ProducedSize() const override { return static_cast<uint64_t>(d_.producedSize); }

 private:
  LzDecoder& d_;
};

}  // namespace

bool LzDecoder::ReadFilterFromLz() {
  uint32_t first = input.ReadBits(8);
  uint32_t length = (first & 7) + 1;
  if (length == kLengthByteFollows) length = input.ReadBits(8) + 7;
  else if (length == kLengthWordFollows) length = input.ReadBits(16);

  filters.recordBytes.Resize(length);
  uint8_t* bytes = filters.recordBytes.Data();
  for (uint32_t i = 0; i < length; i++) {
    if (input.bytePos >= input.dataEnd - 1 && !input.Refill() && length - i > 1) return false;
    bytes[i] = static_cast<uint8_t>(input.ReadBits(8));
  }
  return filters.AddFilter(static_cast<uint8_t>(first), bytes, length, decodePos, flushedPos);
}

bool LzDecoder::ReadFilterFromPpm() {
  // The same layout as in the bit stream, every field a whole decoded byte.
  int first = ppm.DecodeByte();
  if (first < 0) return false;
  uint32_t length = (static_cast<uint32_t>(first) & 7) + 1;
  if (length == kLengthByteFollows) {
    int b = ppm.DecodeByte();
    if (b < 0) return false;
    length = static_cast<uint32_t>(b) + 7;
  } else if (length == kLengthWordFollows) {
    int high = ppm.DecodeByte();
    int low = high < 0 ? -1 : ppm.DecodeByte();
    if (low < 0) return false;
    length = static_cast<uint32_t>(high) * 256 + static_cast<uint32_t>(low);
  }

  filters.recordBytes.Resize(length);
  uint8_t* bytes = filters.recordBytes.Data();
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm.DecodeByte();
    if (b < 0) return false;
    bytes[i] = static_cast<uint8_t>(b);
  }
  return filters.AddFilter(static_cast<uint8_t>(first), bytes, length, decodePos, flushedPos);
}

bool LzDecoder::FlushPendingFilters(uint32_t& start) {
  if (filters.pendingFilters.Size() == 0) return true;
  DecoderSink sink(*this);
  if (filters.RunPendingFilters(window, start, decodePos & kWindowMask, sink)) return true;
  flushedPos = start;
  return false;
}

void LzDecoder::ResetFilters() { filters.ResetFilters(); }

void LzDecoder::ReleaseFilters() {
  filters.ResetFilters();
  filters.pendingFilters.Release();
  filters.knownFilters.Release();
  filters.lastBlockLengths.Release();
  filters.recordBytes.Release();
}

}  // namespace kav
