// Forward transforms of the standard filters: what the creator applies to a
// block so that the module's native filter restores it. Each one mirrors the
// decoder's filter exactly, including the per-block state it starts from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavpack {

// Size limits of the decoder: in-place filters work on blocks below
// 0x3C000 bytes, filters that write behind the block on blocks below 0x1E000.
constexpr size_t kInPlaceBlockLimit = 0x3C000;
constexpr size_t kBehindBlockLimit = 0x1E000;

// x86 call (E8) or call and jump (E8/E9) targets made absolute. filePos is
// the block's offset in the entry. Returns false, leaving data unspecified,
// when some address cannot be represented (the block must then go out
// unfiltered; callers keep a copy).
bool ForwardX86(uint8_t* data, size_t size, uint32_t filePos, bool jumpsToo);
// IA-64 branch targets made absolute.
void ForwardIa64(uint8_t* data, size_t size, uint32_t filePos);
// Bytes split into `channels` interleaved channels, each coded as differences.
std::vector<uint8_t> ForwardDelta(const uint8_t* data, size_t size, uint32_t channels);
// 24-bit pixel rows of `stride` bytes (a multiple of 3): predicted from the
// left, upper and upper-left bytes after taking green out of red and blue.
// redPos is the offset of the first byte green is added to (0 for BGR).
std::vector<uint8_t> ForwardRgb(const uint8_t* data, size_t size, uint32_t stride, uint32_t redPos);
// Audio samples in `channels` interleaved byte channels, adaptively predicted.
std::vector<uint8_t> ForwardAudio(const uint8_t* data, size_t size, uint32_t channels);
// Upper-case ASCII letters escaped as 02 + lower case, 02 as 02 02.
std::vector<uint8_t> ForwardCaseEscape(const uint8_t* data, size_t size);

}  // namespace kavpack
