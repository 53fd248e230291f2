#include "codec.h"

namespace kavpack {

// No compressor yet: the writer stores.
std::unique_ptr<EntryEncoder> MakeEncoder(const EncoderOptions&) { return nullptr; }

}  // namespace kavpack
