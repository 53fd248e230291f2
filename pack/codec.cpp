#include "codec.h"

#include "lz_encoder.h"

namespace kavpack {
namespace {

// Entries coded as LZ blocks (compression version 29).
class LzEntryEncoder : public EntryEncoder {
 public:
  explicit LzEntryEncoder(const EncoderOptions& options) : lz_(options.level) {}
  std::vector<uint8_t> Encode(const uint8_t* data, size_t size, bool continueSolid,
                              const char* /*nameHint*/) override {
    return lz_.Encode(data, size, continueSolid);
  }

 private:
  LzEncoder lz_;
};

}  // namespace

std::unique_ptr<EntryEncoder> MakeEncoder(const EncoderOptions& options) {
  if (options.level <= 0) return nullptr;
  return std::make_unique<LzEntryEncoder>(options);
}

}  // namespace kavpack
