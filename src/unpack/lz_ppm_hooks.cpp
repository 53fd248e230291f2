// PPMd blocks of the LZ decoder. Until the model exists, a PPMd block header
// ends the entry (its data is unsupported).
#include "unpack/lz_decoder.h"

namespace kav {

bool LzDecoder::StartPpmBlock() { return false; }

bool LzDecoder::DecodePpmStep() { return false; }

void LzDecoder::ReleasePpm() {}

}  // namespace kav
