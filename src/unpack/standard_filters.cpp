/*
 * Recognises fixed filter programs by the size and CRC-32 of their code and runs native versions
 * of them over filter machine memory. RunStandardFilter takes the block length from register 4 and
 * the parameters from registers 0, 1 and 6. In-place filters rewrite the block at offset 0; the
 * others write their output at offset n and record that position in the global area.
 */
#include "unpack/standard_filters.h"

#include "crypt/crc32.h"
#include "unpack/filter_machine.h"

namespace kav {

const StandardFilterCode kStandardFilterCodes[7] = {
    {53, 0xAD576887, kStandardX86Call},  {57, 0x3CD7E57E, kStandardX86CallJump},
    {120, 0x3769893F, kStandardIa64},    {29, 0x0E06077D, kStandardDelta},
    {149, 0x1C2C5DC8, kStandardRgb},     {216, 0xBC85E701, kStandardAudio},
    {40, 0x46B9C560, kStandardCaseEscape},
};

uint32_t IdentifyStandardFilter(const uint8_t* code, uint32_t size) {
  bool sizeKnown = false;
  for (const StandardFilterCode& f : kStandardFilterCodes) sizeKnown |= f.size == size;
  if (!sizeKnown) return kStandardNone;  // spare the CRC for custom code
  uint32_t crc = Crc32(code, size);
  for (const StandardFilterCode& f : kStandardFilterCodes)
    if (f.size == size && f.crc == crc) return f.kind;
  return kStandardNone;
}

namespace {

// Filters that write their output behind the block only have room for blocks
// up to half the work area; in-place filters may use all of it.
constexpr int32_t kInPlaceLimit = 0x3C000;
constexpr int32_t kBehindLimit = 0x1E000;

void SetGlobal(uint8_t* memory, uint32_t offset, uint32_t value) {
  StoreLe32(memory + kFilterGlobalArea + offset, value);
}

// Rewrites the 32-bit little-endian value after each 0xE8 byte (or 0xE9 too with jumpsToo), o
// being that value's position plus filePos. A value in [0, 0x1000000) loses o, e.g. p 10, filePos
// 0 and value 100 give 89; a negative value whose sum with o is not negative gains 0x1000000;
// other values stay.
void X86Filter(uint8_t* mem, int32_t n, uint32_t filePos, bool jumpsToo) {
  if (n < 0 || n >= kInPlaceLimit) return;
  for (int32_t p = 0; p + 5 <= n;) {
    uint8_t op = mem[p];
    if (op != 0xE8 && !(jumpsToo && op == 0xE9)) {
      p++;
      continue;
    }
    uint32_t o = static_cast<uint32_t>(p) + 1 + filePos;
    int32_t a = static_cast<int32_t>(LoadLe32(mem + p + 1));
    if (a < 0) {
      if (static_cast<int32_t>(static_cast<uint32_t>(a) + o) >= 0)
        StoreLe32(mem + p + 1, static_cast<uint32_t>(a) + 0x1000000);
    } else if (a < 0x1000000) {
      StoreLe32(mem + p + 1, static_cast<uint32_t>(a) - o);
    }
    // Stepping over the operand keeps its bytes from being matched; once fewer than five bytes
    // remain the scan ends.
    p += 5;
  }
}

void Ia64Filter(uint8_t* mem, int32_t n, uint32_t filePos) {
  static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (n < 0 || n >= kInPlaceLimit) return;
  uint32_t f = filePos >> 4;
  for (int32_t p = 0; p < n - 21; p += 16, f++) {
    uint8_t* bundle = mem + p;
    // Bundles are 16 bytes and f counts them from filePos / 16. Only low-five-bit values 16 to 31
    // select a slot mask, and each set bit i picks the 41-bit slot starting at bit 41 * i + 5.
    int t = (bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    uint8_t mask = kSlotMasks[t];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(mask & (1u << i))) continue;
      uint32_t s = 41 * i + 5;
      uint32_t q = s + 37;
      // A slot whose four bits at slot offset 37 equal 5 has f subtracted, modulo 2^20, from its
      // 20-bit field at slot offset 13; the field is read and written through a 32-bit word
      // because it may span bytes.
      if (((LoadLe32(bundle + q / 8) >> (q % 8)) & 0x0F) != 5) continue;
      q = s + 13;
      uint8_t* cell = bundle + q / 8;
      uint32_t word = LoadLe32(cell);
      uint32_t shift = q % 8;
      uint32_t field = ((word >> shift) - f) & 0xFFFFF;
      word = (word & ~(0xFFFFFu << shift)) | (field << shift);
      StoreLe32(cell, word);
    }
  }
}

// Channel c takes the next run of input bytes and fills n + c, n + c + channels and so on, each
// output being that channel's previous output minus the input byte. With n 4 and channels 2,
// inputs 0 and 1 go to 4 and 6, inputs 2 and 3 to 5 and 7.
void DeltaFilter(uint8_t* mem, int32_t n, uint32_t channels) {
  SetGlobal(mem, kGlobalOutputPos, static_cast<uint32_t>(n));
  if (n < 0 || n >= kBehindLimit) return;
  const uint8_t* src = mem;
  uint64_t end = 2 * static_cast<uint64_t>(n);
  // Channels at or beyond n have no bytes; skipping them keeps a huge channel
  // count from spinning through billions of empty rounds.
  uint32_t used = channels < static_cast<uint32_t>(n) ? channels : static_cast<uint32_t>(n);
  for (uint32_t c = 0; c < used; c++) {
    uint8_t running = 0;
    for (uint64_t d = static_cast<uint64_t>(n) + c; d < end; d += channels) {
      running = static_cast<uint8_t>(running - *src++);
      mem[d] = running;
    }
  }
}

inline int Abs(int v) { return v < 0 ? -v : v; }

void RgbFilter(uint8_t* mem, int32_t n, uint32_t r0, uint32_t r1) {
  SetGlobal(mem, kGlobalOutputPos, static_cast<uint32_t>(n));
  if (n < 0 || n >= kBehindLimit) return;
  const uint8_t* src = mem;
  uint8_t* out = mem + n;
  const int64_t width = static_cast<int32_t>(r0 - 3);
  // The row above must lie inside filter memory; a width below 3 or beyond
  // the block would otherwise reach bytes outside it.
  const int64_t limit = static_cast<int64_t>(kFilterMemorySize) - n;
  for (int32_t c = 0; c < 3; c++) {
    uint8_t prev = 0;
    for (int32_t i = c; i < n; i += 3) {
      int64_t u = i - width;
      int predicted = prev;
      if (u >= 3 && u < limit) {
        int up = out[u], upLeft = out[u - 3];
        int pred = prev + up - upLeft;
        int pa = Abs(pred - prev), pb = Abs(pred - up), pc = Abs(pred - upLeft);
        // With the byte above (width bytes back) and its left neighbour in range, the prediction
        // is whichever of left, above and upper-left lies nearest to left + above - upper-left,
        // ties favouring left, then above; otherwise it is the left byte.
        predicted = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? up : upLeft);
      }
      prev = static_cast<uint8_t>(predicted - *src++);
      out[i] = prev;
    }
  }
  // From offset r1, each triple's middle byte is added to the other two: (10, 5, 20) becomes (15,
  // 5, 25).
  for (int64_t i = r1; i < static_cast<int64_t>(n) - 2; i += 3) {
    out[i] = static_cast<uint8_t>(out[i] + out[i + 1]);
    out[i + 2] = static_cast<uint8_t>(out[i + 2] + out[i + 1]);
  }
}

void AudioFilter(uint8_t* mem, int32_t n, uint32_t channels) {
  SetGlobal(mem, kGlobalOutputPos, static_cast<uint32_t>(n));
  if (n < 0 || n >= kBehindLimit) return;
  const uint8_t* src = mem;
  uint32_t used = channels < static_cast<uint32_t>(n) ? channels : static_cast<uint32_t>(n);
  for (uint32_t c = 0; c < used; c++) {
    int prev = 0, prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t sums[7] = {};
    uint32_t counter = 0;
    for (uint64_t i = c; i < static_cast<uint64_t>(n); i += channels, counter++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t pred = ((8u * prev + static_cast<uint32_t>(k1 * d1 + k2 * d2 + k3 * d3)) >> 3) & 0xFF;
      uint32_t x = *src++;
      uint32_t out = (pred - x) & 0xFF;
      mem[n + i] = static_cast<uint8_t>(out);
      prevDelta = static_cast<int8_t>(static_cast<uint8_t>(out - prev));
      prev = static_cast<int>(out);
      int v = static_cast<int8_t>(x) * 8;
      sums[0] += Abs(v);
      sums[1] += Abs(v - d1);
      sums[2] += Abs(v + d1);
      sums[3] += Abs(v - d2);
      sums[4] += Abs(v + d2);
      sums[5] += Abs(v - d3);
      sums[6] += Abs(v + d3);
      // Counter 0 passes too, so the first adaptation follows the first sample, then every 32nd.
      // The smallest error sum, ties going to the lower index, steps one coefficient by one,
      // keeping each within -17 to 16; when sums[0] is smallest nothing changes. The sums then
      // restart from zero.
      if ((counter & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (sums[j] < sums[best]) best = j;
        for (uint32_t& s : sums) s = 0;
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
}

// Byte 2 followed by 2 yields 2, byte 2 followed by b yields b - 32 (2, 0x61 gives 0x41), and
// other bytes are copied. Output never outgrows the block, and its length is stored as the block
// length.
void CaseEscapeFilter(uint8_t* mem, int32_t n) {
  if (n >= kBehindLimit) return;
  int32_t in = 0;
  uint32_t written = 0;
  uint8_t* out = mem + (n > 0 ? n : 0);
  while (in < n) {
    uint8_t b = mem[in++];
    if (b == 2) {
      // An escape as the very last byte has no partner: it is dropped
      // rather than paired with a byte from outside the block.
      if (in >= n) break;
      b = mem[in++];
      if (b != 2) b = static_cast<uint8_t>(b - 32);
    }
    out[written++] = b;
  }
  SetGlobal(mem, kGlobalBlockLength, written);
  SetGlobal(mem, kGlobalOutputPos, static_cast<uint32_t>(n));
}

}  // namespace

// Register 6 is the file position for the x86 and Ia64 kinds; registers 0 and 1 carry the channel
// count, width and r1 of the others.
void RunStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* registers) {
  const int32_t n = static_cast<int32_t>(registers[4]);
  switch (kind) {
    case kStandardX86Call: X86Filter(memory, n, registers[6], false); break;
    case kStandardX86CallJump: X86Filter(memory, n, registers[6], true); break;
    case kStandardIa64: Ia64Filter(memory, n, registers[6]); break;
    case kStandardDelta: DeltaFilter(memory, n, registers[0]); break;
    case kStandardRgb: RgbFilter(memory, n, registers[0], registers[1]); break;
    case kStandardAudio: AudioFilter(memory, n, registers[0]); break;
    case kStandardCaseEscape: CaseEscapeFilter(memory, n); break;
    default: break;
  }
}

}  // namespace kav
