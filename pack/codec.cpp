/*
 * Connects the writer's EntryEncoder interface to the compressors. MakeEncoder returns null at
 * level 0 or below, so the writer stores the data. Otherwise it returns whatever
 * MakePpmEntryEncoder offers, falling back to an LZ encoder. That encoder plans filters for whole
 * entries and passes streamed pieces straight to LzEncoder without filters.
 */
#include "codec.h"

#include "filter_plan.h"
#include "lz_encoder.h"
#include "ppm_entry_encoder.h"

namespace kavpack {

// Ties the default segment size to the encoder constant at compile time, since the packed bytes
// depend on the segment size.
static_assert(EncoderOptions{}.segmentBytes == kSearchSegmentBytes);

namespace {

// Entries coded as LZ blocks (compression version 29).
class LzEntryEncoder : public EntryEncoder {
 public:
  explicit LzEntryEncoder(const EncoderOptions& options) : lz_(options.level, options.pool, options.segmentBytes), filters_(options.filters) {}
  std::vector<uint8_t> Encode(const uint8_t* data, size_t size, bool continueSolid,
                              const char* /*nameHint*/) override {
    // Filters chosen by content or by --filter (filter_plan.h).
    FilterPlan plan = PlanFilters(data, size, filters_);
    // When no filter applies, the caller's bytes are coded directly. Otherwise the filtered copy
    // in plan.data is coded together with its filter records.
    if (plan.records.empty()) return lz_.Encode(data, size, continueSolid);
    lz_.BeginEntry(continueSolid);
    lz_.CompressLz(plan.data.data(), plan.data.size(), plan.records);
    return lz_.EndEntry();
  }
  void Begin(bool continueSolid) override { lz_.BeginEntry(continueSolid); }
  // The history count is not passed on; LzEncoder receives only the new piece.
  void Feed(const uint8_t* data, size_t size, size_t /*history*/) override { lz_.CompressLz(data, size); }
  std::vector<uint8_t> Take() override { return lz_.TakeBytes(); }
  std::vector<uint8_t> End() override { return lz_.EndEntry(); }
  void SetProgress(std::function<void(uint64_t)> hook) override { lz_.SetProgress(std::move(hook)); }

 private:
  LzEncoder lz_;
  std::vector<std::string> filters_;
};

}  // namespace

bool NotWorthCompressing(const uint8_t* data, size_t size) {
  // An entry smaller than kProbeBytes is always given to the encoder, however it looks.
  return size >= kProbeBytes && LooksIncompressible(data, size);  // small entries are cheap to try
}

std::unique_ptr<EntryEncoder> MakeEncoder(const EncoderOptions& options) {
  if (options.level <= 0) return nullptr;
  // The PPMd factory is asked first; the LZ encoder is used only when it returns null.
  if (auto ppm = MakePpmEntryEncoder(options)) return ppm;  // --ppmd, or the choice at -m5
  return std::make_unique<LzEntryEncoder>(options);
}

}  // namespace kavpack
