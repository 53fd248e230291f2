// Entries coded with PPMd text blocks, alone or mixed with LZ blocks.
//
// With --ppmd every entry is one PPMd block. With the automatic choice (-m5)
// an entry is cut into stretches of text and of other data: text goes into
// PPMd blocks, the rest into LZ blocks, in one stream. In a non-solid archive
// that result is also compared with plain LZ (with the usual filters) and
// the smaller one is kept; a solid stream cannot take back what it coded, so
// there the content alone decides.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec.h"

namespace kavpack {

// Null unless the options ask for PPMd (forced or automatic).
std::unique_ptr<EntryEncoder> MakePpmEntryEncoder(const EncoderOptions& options);

// A stretch of an entry and the block kind chosen for it.
struct TextStretch {
  size_t start = 0, size = 0;
  bool text = false;
};

// Cuts data into text and non-text stretches of at least a minimum size
// (shorter ones join their neighbours).
std::vector<TextStretch> FindTextStretches(const uint8_t* data, size_t size);

}  // namespace kavpack
