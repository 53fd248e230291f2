#include "unpack/lz_decoder.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "unpack/lz_tables.h"

namespace kav {

LzDecoder::LzDecoder(UnpackIo* pipe) : io_(pipe) { input_.io = pipe; }

LzDecoder::~LzDecoder() {
  std::free(window_);
  window_ = nullptr;
  filters_.Release();
  ppm_.Stop();
  input_.Release();
}

bool LzDecoder::ObtainMemory() {
  if (window_ == nullptr) {
    // calloc: a match reaching before the first byte of a stream copies
    // zeros, never bytes of an earlier run.
    window_ = static_cast<uint8_t*>(std::calloc(kWindowSize, 1));
    if (window_ == nullptr) return false;
    // A new window is an empty one, whatever a solid flag says.
    ResetState(false);
  }
  return input_.HasBuffer() || input_.Create();
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    tablesValid_ = false;
    std::memset(recentDistances_, 0, sizeof(recentDistances_));
    repeatDistance_ = repeatLength_ = 0;
    std::memset(prevLengths_, 0, sizeof(prevLengths_));
    decodePos_ = flushedPos_ = 0;
    ppmEscape_ = 2;
    filters_.ResetFilters();
  }
  input_.Reset();
  producedSize_ = 0;
  stop_ = Stop::kNone;
  filters_.StartEntryBudget();
}

DecodeResult LzDecoder::Decode(int version, bool solid, int64_t expectedSize) {
  if (version != 29 && version != 36) return DecodeResult::Damaged;
  if (!ObtainMemory()) return DecodeResult::OutOfMemory;
  expectedSize_ = expectedSize;
  ResetState(solid);
  if (!input_.Refill()) {
    stop_ = Stop::kEndedEarly;
  } else if ((solid && tablesValid_) || ReadTableSet()) {
    if (referencePaths_) {
      DecodeLoop<true>();
    } else {
      DecodeLoop<false>();
    }
  }
  if (io_->StopRequested()) return DecodeResult::Cancelled;
  // Data that could not be read is missing data.
  if (filters_.BudgetSpent() || input_.sourceFailed) return DecodeResult::Damaged;
  switch (stop_) {
    case Stop::kDamaged:
      return DecodeResult::Damaged;
    case Stop::kOutOfMemory:
      return DecodeResult::OutOfMemory;
    default:
      // An end marker, the output complete, or input that ran out: streams
      // of older writers may end without a marker, so only the caller's
      // size and CRC checks can tell the last from damage.
      return DecodeResult::Ok;
  }
}

namespace {

// The hot loop keeps the input position, the window position and the fill
// marks in locals: window stores alias every member, so the compiler would
// otherwise reload them after each byte. `sync` hands them back to the
// members before any out-of-line step and `load` takes them up again.
//
// The plain loop reads through PlainBits, the fast one through FastBits
// (bit_reader.h), which keeps the next bits in a register so that consuming
// a field is a shift instead of a dependent load.

// Symbols through the lookup table or the bound comparisons: the two
// instantiations of the loop must behave identically.
template <bool kReference, typename Cursor>
inline uint32_t DecodeWith(const HuffTable& table, Cursor& in) {
  uint32_t length;
  uint32_t symbol = kReference ? table.LookupReference(in.Peek16(), &length)
                               : table.Lookup(in.Peek16(), &length);
  in.Skip(length);
  return symbol;
}

// Entries of mainFast and distanceFast. They carry the code length (bits
// 0-3, never 0 for a real code) and what the loop would look up next:
//   main:     symbol in bits 4-12; for a long match (271..298) also its
//             length base + 3 in bits 16-23 and its extra bits in 24-28,
//             for a short match (263..270) its distance base + 1 and extra
//             bits there.
//             Literals are exactly the entries below 256 << 4.
//   distance: extra bits in 4-8, distance base + 1 in 9-30.
// Slots up to 9 have fewer than 4 extra bits, the others at least 4, so the
// bits tell the two distance codings apart as the slot number does.
static_assert(lz::kDistance.bits[9] < 4 && lz::kDistance.bits[10] >= 4);
static_assert(lz::kDistance.base[59] + 1 < (1u << 22));

constexpr uint32_t MainEntry(uint32_t symbol, uint32_t codeLength) {
  uint32_t e = (symbol << 4) | codeLength;
  if (symbol >= 271) {
    uint32_t k = symbol - 271;
    e |= (lz::kLengthBase[k] + 3u) << 16 | uint32_t{lz::kLengthBits[k]} << 24;
  } else if (symbol >= 263) {
    uint32_t k = symbol - 263;
    e |= (lz::kShortBase[k] + 1u) << 16 | uint32_t{lz::kShortBits[k]} << 24;
  }
  return e;
}

constexpr uint32_t DistanceEntry(uint32_t slot, uint32_t codeLength) {
  return (lz::kDistance.base[slot] + 1) << 9 | uint32_t{lz::kDistance.bits[slot]} << 4 | codeLength;
}

// The entries of every symbol with code length 0, for filling the tables.
struct EntryBases {
  uint32_t main[LzDecoder::kMainSymbols];
  uint32_t distance[LzDecoder::kDistanceSymbols];
};
constexpr EntryBases MakeEntryBases() {
  EntryBases b{};
  for (uint32_t i = 0; i < LzDecoder::kMainSymbols; i++) b.main[i] = MainEntry(i, 0);
  for (uint32_t i = 0; i < LzDecoder::kDistanceSymbols; i++) b.distance[i] = DistanceEntry(i, 0);
  return b;
}
constexpr EntryBases kEntryBases = MakeEntryBases();

// The entry of the code at the cursor, which is consumed: the table's own
// lookup (longer codes, or no table set yet) gives the same symbol.
template <typename Cursor, uint32_t (*Make)(uint32_t, uint32_t)>
inline uint32_t DecodeEntry(const uint32_t* fast, const HuffTable& table, Cursor& in) {
  uint32_t e = fast[in.Peek16() >> (16 - HuffTable::kQuickBits)];
  if (e == 0) [[unlikely]] {
    uint32_t length;
    uint32_t symbol = table.Lookup(in.Peek16(), &length);
    e = Make(symbol, length);
  }
  in.Skip(e & 15);
  return e;
}

// The plain copy: byte by byte, positions masked at every step.
inline void CopyBytewise(uint8_t* win, uint32_t dst, uint32_t length, uint32_t distance) {
  uint32_t src = (dst - distance) & LzDecoder::kWindowMask;
  for (uint32_t i = 0; i < length; i++) {
    win[(dst + i) & LzDecoder::kWindowMask] = win[(src + i) & LzDecoder::kWindowMask];
  }
}

// Copies within the window; positions are masked. Every path leaves the
// window exactly as a byte-by-byte forward copy does.
//
// The chunked paths write whole 16- or 8-byte pieces and so run up to 15
// bytes past the copy; those bytes are saved first and put back after. Any
// byte a chunk reads lies before the byte it writes by at least the chunk
// size (distance >= chunk) or lies ahead of every write so far (source after
// the destination), so each chunk reads what the byte-by-byte copy would.
inline void CopyFast(uint8_t* win, uint32_t dst, uint32_t length, uint32_t distance) {
  constexpr uint32_t kSize = LzDecoder::kWindowSize;
  constexpr uint32_t kSlack = 16;
  uint32_t src = (dst - distance) & LzDecoder::kWindowMask;
  if (dst + length + kSlack <= kSize && src + length + kSlack <= kSize) [[likely]] {
    uint8_t* d = win + dst;
    const uint8_t* s = win + src;
    uint8_t saved[kSlack];
    std::memcpy(saved, d + length, kSlack);
    if (distance >= 16) {
      // Most copies take one chunk: that case goes without the loop.
      uint8_t chunk[16];
      std::memcpy(chunk, s, 16);
      std::memcpy(d, chunk, 16);
      for (uint32_t i = 16; i < length; i += 16) {
        std::memcpy(chunk, s + i, 16);
        std::memcpy(d + i, chunk, 16);
      }
    } else if (distance >= 8) {
      uint32_t i = 0;
      do {
        uint64_t chunk;
        std::memcpy(&chunk, s + i, 8);
        std::memcpy(d + i, &chunk, 8);
        i += 8;
      } while (i < length);
    } else if (distance == 1) {
      uint64_t chunk = 0x0101010101010101ull * s[0];
      uint32_t i = 0;
      do {
        std::memcpy(d + i, &chunk, 8);
        i += 8;
      } while (i < length);
    } else {
      for (uint32_t i = 0; i < length; i++) d[i] = s[i];
    }
    std::memcpy(d + length, saved, kSlack);
    return;
  }
  CopyBytewise(win, dst, length, distance);
}

}  // namespace

template <bool kReference>
void LzDecoder::DecodeLoop() {
  const uint8_t* lengthBase = lz::kLengthBase;
  const uint8_t* lengthBits = lz::kLengthBits;
  uint8_t* const win = window_;
  using Cursor = std::conditional_t<kReference, PlainBits, FastBits>;
  Cursor in;
  // dp runs unmasked between the checks (the window size divides 2^32, so
  // masking at each use gives the same positions).
  uint32_t dp, fp;
  int32_t refillMark;
  auto load = [&] {
    in.Set(input_.buffer, input_.Pos());
    refillMark = input_.refillMark;
    dp = decodePos_;
    fp = flushedPos_;
  };
  auto sync = [&] {
    input_.SetPos(in.Pos());
    decodePos_ = dp & kWindowMask;
  };
  auto copy = [&](uint32_t length, uint32_t distance) {
    if constexpr (kReference) {
      CopyBytewise(win, dp & kWindowMask, length, distance);
    } else {
      CopyFast(win, dp & kWindowMask, length, distance);
    }
    dp += length;
  };

  load();
  for (;;) {
    dp &= kWindowMask;
    if (static_cast<int32_t>(in.Pos() >> 3) > refillMark) {
      sync();
      bool ok = input_.Refill();
      load();
      if (!ok) {
        stop_ = Stop::kEndedEarly;
        break;
      }
      if (io_->StopRequested()) return;
    }
    if (WindowNearlyFull(fp, dp, kMaxLzMatch)) {
      sync();
      FlushWindow();
      load();
      if (producedSize_ > expectedSize_ && stop_ == Stop::kNone) stop_ = Stop::kOutputFull;
      if (stop_ != Stop::kNone || filters_.BudgetSpent() || io_->StopRequested()) return;
    }
    if (blockKind_ != 0) {
      sync();
      bool ok = DecodePpmStep();
      load();
      if (!ok) break;
      continue;
    }

    // LZ symbols until one needs the checks above (refill, flush) or an
    // out-of-line step. The inner checks are those of the loop top, so every
    // step happens exactly as if each went through it.
    // Bits per step: main symbol and length bits at most 20 after the
    // refill at the top; the distance part (symbol, up to 14 bits, low
    // distance symbol) at most 44 after a second refill.
    // The fast loop checks only every `budget` steps: until then neither
    // check can be due, as a step reads at most 64 bits and writes at most
    // kMaxLzMatch bytes.
    // The cursor is copied for the loop: the helpers above take the original
    // by reference, and a copy nobody else sees stays in registers.
    Cursor c = in;
    // The match state is copied for the loop as well: every window store is
    // a byte store, which the compiler must assume could change any member,
    // so members would be reloaded and written back around each one.
    uint32_t recent[4] = {recentDistances_[0], recentDistances_[1], recentDistances_[2], recentDistances_[3]};
    uint32_t lastDistance = repeatDistance_, lastLength = repeatLength_;
    uint32_t lowValue = lowRepeatValue_, lowLeft = lowRepeatLeft_;
    auto pushDistance = [&](uint32_t distance) {
      recent[3] = recent[2];
      recent[2] = recent[1];
      recent[1] = recent[0];
      recent[0] = distance;
    };
    auto stepsBeforeCheck = [&]() -> uint32_t {
      if constexpr (kReference) return 1;
      int64_t bits = int64_t{refillMark} * 8 + 7 - int64_t{c.Pos()};
      uint32_t room = (fp - dp) & kWindowMask;
      if (room == 0) room = kWindowSize;
      int64_t byInput = bits < 0 ? 0 : bits / 64;
      uint32_t byRoom = room <= kMaxLzMatch ? 0 : (room - kMaxLzMatch - 1) / kMaxLzMatch;
      return 1 + static_cast<uint32_t>(byInput < byRoom ? byInput : byRoom);
    };
    uint32_t budget = stepsBeforeCheck();
    uint32_t sym;
    for (;;) {
      c.Refill();
      uint32_t entry;  // fast loop: the main code's entry
      if constexpr (kReference) {
        sym = DecodeWith<kReference>(mainTable_, c);
      } else {
        entry = DecodeEntry<Cursor, MainEntry>(mainFast_, mainTable_, c);
        sym = (entry >> 4) & 0x1FF;
      }
      if (sym < 256) {
        win[dp & kWindowMask] = static_cast<uint8_t>(sym);
        dp++;
      } else if (sym >= 271) {
        uint32_t length, distance, bits;
        bool direct;  // all extra bits read at once (slots up to 9)
        if constexpr (kReference) {
          uint32_t k = sym - 271;
          length = lengthBase[k] + 3u;
          if (lengthBits[k] != 0) length += c.Read(lengthBits[k]);
          c.Refill();
          uint32_t slot = DecodeWith<kReference>(distanceTable_, c);
          distance = lz::kDistance.base[slot] + 1;
          bits = lz::kDistance.bits[slot];
          direct = slot <= 9;
        } else {
          length = (entry >> 16) & 0xFF;
          uint32_t lengthExtra = entry >> 24;
          if (lengthExtra != 0) length += c.Read(lengthExtra);
          c.Refill();
          uint32_t d = DecodeEntry<Cursor, DistanceEntry>(distanceFast_, distanceTable_, c);
          distance = d >> 9;
          bits = (d >> 4) & 31;
          direct = bits < 4;
        }
        if (bits != 0) {
          if (direct) {
            distance += c.Read(bits);
          } else {
            if (bits > 4) distance += c.Read(bits - 4) << 4;
            if (lowLeft > 0) {
              lowLeft--;
              distance += lowValue;
            } else {
              uint32_t low = DecodeWith<kReference>(lowDistanceTable_, c);
              if (low == 16) {
                lowLeft = 15;
                distance += lowValue;
              } else {
                distance += low;
                lowValue = low;
              }
            }
          }
        }
        if (distance >= 0x2000) length++;
        if (distance >= 0x40000) length++;
        pushDistance(distance);
        lastDistance = distance;
        lastLength = length;
        copy(length, distance);
      } else if (sym >= 263) {
        uint32_t distance;
        if constexpr (kReference) {
          uint32_t k = sym - 263;
          distance = lz::kShortBase[k] + 1u + c.Read(lz::kShortBits[k]);
        } else {
          distance = ((entry >> 16) & 0xFF) + c.Read(entry >> 24);
        }
        pushDistance(distance);
        lastDistance = distance;
        lastLength = 2;
        copy(2, distance);
      } else if (sym >= 259) {
        uint32_t k = sym - 259;
        uint32_t distance = recent[k];
        for (; k > 0; k--) recent[k] = recent[k - 1];
        recent[0] = distance;
        uint32_t slot = DecodeWith<kReference>(repeatLengthTable_, c);
        uint32_t length = lengthBase[slot] + 2u;
        if (lengthBits[slot] != 0) length += c.Read(lengthBits[slot]);
        lastDistance = distance;
        lastLength = length;
        copy(length, distance);
      } else if (sym == 258) {
        if (lastLength != 0) copy(lastLength, lastDistance);
      } else {
        break;  // 256 or 257
      }
      if (--budget != 0) continue;
      if (static_cast<int32_t>(c.Pos() >> 3) > refillMark) break;
      if (WindowNearlyFull(fp, dp, kMaxLzMatch)) break;
      budget = stepsBeforeCheck();
    }
    in = c;
    for (int i = 0; i < 4; i++) recentDistances_[i] = recent[i];
    repeatDistance_ = lastDistance;
    repeatLength_ = lastLength;
    lowRepeatValue_ = lowValue;
    lowRepeatLeft_ = lowLeft;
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

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  uint32_t dst = decodePos_ & kWindowMask;
  CopyFast(window_, dst, length, distance);
  decodePos_ = dst + length;
}

bool LzDecoder::ReadTableSet() {
  if (input_.bytePos > input_.dataEnd - 25 && !input_.Refill()) return StopWith(Stop::kEndedEarly);
  input_.AlignToByte();
  uint32_t w = input_.Peek16();
  if (w & 0x8000) {
    blockKind_ = 1;
    return StartPpmBlock();
  }
  blockKind_ = 0;
  lowRepeatValue_ = 0;
  lowRepeatLeft_ = 0;
  if ((w & 0x4000) == 0) std::memset(prevLengths_, 0, sizeof(prevLengths_));
  input_.Skip(2);

  uint8_t bitLengths[kBitLengthSymbols];
  for (uint32_t i = 0; i < kBitLengthSymbols;) {
    uint32_t len = input_.Read(4);
    if (len == 15) {
      uint32_t zeros = input_.Read(4);
      if (zeros == 0) {
        bitLengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < kBitLengthSymbols; zeros--) bitLengths[i++] = 0;
      }
    } else {
      bitLengths[i++] = static_cast<uint8_t>(len);
    }
  }
  bitLengthTable_.BuildFromLengths(bitLengths, kBitLengthSymbols);

  uint8_t lengths[kTableSetSize];
  for (uint32_t i = 0; i < kTableSetSize;) {
    if (input_.bytePos > input_.dataEnd - 5 && !input_.Refill()) return StopWith(Stop::kEndedEarly);
    uint32_t s = bitLengthTable_.Decode(input_);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((s + prevLengths_[i]) & 15);
      i++;
    } else if (s < 18) {
      uint32_t n = s == 16 ? input_.Read(3) + 3 : input_.Read(7) + 11;
      // Nothing to repeat before the first length: the table set is damaged.
      if (i == 0) return StopWith(Stop::kDamaged);
      for (; n > 0 && i < kTableSetSize; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      uint32_t n = s == 18 ? input_.Read(3) + 3 : input_.Read(7) + 11;
      for (; n > 0 && i < kTableSetSize; n--) lengths[i++] = 0;
    }
  }
  tablesValid_ = true;
  if (input_.bytePos > input_.dataEnd) return StopWith(Stop::kEndedEarly);
  const uint8_t* p = lengths;
  mainTable_.BuildFromLengths(p, kMainSymbols, kEntryBases.main, mainFast_);
  p += kMainSymbols;
  distanceTable_.BuildFromLengths(p, kDistanceSymbols, kEntryBases.distance, distanceFast_);
  p += kDistanceSymbols;
  lowDistanceTable_.BuildFromLengths(p, kLowDistanceSymbols);
  p += kLowDistanceSymbols;
  repeatLengthTable_.BuildFromLengths(p, kRepeatLengthSymbols);
  std::memcpy(prevLengths_, lengths, sizeof(prevLengths_));
  return true;
}

bool LzDecoder::ReadBlockEnd() {
  uint32_t w = input_.Peek16();
  if (w & 0x8000) {
    tablesValid_ = false;
    input_.Skip(1);
    return ReadTableSet();
  }
  input_.Skip(2);
  tablesValid_ = (w & 0x4000) == 0;
  return StopWith(Stop::kEndMarker);
}

void LzDecoder::MakeRoomFor(uint32_t length) {
  if (WindowNearlyFull(flushedPos_, decodePos_, length)) FlushWindow();
}

void LzDecoder::FlushWindow() {
  decodePos_ &= kWindowMask;
  uint32_t start = flushedPos_;
  if (!FlushPendingFilters(start)) return;
  EmitRange(start, decodePos_);
  flushedPos_ = decodePos_;
}

void LzDecoder::EmitRange(uint32_t from, uint32_t to) {
  if (to < from) {
    EmitBytes(window_ + from, kWindowSize - from);
    from = 0;
  }
  if (to > from) EmitBytes(window_ + from, to - from);
}

void LzDecoder::EmitBytes(const uint8_t* data, uint32_t size) {
  if (producedSize_ >= expectedSize_) return;
  int64_t left = expectedSize_ - producedSize_;
  uint32_t n = left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left) : size;
  if (n > 0) io_->WriteUnpacked(data, n);
  producedSize_ += size;
}

void LzDecoder::WriteFilterOutput(const uint8_t* data, uint32_t size) {
  if (size > 0) io_->WriteUnpacked(data, size);
  producedSize_ += size;
}

}  // namespace kav
