#include "ppm_entry_encoder.h"

#include <algorithm>
#include <stdexcept>

#include "filter_plan.h"
#include "lz_encoder.h"
#include "ppm_encoder.h"

namespace kavpack {

namespace {

// Stretches are judged in pieces of this size; a switch between block kinds
// costs a range coder flush and a table set, so pieces stay large.
constexpr size_t kPiece = 64 * 1024;
// Below this an entry is not worth a model (and its 16 MB).
constexpr size_t kMinTextEntry = 512;

bool LooksLikeText(const uint8_t* data, size_t size) {
  size_t control = 0;
  for (size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    // A run of zeros counts once: text in a container (a tar's headers and
    // padding, NUL-separated lists) is still text to the model, while
    // binary data has zeros scattered among its other control bytes.
    if (c == 0 && i > 0 && data[i - 1] == 0) continue;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) ++control;
  }
  // Text has (almost) no control bytes; UTF-8 and code-page letters above
  // 0x7F are fine.
  return control * 100 <= size;
}

class PpmEntryEncoder final : public EntryEncoder {
 public:
  explicit PpmEntryEncoder(const EncoderOptions& options)
      : options_(options), lz_(options.level, options.pool, options.segmentBytes), ppm_(WriterOptions(options)) {}

  std::vector<uint8_t> Encode(const uint8_t* data, size_t size, bool continueSolid,
                              const char* /*nameHint*/) override {
    // An explicit --ppmd codes everything as text.
    if (options_.ppmdOrder > 0) return EncodeStretches({{0, size, true}}, data, continueSolid);
    std::vector<TextStretch> stretches = FindTextStretches(data, size);
    bool anyText = size >= kMinTextEntry &&
                   std::any_of(stretches.begin(), stretches.end(), [](const TextStretch& s) { return s.text; });
    if (!anyText) return EncodeLz(data, size, continueSolid);
    // The content decides, without trying both: the model wins on text by
    // far more than a piece of binary inside a text stretch can lose.
    return EncodeStretches(stretches, data, continueSolid);
  }
  void SetProgress(std::function<void(uint64_t)> hook) override {
    ppm_.SetProgress(hook);
    lz_.SetProgress(std::move(hook));
  }

 private:
  static PpmWriterOptions WriterOptions(const EncoderOptions& options) {
    PpmWriterOptions w;
    if (options.ppmdAuto) {
      // The best level's model. On 16 MB of a tar of headers: order 6 in
      // 16 MB packs to 1,650 KB, order 8 in 64 MB to 1,564 KB, order 12 in
      // 128 MB to 1,511 KB for a quarter more time than order 6 (order 12
      // fills 64 MB and restarts; order 16 does no better).
      w.order = 12;
      w.megabytes = 128;
    }
    if (options.ppmdOrder > 0) w.order = options.ppmdOrder;
    if (options.ppmdMemoryMb > 0) w.megabytes = options.ppmdMemoryMb;
    return w;
  }

  std::vector<uint8_t> EncodeLz(const uint8_t* data, size_t size, bool continueSolid) {
    FilterPlan plan = PlanFilters(data, size, options_.filters);
    if (plan.records.empty()) return lz_.Encode(data, size, continueSolid);
    lz_.BeginEntry(continueSolid);
    lz_.CompressLz(plan.data.data(), plan.data.size(), plan.records);
    return lz_.EndEntry();
  }

  std::vector<uint8_t> EncodeStretches(const std::vector<TextStretch>& stretches, const uint8_t* data,
                                       bool continueSolid) {
    Begin(continueSolid);
    CodeStretches(stretches, data, 0, true);
    return lz_.EndEntry();
  }

  void Begin(bool continueSolid) override {
    lz_.BeginEntry(continueSolid);
    ppm_.BeginEntry(continueSolid);
  }
  // A piece of a large entry: the content decides block by block, as for a
  // whole entry. The last block cannot know it is the last, so the entry
  // ends after it with an empty LZ block (a few bytes).
  void Feed(const uint8_t* data, size_t size, size_t history) override {
    if (options_.ppmdOrder > 0)
      CodeStretches({{0, size, true}}, data, history, false);
    else
      CodeStretches(FindTextStretches(data, size), data, history, false);
  }
  std::vector<uint8_t> Take() override { return lz_.TakeBytes(); }
  std::vector<uint8_t> End() override { return lz_.EndEntry(); }

  // history: readable bytes before data that belong to the window. With
  // endsEntry, a final text block ends the entry itself.
  void CodeStretches(const std::vector<TextStretch>& stretches, const uint8_t* data, size_t history,
                     bool endsEntry) {
    for (size_t i = 0; i < stretches.size(); ++i) {
      const TextStretch& s = stretches[i];
      if (!s.text) {
        lz_.CompressLz(data + s.start, s.size);
        continue;
      }
      bool last = endsEntry && i + 1 == stretches.size();
      lz_.BeginPpmBlock();
      std::vector<uint8_t> block;
      if (!ppm_.WriteBlock(data + s.start, s.size, history + s.start,
                           last ? PpmBlockWriter::BlockEnd::kEndOfEntry : PpmBlockWriter::BlockEnd::kNewTables,
                           block)) {
        throw std::runtime_error("not enough memory for the PPMd model");
      }
      lz_.AppendPpmBytes(block.data(), block.size());
      lz_.AddHistory(data + s.start, s.size);
      if (!last) lz_.EndPpmBlock();
    }
  }

  EncoderOptions options_;
  LzEncoder lz_;
  PpmBlockWriter ppm_;
};

}  // namespace

std::vector<TextStretch> FindTextStretches(const uint8_t* data, size_t size) {
  std::vector<bool> text;
  for (size_t at = 0; at < size; at += kPiece) text.push_back(LooksLikeText(data + at, std::min(kPiece, size - at)));
  // A lone piece between two of the other kind is not worth two switches.
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i - 1] == text[i + 1] && text[i] != text[i - 1]) text[i] = text[i - 1];
  std::vector<TextStretch> out;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t at = i * kPiece, n = std::min(kPiece, size - at);
    if (!out.empty() && out.back().text == text[i])
      out.back().size += n;
    else
      out.push_back({at, n, text[i]});
  }
  return out;
}

std::unique_ptr<EntryEncoder> MakePpmEntryEncoder(const EncoderOptions& options) {
  if (options.ppmdOrder <= 0 && !options.ppmdAuto) return nullptr;
  return std::make_unique<PpmEntryEncoder>(options);
}

}  // namespace kavpack
