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

namespace {

// The hot loop keeps the input position, the window position and the fill
// marks in locals: window stores alias every member, so the compiler would
// otherwise reload them after each byte. `Sync` hands them back to the
// members before any out-of-line step and `Load` takes them up again.
struct BitCursor {
  const uint8_t* buf;
  uint32_t pos;  // in bits from the buffer start

  uint32_t Peek16() const {
    return (BitReader::LoadBigEndian32(buf + (pos >> 3)) << (pos & 7)) >> 16;
  }
  uint32_t Read(uint32_t n) {
    uint32_t v = Peek16() >> (16 - n);
    pos += n;
    return v;
  }
};

// Symbols through the lookup table or the bound comparisons: the two
// instantiations of the loop must behave identically.
template <bool kReference>
inline uint32_t DecodeWith(const HuffTable& table, BitCursor& in) {
  uint32_t length;
  uint32_t symbol = kReference ? table.LookupReference(in.Peek16(), &length)
                               : table.Lookup(in.Peek16(), &length);
  in.pos += length;
  return symbol;
}

// Copies within the window; positions are masked. The block paths give the
// bytes of a byte-by-byte forward copy.
inline void CopyFast(uint8_t* win, uint32_t dst, uint32_t length, uint32_t distance) {
  constexpr uint32_t kSize = LzDecoder::kWindowSize;
  uint32_t src = (dst - distance) & LzDecoder::kWindowMask;
  if (dst + length <= kSize && src + length <= kSize) {
    uint8_t* d = win + dst;
    const uint8_t* s = win + src;
    if (src + length <= dst || dst + length <= src) {
      // Disjoint ranges; short copies as two overlapping word moves that
      // write exactly [d, d + length).
      if (length >= 8 && length <= 16) {
        uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + length - 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + length - 8, &b, 8);
      } else if (length >= 4 && length < 8) {
        uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + length - 4, 4);
        std::memcpy(d, &a, 4);
        std::memcpy(d + length - 4, &b, 4);
      } else {
        std::memcpy(d, s, length);
      }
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
    win[(dst + i) & LzDecoder::kWindowMask] = win[(src + i) & LzDecoder::kWindowMask];
  }
}

inline void CopyBytewise(uint8_t* win, uint32_t dst, uint32_t length, uint32_t distance) {
  uint32_t src = (dst - distance) & LzDecoder::kWindowMask;
  for (uint32_t i = 0; i < length; i++) {
    win[(dst + i) & LzDecoder::kWindowMask] = win[(src + i) & LzDecoder::kWindowMask];
  }
}

}  // namespace

template <bool kReference>
void LzDecoder::DecodeLoop() {
  const uint8_t* lengthBase = lz::kLengthBase;
  const uint8_t* lengthBits = lz::kLengthBits;
  uint8_t* const win = window;
  BitCursor in{input.buffer, 0};
  // dp runs unmasked between the checks (the window size divides 2^32, so
  // masking at each use gives the same positions).
  uint32_t dp, fp;
  int32_t refillMark;
  auto load = [&] {
    in.pos = static_cast<uint32_t>(input.bytePos) * 8 + static_cast<uint32_t>(input.bitPos);
    refillMark = input.refillMark;
    dp = decodePos;
    fp = flushedPos;
  };
  auto sync = [&] {
    input.bytePos = static_cast<int32_t>(in.pos >> 3);
    input.bitPos = static_cast<int32_t>(in.pos & 7);
    decodePos = dp & kWindowMask;
  };
  auto copy = [&](uint32_t length, uint32_t distance) {
    if constexpr (kReference) {
      CopyBytewise(win, dp & kWindowMask, length, distance);
    } else {
      CopyFast(win, dp & kWindowMask, length, distance);
    }
    dp += length;
  };
  auto pushDistance = [&](uint32_t distance) {
    recentDistances[3] = recentDistances[2];
    recentDistances[2] = recentDistances[1];
    recentDistances[1] = recentDistances[0];
    recentDistances[0] = distance;
  };

  load();
  for (;;) {
    dp &= kWindowMask;
    if (static_cast<int32_t>(in.pos >> 3) > refillMark) {
      sync();
      bool ok = input.Refill();
      load();
      if (!ok) break;
    }
    uint32_t room = (fp - dp) & kWindowMask;
    if (room < kMaxLzMatch && room != 0) {
      sync();
      FlushWindow();
      load();
      if (producedSize > expectedSize) return;
    }
    if (blockKind != 0) {
      sync();
      bool ok = DecodePpmStep();
      load();
      if (!ok) break;
      continue;
    }

    // LZ symbols until one needs the checks above (refill, flush) or an
    // out-of-line step. The inner checks are those of the loop top, so every
    // step happens exactly as if each went through it.
    uint32_t sym;
    for (;;) {
      sym = DecodeWith<kReference>(mainTable, in);
      if (sym < 256) {
        win[dp & kWindowMask] = static_cast<uint8_t>(sym);
        dp++;
      } else if (sym >= 271) {
        uint32_t k = sym - 271;
        uint32_t length = lengthBase[k] + 3u;
        if (lengthBits[k] != 0) length += in.Read(lengthBits[k]);
        uint32_t slot = DecodeWith<kReference>(distanceTable, in);
        uint32_t distance = lz::kDistance.base[slot] + 1;
        uint32_t bits = lz::kDistance.bits[slot];
        if (bits != 0) {
          if (slot <= 9) {
            distance += in.Read(bits);
          } else {
            if (bits > 4) distance += in.Read(bits - 4) << 4;
            if (lowRepeatLeft > 0) {
              lowRepeatLeft--;
              distance += lowRepeatValue;
            } else {
              uint32_t low = DecodeWith<kReference>(lowDistanceTable, in);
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
        pushDistance(distance);
        repeatDistance = distance;
        repeatLength = length;
        copy(length, distance);
      } else if (sym >= 263) {
        uint32_t k = sym - 263;
        uint32_t distance = lz::kShortBase[k] + 1u + in.Read(lz::kShortBits[k]);
        pushDistance(distance);
        repeatDistance = distance;
        repeatLength = 2;
        copy(2, distance);
      } else if (sym >= 259) {
        uint32_t k = sym - 259;
        uint32_t distance = recentDistances[k];
        for (; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
        recentDistances[0] = distance;
        uint32_t slot = DecodeWith<kReference>(repeatLengthTable, in);
        uint32_t length = lengthBase[slot] + 2u;
        if (lengthBits[slot] != 0) length += in.Read(lengthBits[slot]);
        repeatDistance = distance;
        repeatLength = length;
        copy(length, distance);
      } else if (sym == 258) {
        if (repeatLength != 0) copy(repeatLength, repeatDistance);
      } else {
        break;  // 256 or 257
      }
      if (static_cast<int32_t>(in.pos >> 3) > refillMark) break;
      uint32_t left = (fp - dp) & kWindowMask;
      if (left < kMaxLzMatch && left != 0) break;
    }
    if (sym == 256 || sym == 257) {
      sync();
      bool ok = sym == 256 ? ReadBlockEnd() : ReadFilterFromLz();
      load();
      if (!ok) break;
    }
  }
  sync();
  FlushWindow();
}

void LzDecoder::CopyMatchBytewise(uint32_t length, uint32_t distance) {
  uint32_t dst = decodePos & kWindowMask;
  CopyBytewise(window, dst, length, distance);
  decodePos = dst + length;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  uint32_t dst = decodePos & kWindowMask;
  CopyFast(window, dst, length, distance);
  decodePos = dst + length;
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
