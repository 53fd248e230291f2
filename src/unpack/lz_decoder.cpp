#include "unpack/lz_decoder.h"

#include <cstdlib>
#include <cstring>

#include "platform/error_sink.h"
#include "unpack/lz_tables.h"

namespace kav {

LzDecoder::LzDecoder(UnpackIo* pipe) : io(pipe) {
  input.io = pipe;
  input.Create();
}

LzDecoder::~LzDecoder() {
  if (!sharedWindow) std::free(window);
  window = nullptr;
  ReleaseFilters();
  ReleasePpm();
  input.Release();
}

void LzDecoder::InitWindow(uint8_t* shared) {
  if (shared != nullptr) {
    if (!sharedWindow) std::free(window);
    window = shared;
    sharedWindow = true;
  } else if (window == nullptr || sharedWindow) {
    // calloc: a match reaching before the first byte of a stream copies zeros,
    // never bytes of an earlier run.
    window = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
    if (window == nullptr) g_errors.OutOfMemory();
    sharedWindow = false;
  }
  ResetState(false);
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    tablesValid = false;
    std::memset(recentDistances, 0, sizeof(recentDistances));
    repeatDistance = repeatLength = 0;
    std::memset(prevLengths, 0, sizeof(prevLengths));
    decodePos = flushedPos = 0;
    ppmEscape = 2;
    ResetFilters();
  }
  input.Reset();
  producedSize = 0;
}

void LzDecoder::Decode(int version, bool solid) {
  if (version != 29 && version != 36) return;
  if (window == nullptr) InitWindow();
  ResetState(solid);
  if (!input.Refill()) return;
  if ((!solid || !tablesValid) && !ReadTableSet()) return;
  if (referencePaths) {
    DecodeLoop<true>();
  } else {
    DecodeLoop<false>();
  }
}

// Symbols through the lookup table or the bound comparisons, copies in blocks
// or byte by byte: the two instantiations must behave identically.
template <bool kReference>
static inline uint32_t DecodeWith(const HuffTable& table, BitReader& reader) {
  if constexpr (kReference) {
    return table.DecodeSymbolReference(reader);
  } else {
    return table.DecodeSymbol(reader);
  }
}

template <bool kReference>
void LzDecoder::DecodeLoop() {
  auto copy = [this](uint32_t length, uint32_t distance) {
    if constexpr (kReference) {
      CopyMatchBytewise(length, distance);
    } else {
      CopyMatch(length, distance);
    }
  };
  const uint8_t* lengthBase = lz::kLengthBase;
  const uint8_t* lengthBits = lz::kLengthBits;
  uint8_t* const win = window;
  for (;;) {
    decodePos &= kWindowMask;
    if (input.bytePos > input.refillMark && !input.Refill()) break;
    uint32_t room = (flushedPos - decodePos) & kWindowMask;
    if (room < kMaxLzMatch && room != 0) {
      FlushWindow();
      if (producedSize > expectedSize) return;
    }
    if (blockKind != 0) {
      if (!DecodePpmStep()) break;
      continue;
    }

    uint32_t sym = DecodeWith<kReference>(mainTable, input);
    if (sym < 256) {
      win[decodePos++] = static_cast<uint8_t>(sym);
      continue;
    }
    if (sym >= 271) {
      uint32_t k = sym - 271;
      uint32_t length = lengthBase[k] + 3u;
      if (lengthBits[k] != 0) length += input.ReadBits(lengthBits[k]);
      uint32_t slot = DecodeWith<kReference>(distanceTable, input);
      uint32_t distance = lz::kDistance.base[slot] + 1;
      uint32_t bits = lz::kDistance.bits[slot];
      if (bits != 0) {
        if (slot <= 9) {
          distance += input.ReadBits(bits);
        } else {
          if (bits > 4) distance += input.ReadBits(bits - 4) << 4;
          if (lowRepeatLeft > 0) {
            lowRepeatLeft--;
            distance += lowRepeatValue;
          } else {
            uint32_t low = DecodeWith<kReference>(lowDistanceTable, input);
            if (low == 16) {
              lowRepeatLeft = 15;
              distance += lowRepeatValue;
            } else {
              distance += low;
              lowRepeatValue = low;
            }
          }
        }
      }
      if (distance >= 0x2000) length++;
      if (distance >= 0x40000) length++;
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      repeatDistance = distance;
      repeatLength = length;
      copy(length, distance);
      continue;
    }
    if (sym >= 263) {
      uint32_t k = sym - 263;
      uint32_t distance = lz::kShortBase[k] + 1u + input.ReadBits(lz::kShortBits[k]);
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      repeatDistance = distance;
      repeatLength = 2;
      copy(2, distance);
      continue;
    }
    if (sym >= 259) {
      uint32_t k = sym - 259;
      uint32_t distance = recentDistances[k];
      for (; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
      recentDistances[0] = distance;
      uint32_t slot = DecodeWith<kReference>(repeatLengthTable, input);
      uint32_t length = lengthBase[slot] + 2u;
      if (lengthBits[slot] != 0) length += input.ReadBits(lengthBits[slot]);
      repeatDistance = distance;
      repeatLength = length;
      copy(length, distance);
      continue;
    }
    if (sym == 258) {
      if (repeatLength != 0) copy(repeatLength, repeatDistance);
      continue;
    }
    if (sym == 256) {
      if (!ReadBlockEnd()) break;
      continue;
    }
    // 257
    if (!ReadFilterFromLz()) break;
  }
  FlushWindow();
}

void LzDecoder::CopyMatchBytewise(uint32_t length, uint32_t distance) {
  uint32_t dst = decodePos & kWindowMask;
  uint32_t src = (dst - distance) & kWindowMask;
  decodePos = dst + length;
  for (uint32_t i = 0; i < length; i++) {
    window[(dst + i) & kWindowMask] = window[(src + i) & kWindowMask];
  }
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  uint8_t* const win = window;
  uint32_t dst = decodePos & kWindowMask;
  uint32_t src = (dst - distance) & kWindowMask;
  decodePos = dst + length;
  if (dst + length <= kWindowSize && src + length <= kWindowSize) {
    uint8_t* d = win + dst;
    const uint8_t* s = win + src;
    if (src + length <= dst || dst + length <= src) {
      std::memcpy(d, s, length);
    } else if (src > dst) {
      // Source ahead of the destination: a forward copy never reads a byte
      // it has written, which is what memmove does.
      std::memmove(d, s, length);
    } else if (distance == 1) {
      std::memset(d, s[0], length);
    } else if (distance >= 8) {
      // Each 8-byte chunk reads bytes at least 8 back, all final already.
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) std::memcpy(d + i, s + i, 8);
      for (; i < length; i++) d[i] = s[i];
    } else {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    }
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    win[(dst + i) & kWindowMask] = win[(src + i) & kWindowMask];
  }
}

bool LzDecoder::ReadTableSet() {
  if (input.bytePos > input.dataEnd - 25 && !input.Refill()) return false;
  input.AlignToByte();
  uint32_t w = input.PeekBits16();
  if (w & 0x8000) {
    blockKind = 1;
    return StartPpmBlock();
  }
  blockKind = 0;
  lowRepeatValue = 0;
  lowRepeatLeft = 0;
  if ((w & 0x4000) == 0) std::memset(prevLengths, 0, sizeof(prevLengths));
  input.SkipBits(2);

  uint8_t bitLengths[kBitLengthSymbols];
  for (uint32_t i = 0; i < kBitLengthSymbols;) {
    uint32_t len = input.ReadBits(4);
    if (len == 15) {
      uint32_t zeros = input.ReadBits(4);
      if (zeros == 0) {
        bitLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kBitLengthSymbols; zeros--) bitLengths[i++] = 0;
      }
    } else {
      bitLengths[i++] = static_cast<uint8_t>(len);
    }
  }
  bitLengthTable.BuildFromLengths(bitLengths, kBitLengthSymbols);

  uint8_t lengths[kTableSetSize];
  for (uint32_t i = 0; i < kTableSetSize;) {
    if (input.bytePos > input.dataEnd - 5 && !input.Refill()) return false;
    uint32_t s = bitLengthTable.DecodeSymbol(input);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + prevLengths[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t n = s == 16 ? input.ReadBits(3) + 3 : input.ReadBits(7) + 11;
      // Nothing to repeat before the first length: the table set is damaged.
      if (i == 0) return false;
      for (; n > 0 && i < kTableSetSize; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = s == 18 ? input.ReadBits(3) + 3 : input.ReadBits(7) + 11;
      for (; n > 0 && i < kTableSetSize; n--) lengths[i++] = 0;
    }
  }
  tablesValid = true;
  if (input.bytePos > input.dataEnd) return false;
  const uint8_t* p = lengths;
  mainTable.BuildFromLengths(p, kMainSymbols);
  p += kMainSymbols;
  distanceTable.BuildFromLengths(p, kDistanceSymbols);
  p += kDistanceSymbols;
  lowDistanceTable.BuildFromLengths(p, kLowDistanceSymbols);
  p += kLowDistanceSymbols;
  repeatLengthTable.BuildFromLengths(p, kRepeatLengthSymbols);
  std::memcpy(prevLengths, lengths, sizeof(prevLengths));
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  uint32_t w = input.PeekBits16();
  if (w & 0x8000) {
    tablesValid = false;
    input.SkipBits(1);
    return ReadTableSet();
  }
  input.SkipBits(2);
  tablesValid = (w & 0x4000) == 0;
  return false;
}

void LzDecoder::MakeRoomFor(uint32_t length) {
  uint32_t room = (flushedPos - decodePos) & kWindowMask;
  if (room < length && room != 0) FlushWindow();
}

void LzDecoder::FlushWindow() {
  decodePos &= kWindowMask;
  uint32_t start = flushedPos;
  if (!FlushPendingFilters(start)) return;
  EmitRange(start, decodePos);
  flushedPos = decodePos;
}

void LzDecoder::EmitRange(uint32_t from, uint32_t to) {
  if (to < from) {
    EmitBytes(window + from, kWindowSize - from);
    from = 0;
  }
  if (to > from) EmitBytes(window + from, to - from);
}

void LzDecoder::EmitBytes(const uint8_t* data, uint32_t size) {
  if (producedSize >= expectedSize) return;
  int64_t left = expectedSize - producedSize;
  uint32_t n = left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left) : size;
  if (n > 0) io->WriteUnpacked(data, n);
  producedSize += size;
}

void LzDecoder::WriteFilterOutput(const uint8_t* data, uint32_t size) {
  if (size > 0) io->WriteUnpacked(data, size);
  producedSize += size;
}

}  // namespace kav
