// PPMd blocks of the LZ decoder: the block header, and one step of a block,
// which is a literal or an escape byte followed by a code.
#include "format/kav_format.h"
#include "unpack/lz_decoder.h"

namespace kav {

namespace {

constexpr int kCodeNewTables = format::kPpmCodeNewTables;
constexpr int kCodeEndOfEntry = format::kPpmCodeEndOfEntry;
constexpr int kCodeFilterRecord = format::kPpmCodeFilterRecord;
constexpr int kCodeMatch = format::kPpmCodeMatch;
constexpr int kCodeRun = format::kPpmCodeRun;

constexpr uint32_t kMatchMinLength = format::kPpmMatchMinLength;
constexpr uint32_t kMatchMinDistance = format::kPpmMatchMinDistance;
constexpr uint32_t kRunMinLength = format::kPpmRunMinLength;

// Literals decoded in one call at most.
constexpr uint32_t kLiteralRun = 256;

}  // namespace

bool LzDecoder::StartPpmBlock() {
  if (ppm_.Start(ppmInput_, ppmEscape_)) return true;
  // No model: memory for it was missing, or the header asked for none (a
  // continuation without one, order 1), which ends the entry as it is.
  return StopWith(ppm_.OutOfMemory() ? Stop::kOutOfMemory : Stop::kEndedEarly);
}

bool LzDecoder::DecodePpmStep() {
  // Literals are decoded here in a run rather than one per pass of the main
  // loop: the run stops where that loop would act before the next step
  // (input past its refill mark, window too full for the longest copy), so
  // the result is the same, without its per-byte bookkeeping. The run is
  // also kept short enough for a caller that counts steps (the fuzz target)
  // to stay in control.
  // The window check becomes a count: each literal takes one byte of room.
  // The main loop's flush normally leaves more than kMaxLzMatch (or an empty
  // window); a filter still waiting for its block can keep the room below
  // that, and then one literal goes before the next flush attempt, as
  // the per-literal check did.
  uint32_t left = kLiteralRun;
  const uint32_t room = (flushedPos_ - decodePos_) & kWindowMask;
  if (room != 0) {
    uint32_t spare = room > kMaxLzMatch ? room - kMaxLzMatch : 1;
    if (spare < left) left = spare;
  }
  uint8_t* const out = window_;
  uint32_t pos = decodePos_;
  for (;;) {
    int c = ppm_.DecodeByte();
    if (c < 0) {
      decodePos_ = pos;
      return StopWith(Stop::kDamaged);
    }
    if (static_cast<uint32_t>(c) == ppmEscape_) break;
    out[pos++ & kWindowMask] = static_cast<uint8_t>(c);
    if (--left == 0 || input_.bytePos > input_.refillMark) {
      decodePos_ = pos;
      return true;
    }
  }
  decodePos_ = pos;
  int code = ppm_.DecodeByte();
  switch (code) {
    case -1:
      return StopWith(Stop::kDamaged);
    case kCodeEndOfEntry:
      return StopWith(Stop::kEndMarker);
    case kCodeNewTables:
      return ReadTableSet();
    case kCodeFilterRecord:
      return ReadFilterFromPpm();
    case kCodeMatch: {
      uint32_t distance = 0;
      for (int i = 0; i < 3; ++i) {
        int b = ppm_.DecodeByte();
        if (b < 0) return StopWith(Stop::kDamaged);
        distance = (distance << 8) | static_cast<uint32_t>(b);
      }
      int b = ppm_.DecodeByte();
      if (b < 0) return StopWith(Stop::kDamaged);
      uint32_t length = static_cast<uint32_t>(b) + kMatchMinLength;
      // Up to 287 bytes: more than the main loop keeps free.
      MakeRoomFor(length);
      if (stop_ != Stop::kNone) return false;
      CopyMatch(length, distance + kMatchMinDistance);
      return true;
    }
    case kCodeRun: {
      int b = ppm_.DecodeByte();
      if (b < 0) return StopWith(Stop::kDamaged);
      uint32_t length = static_cast<uint32_t>(b) + kRunMinLength;
      MakeRoomFor(length);
      if (stop_ != Stop::kNone) return false;
      CopyMatch(length, 1);
      return true;
    }
    default:
      StoreLiteral(static_cast<uint8_t>(ppmEscape_));
      return true;
  }
}

}  // namespace kav
