// The text-block coder of the creator: the decoder's context model driven in
// the writing direction, a carry-less range encoder, and the writer of whole
// PPMd blocks (header, escaped data, end code).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lz_encoder.h"
#include "ppm_match_finder.h"
#include "unpack/ppm_model.h"

namespace kavpack {

class RangeEncoder {
 public:
  void Start(std::vector<uint8_t>* out) {
    out_ = out;
    low_ = 0;
    range_ = 0xFFFFFFFFu;
  }
  void Encode(uint32_t lo, uint32_t hi, uint32_t total) {
    range_ /= total;
    low_ += range_ * lo;
    range_ *= hi - lo;
  }
  void EncodeShift(uint32_t lo, uint32_t hi, int bits) {
    range_ >>= bits;
    low_ += range_ * lo;
    range_ *= hi - lo;
  }
  void Normalize() {
    for (;;) {
      if ((low_ ^ (low_ + range_)) >= kav::RangeDecoder::kTop) {
        if (range_ >= kav::RangeDecoder::kBottom) break;
        range_ = (0u - low_) & (kav::RangeDecoder::kBottom - 1);
      }
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      range_ <<= 8;
      low_ <<= 8;
    }
  }
  // The decoder has read exactly up to here once it decoded the last symbol.
  void Flush() {
    for (int i = 0; i < 4; ++i) {
      out_->push_back(static_cast<uint8_t>(low_ >> 24));
      low_ <<= 8;
    }
  }

 private:
  std::vector<uint8_t>* out_ = nullptr;
  uint32_t low_ = 0, range_ = 0;
};

// The model in the writing direction. Encodes model symbols (bytes after the
// format's escaping); the decoder's DecodeByte returns them one by one.
class PpmSymbolEncoder : private kav::PpmModel {
 public:
  // Obtains the model memory (false when it cannot be had) and starts a model
  // of `order` (2..64).
  bool StartModel(int order, int megabytes);
  bool HasModel() const { return kav::PpmModel::HasModel(); }
  int order() const { return kav::PpmModel::order(); }
  int megabytes() const { return static_cast<int>(memoryBytes() >> 20); }
  using kav::PpmModel::restartCount;

  // A new range coder writing to `out`, as a block header starts one.
  void BeginRange(std::vector<uint8_t>* out) { rc_.Start(out); }
  void EncodeSymbol(uint8_t c);
  void EndRange() { rc_.Flush(); }

 private:
  void EncodeFirst(uint32_t ctx, uint8_t c);
  void EncodeBinary(uint32_t ctx, uint8_t c);
  void EncodeMasked(uint32_t ctx, uint8_t c);

  RangeEncoder rc_;
};

// Block header fields. Orders above 16 exist only as 16 + 3k; others are
// rounded down to one that does.
int PpmRepresentableOrder(int order);
uint8_t PpmOrderCode(int order);

struct PpmWriterOptions {
  int order = 6;
  int megabytes = 16;
  // Long repeats of a byte and of earlier text are sent as escape codes (a
  // run of 4..259 bytes, a match of 32..287 bytes) from these lengths on.
  // The model predicts repeats well, so only long ones pay.
  uint32_t minRun = 64;
  uint32_t minMatch = 64;
};

// Writes the PPMd blocks of a stream whose state outlives one entry, as the
// decoder's does (model, escape byte).
class PpmBlockWriter {
 public:
  enum class BlockEnd { kEndOfEntry, kNewTables };

  explicit PpmBlockWriter(const PpmWriterOptions& options);

  // A non-solid entry starts: the decoder resets its escape byte to 2 and
  // the next block must restart the model.
  void BeginEntry(bool continueSolid);
  // Appends one PPMd block holding data[0..size) to out. The block starts at
  // a byte boundary (as the decoder aligns to one) and ends after the range
  // coder's flush. `history` bytes before data are part of the window and
  // may be matched. False when the model memory cannot be obtained.
  // Filter records (positions relative to data, as for CompressLz) go into
  // the block as escape code 3 before the byte at their position.
  bool WriteBlock(const uint8_t* data, size_t size, size_t history, BlockEnd end,
                  std::vector<uint8_t>& out, const std::vector<FilterRecord>& records = {});
  // Told of the bytes coded, about a megabyte at a time.
  void SetProgress(std::function<void(uint64_t)> hook) { progress_ = std::move(hook); }
  // Forces a model restart with the next block.
  void ForceRestart() { restartNext_ = true; }
  uint8_t escape() const { return escape_; }
  // What the blocks written so far used.
  struct Counts {
    uint64_t runs = 0, matches = 0, escapedLiterals = 0, blocks = 0, records = 0;
  };
  const Counts& counts() const { return counts_; }
  uint32_t restartCount() const { return model_.restartCount(); }

 private:
  uint8_t ChooseEscape(const uint8_t* data, size_t size) const;
  void EncodeData(const uint8_t* data, size_t size, size_t history, const std::vector<FilterRecord>& records);
  void EncodeRecord(const FilterRecord& record);
  void EncodeMatch(size_t distance, size_t length);

  PpmWriterOptions options_;
  PpmSymbolEncoder model_;
  uint8_t escape_ = 2;
  bool restartNext_ = true;
  PpmMatchFinder finder_;
  Counts counts_;
  std::function<void(uint64_t)> progress_;
};

}  // namespace kavpack
