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

}  // namespace

class LzDecoder::FilterOutput final : public FilterSink {
 public:
  explicit FilterOutput(LzDecoder& decoder) : d_(decoder) {}
  void EmitRange(uint32_t from, uint32_t to) override { d_.EmitRange(from, to); }
  void WriteFiltered(const uint8_t* data, uint32_t size) override { d_.WriteFilterOutput(data, size); }
  uint64_t ProducedSize() const override { return static_cast<uint64_t>(d_.producedSize_); }

 private:
  LzDecoder& d_;
};

bool LzDecoder::ReadFilterFromLz() {
  uint32_t first = input_.Read(8);
  uint32_t length = (first & 7) + 1;
  if (length == kLengthByteFollows) length = input_.Read(8) + 7;
  else if (length == kLengthWordFollows) length = input_.Read(16);

  uint8_t* bytes = filters_.RecordBuffer(length);
  if (bytes == nullptr) return StopWith(Stop::kOutOfMemory);
  for (uint32_t i = 0; i < length; i++) {
    if (input_.bytePos >= input_.dataEnd - 1 && !input_.Refill() && length - i > 1)
      return StopWith(Stop::kEndedEarly);
    bytes[i] = static_cast<uint8_t>(input_.Read(8));
  }
  return AddFilter(static_cast<uint8_t>(first), bytes, length);
}

bool LzDecoder::ReadFilterFromPpm() {
  // The same layout as in the bit stream, every field a whole decoded byte.
  int first = ppm_.DecodeByte();
  if (first < 0) return StopWith(Stop::kDamaged);
  uint32_t length = (static_cast<uint32_t>(first) & 7) + 1;
  if (length == kLengthByteFollows) {
    int b = ppm_.DecodeByte();
    if (b < 0) return StopWith(Stop::kDamaged);
    length = static_cast<uint32_t>(b) + 7;
  } else if (length == kLengthWordFollows) {
    int high = ppm_.DecodeByte();
    int low = high < 0 ? -1 : ppm_.DecodeByte();
    if (low < 0) return StopWith(Stop::kDamaged);
    length = static_cast<uint32_t>(high) * 256 + static_cast<uint32_t>(low);
  }

  uint8_t* bytes = filters_.RecordBuffer(length);
  if (bytes == nullptr) return StopWith(Stop::kOutOfMemory);
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm_.DecodeByte();
    if (b < 0) return StopWith(Stop::kDamaged);
    bytes[i] = static_cast<uint8_t>(b);
  }
  return AddFilter(static_cast<uint8_t>(first), bytes, length);
}

bool LzDecoder::AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length) {
  switch (filters_.AddFilter(first, bytes, length, decodePos_, flushedPos_)) {
    case FilterAdd::kAdded:
      return true;
    case FilterAdd::kOutOfMemory:
      return StopWith(Stop::kOutOfMemory);
    case FilterAdd::kUnusable:
      break;
  }
  // No writer makes such a record: the stream is damaged.
  return StopWith(Stop::kDamaged);
}

bool LzDecoder::FlushPendingFilters(uint32_t& start) {
  if (!filters_.HasPending()) return true;
  FilterOutput sink(*this);
  FilterRun run = filters_.RunPendingFilters(window_, start, decodePos_ & kWindowMask, sink);
  if (run == FilterRun::kDone) return true;
  if (run == FilterRun::kOutOfMemory) stop_ = Stop::kOutOfMemory;
  flushedPos_ = start;
  return false;
}

}  // namespace kav
