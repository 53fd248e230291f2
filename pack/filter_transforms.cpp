/*
 * Forward filter transforms that turn plain block bytes into what the module's native filters
 * restore. The x86 and IA-64 transforms rewrite branch operands in place, while the delta, RGB,
 * audio and case-escape transforms return a new buffer. Each one checks the decoder's block-size
 * limit first and throws std::invalid_argument when the block is too large. The delta, RGB and
 * audio outputs hold every byte of channel 0 first, then every byte of channel 1, and so on.
 */
#include "filter_transforms.h"

#include <cstdlib>
#include <stdexcept>

namespace kavpack {

namespace {

uint32_t Load32(const uint8_t* p) {
  // p[3] is cast before the shift because a promoted byte shifted left by 24 could reach the sign
  // bit of int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What the decoder does to a stored address at offset o.
uint32_t X86Restore(uint32_t s, uint32_t o) {
  int32_t a = static_cast<int32_t>(s);
  // Negative stored values become s + 0x1000000 only when adding the offset makes them
  // non-negative; values from 0 up to 0x1000000 lose the offset; all others pass unchanged.
  if (a < 0) return static_cast<int32_t>(s + o) >= 0 ? s + 0x1000000 : s;
  return a < 0x1000000 ? s - o : s;
}

}  // namespace

bool ForwardX86(uint8_t* data, size_t size, uint32_t filePos, bool jumpsToo) {
  if (size >= kInPlaceBlockLimit) throw std::invalid_argument("x86 block too large");
  for (size_t p = 0; p + 5 <= size;) {
    uint8_t op = data[p];
    if (op != 0xE8 && !(jumpsToo && op == 0xE9)) {
      p++;
      continue;
    }
    // o is the operand's offset in the entry, which the decoder subtracts or adds back.
    uint32_t o = static_cast<uint32_t>(p) + 1 + filePos;
    uint32_t rel = Load32(data + p + 1);
    // The absolute form, its wrapped twin, or the value as it is: the first
    // that the decoder turns back into rel.
    const uint32_t candidates[3] = {rel + o, rel - 0x1000000, rel};
    // Example: rel 0x100 at o 0x10 gives the first candidate 0x110, and X86Restore(0x110, 0x10)
    // returns 0x100, so 0x110 is stored.
    bool done = false;
    for (uint32_t c : candidates)
      if (X86Restore(c, o) == rel) {
        Store32(data + p + 1, c);
        done = true;
        break;
      }
    // Stops at the first operand that no candidate restores, so operands before it are already
    // rewritten.
    if (!done) return false;
    // Skipping the whole instruction keeps the four operand bytes from being read as opcodes.
    p += 5;
  }
  return true;
}

void ForwardIa64(uint8_t* data, size_t size, uint32_t filePos) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= kInPlaceBlockLimit) throw std::invalid_argument("IA-64 block too large");
  // f counts 16-byte bundles from the entry start and goes up by one with each bundle.
  uint32_t f = filePos >> 4;
  for (size_t p = 0; p + 22 <= size; p += 16, f++) {
    uint8_t* bundle = data + p;
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    for (uint32_t i = 0; i < 3; i++) {
      if (!(kSlotMasks[t] & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      uint32_t q = s + 37;
      // Only a slot whose four bits at s + 37 equal 5 has its 20-bit field at s + 13 changed.
      if (((Load32(bundle + q / 8) >> (q % 8)) & 0x0F) != 5) continue;
      q = s + 13;
      uint32_t word = Load32(bundle + q / 8);
      uint32_t shift = q % 8;
      // The field wraps within 20 bits, and the other bits of the 32-bit word are written back
      // unchanged.
      uint32_t field = ((word >> shift) + f) & 0xFFFFF;
      Store32(bundle + q / 8, (word & ~(0xFFFFFu << shift)) | (field << shift));
    }
  }
}

std::vector<uint8_t> ForwardDelta(const uint8_t* data, size_t size, uint32_t channels) {
  if (size >= kBehindBlockLimit) throw std::invalid_argument("delta block too large");
  if (channels == 0) throw std::invalid_argument("delta needs at least one channel");
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t c = 0; c < channels && c < size; c++) {
    uint8_t prev = 0;
    for (size_t i = c; i < size; i += channels) {
      // prev - data, not data - prev: with 2 channels, {10,12,15,20} becomes {246,251,244,248}.
      out.push_back(static_cast<uint8_t>(prev - data[i]));
      prev = data[i];
    }
  }
  return out;
}

std::vector<uint8_t> ForwardRgb(const uint8_t* data, size_t size, uint32_t stride, uint32_t redPos) {
  if (size >= kBehindBlockLimit) throw std::invalid_argument("RGB block too large");
  // The decoder reads the row above while it is still producing the other
  // channels, so only whole pixels per row give the same prediction.
  if (stride < 3 || stride % 3 != 0) throw std::invalid_argument("RGB row length must be a multiple of 3");
  std::vector<uint8_t> d(data, data + size);
  // Green at i + 1 is subtracted from the bytes at i and i + 2; green itself stays as it is.
  for (size_t i = redPos; i + 2 < size; i += 3) {
    d[i] = static_cast<uint8_t>(d[i] - d[i + 1]);
    d[i + 2] = static_cast<uint8_t>(d[i + 2] - d[i + 1]);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  const size_t width = stride;  // the decoder's R0 is stride + 3
  for (size_t c = 0; c < 3; c++) {
    int prev = 0;
    for (size_t i = c; i < size; i += 3) {
      int predicted = prev;
      // Rows before the second have no byte above, so those bytes are predicted from the left
      // neighbour alone; the check also keeps i - width - 3 in range.
      if (i >= width + 3) {
        int up = d[i - width], upLeft = d[i - width - 3];
        int pred = prev + up - upLeft;
        int pa = std::abs(pred - prev), pb = std::abs(pred - up), pc = std::abs(pred - upLeft);
        // The predictor that is closest to prev + up - upLeft is used, and ties favour left, then
        // up.
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
      }
      out.push_back(static_cast<uint8_t>(predicted - d[i]));
      prev = d[i];
    }
  }
  return out;
}

std::vector<uint8_t> ForwardAudio(const uint8_t* data, size_t size, uint32_t channels) {
  if (size >= kBehindBlockLimit) throw std::invalid_argument("audio block too large");
  if (channels == 0) throw std::invalid_argument("audio needs at least one channel");
  std::vector<uint8_t> out;
  out.reserve(size);
  for (size_t c = 0; c < channels && c < size; c++) {
    // The weights k1 to k3 move by one per step and stay within -17 to 16.
    int prev = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t sums[7] = {};
    uint32_t counter = 0;
    for (size_t i = c; i < size; i += channels, counter++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // The sum of the weighted deltas is cast to unsigned so the shift and the mask follow the
      // decoder's 8-bit wraparound.
      uint32_t pred = ((8u * prev + static_cast<uint32_t>(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
      uint32_t value = data[i];
      uint32_t x = (pred - value) & 0xFF;
      out.push_back(static_cast<uint8_t>(x));
      prevDelta = static_cast<int8_t>(static_cast<uint8_t>(value - prev));
      prev = static_cast<int>(value);
      int v = static_cast<int8_t>(x) * 8;
      sums[0] += std::abs(v);
      sums[1] += std::abs(v - d1);
      sums[2] += std::abs(v + d1);
      sums[3] += std::abs(v - d2);
      sums[4] += std::abs(v + d2);
      sums[5] += std::abs(v - d3);
      sums[6] += std::abs(v + d3);
      // Counter 0 also matches, so the weights can adapt on each channel's first sample and then
      // every 32 samples.
      if ((counter & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (sums[j] < sums[best]) best = j;
        for (uint32_t& s : sums) s = 0;
        // The weight whose adjusted error sum is smallest moves one step; case 0 leaves all three
        // weights unchanged.
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
    }
  }
  return out;
}

std::vector<uint8_t> ForwardCaseEscape(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  // The reservation is only a hint; text made only of capitals doubles in size.
  out.reserve(size + size / 8);
  for (size_t i = 0; i < size; i++) {
    uint8_t b = data[i];
    if (b == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out.push_back(2);
      out.push_back(static_cast<uint8_t>(b + 32));
    } else {
      out.push_back(b);
    }
  }
  // The limit applies to the escaped output, which is what the decoder filters.
  if (out.size() >= kBehindBlockLimit) throw std::invalid_argument("case-escape block too large");
  return out;
}

}  // namespace kavpack
