/*
 * Drives the shared PPM context model in the writing direction and writes whole text blocks.
 * EncodeSymbol codes a byte in the current context and, on each escape, walks to shorter suffix
 * contexts with already-seen symbols masked, passing every interval to the range encoder.
 * PpmBlockWriter starts or restarts the model, writes a flags byte with optional memory and escape
 * bytes, then codes the data as literals, run codes, match codes and filter records. A block ends
 * with the escape byte and an end code. The model and escape byte persist between blocks, so
 * BeginEntry has to come before the first block of a non-solid entry.
 */
#include "ppm_encoder.h"

#include "format/kav_format.h"

#include <algorithm>
#include <cstdlib>

namespace kavpack {

namespace {

constexpr int kTotalBits = 14;
// A binary context's cell is the hit probability out of 2^14 = 16384.
constexpr uint32_t kBinScale = 1u << kTotalBits;

using namespace kav::format;
constexpr uint8_t kCodeNewTables = kPpmCodeNewTables;
constexpr uint8_t kCodeLiteralEscape = kPpmCodeLiteralEscape;
constexpr uint8_t kCodeEndOfEntry = kPpmCodeEndOfEntry;
constexpr uint8_t kCodeFilterRecord = kPpmCodeFilterRecord;
constexpr uint8_t kCodeMatch = kPpmCodeMatch;
constexpr uint8_t kCodeRun = kPpmCodeRun;

// The constructor lets minRun and minMatch reach max + 1. Since a run never exceeds kRunMax, a
// minRun of kRunMax + 1 never passes the length test and turns run codes off.
constexpr uint32_t kRunMin = kPpmRunMinLength, kRunMax = kPpmRunMaxLength;
constexpr uint32_t kMatchMin = kPpmMatchMinLength, kMatchMax = kPpmMatchMaxLength;
constexpr size_t kMatchMinDistance = PpmMatchFinder::kMinDistance;
static_assert(PpmMatchFinder::kMinDistance >= kPpmMatchMinDistance);


}  // namespace

// --- the model, writing direction ---------------------------------------------

bool PpmSymbolEncoder::StartModel(int order, int megabytes) {
  if (!alloc_.Obtain(static_cast<uint32_t>(megabytes))) return false;
  kav::PpmModel::StartModel(order);
  return true;
}

// Cumulative frequencies in state order. The first state takes [0, Freq), later states start at
// the running sum, and an escape takes the rest [acc, total) of SummFreq.
void PpmSymbolEncoder::EncodeFirst(uint32_t ctx, uint8_t c) {
  uint32_t n = NumStats(ctx), st = Stats(ctx), total = SummFreq(ctx);
  if (Symbol(st) == c) {
    rc_.Encode(0, Freq(st), total);
    FirstHit(ctx, st, total);
    return;
  }
  prevSuccess_ = 0;
  uint32_t acc = Freq(st);
  uint32_t s = st;
  for (uint32_t j = 1; j < n; ++j) {
    s += kStateSize;
    if (Symbol(s) == c) {
      rc_.Encode(acc, acc + Freq(s), total);
      Update1(ctx, s);
      return;
    }
    acc += Freq(s);
  }
  rc_.Encode(acc, total, total);
  FirstEscape(ctx);
}

// A hit codes [0, p) out of 2^14 and a miss codes [p, 2^14).
void PpmSymbolEncoder::EncodeBinary(uint32_t ctx, uint8_t c) {
  uint16_t& cell = BinaryCell(ctx);
  uint32_t s = OneState(ctx);
  uint32_t p = cell;
  if (Symbol(s) == c) {
    rc_.EncodeShift(0, p, kTotalBits);
    BinaryHit(cell, s);
  } else {
    rc_.EncodeShift(p, kBinScale, kTotalBits);
    BinaryMiss(cell, s);
  }
}

void PpmSymbolEncoder::EncodeMasked(uint32_t ctx, uint8_t c) {
  uint32_t n = NumStats(ctx), st = Stats(ctx);
  uint32_t unmasked = n - static_cast<uint32_t>(numMasked_);
  uint32_t esc;
  // The escape frequency comes from the SEE cell chosen for this context and its count of unmasked
  // symbols.
  See* see = ChooseSee(ctx, unmasked, &esc);
  uint32_t sumU = 0, lo = 0, hit = 0;
  for (uint32_t j = 0, s = st; j < n; ++j, s += kStateSize) {
    // Symbols already excluded by a longer context carry the current escCount_ mark and take no
    // share. For example, unmasked frequencies 3 and 5 with esc 2 give total 10, and a hit on the
    // second codes [3, 8).
    if (charMask_[Symbol(s)] == escCount_) continue;
    if (Symbol(s) == c) {
      hit = s;
      lo = sumU;
    }
    sumU += Freq(s);
  }
  uint32_t total = esc + sumU;
  if (hit) {
    rc_.Encode(lo, lo + Freq(hit), total);
    UpdateSee(see);
    Update2(ctx, hit);
    return;
  }
  rc_.Encode(sumU, total, total);
  // After an escape every symbol here is masked, and numMasked_ = n makes the suffix walk skip
  // contexts that hold no new symbol.
  for (uint32_t j = 0, s = st; j < n; ++j, s += kStateSize) charMask_[Symbol(s)] = escCount_;
  see->sum = static_cast<uint16_t>(see->sum + total);
  numMasked_ = static_cast<int>(n);
}

void PpmSymbolEncoder::EncodeSymbol(uint8_t c) {
  if (NumStats(minCtx_) != 1)
    EncodeFirst(minCtx_, c);
  else
    EncodeBinary(minCtx_, c);
  // Each escape step normalizes the coder before the next interval narrows the range further.
  while (!found_) {
    rc_.Normalize();
    do {
      ++orderFall_;
      minCtx_ = Suffix(minCtx_);
      // The root holds every byte value, so the walk always ends in time.
      if (minCtx_ == 0) std::abort();
    } while (NumStats(minCtx_) == static_cast<uint32_t>(numMasked_));
    EncodeMasked(minCtx_, c);
  }
  FinishSymbol();
  rc_.Normalize();
}

// --- block header fields ------------------------------------------------------

int PpmRepresentableOrder(int order) {
  if (order < 2) return 2;
  if (order > 64) return 64;
  if (order <= 16) return order;
  // Orders above 16 round down to 16 + 3k, so 20 becomes 19 and 64 stays 64.
  return 16 + (order - 16) / 3 * 3;
}

uint8_t PpmOrderCode(int order) {
  order = PpmRepresentableOrder(order);
  if (order <= 16) return static_cast<uint8_t>(order - 1);
  // 19 codes as 16 and 64 as 31, which keeps the code below the 0x20 flag bit.
  return static_cast<uint8_t>(15 + (order - 16) / 3);
}

// --- whole blocks ---------------------------------------------------------------

PpmBlockWriter::PpmBlockWriter(const PpmWriterOptions& options) : options_(options) {
  options_.order = PpmRepresentableOrder(options_.order);
  options_.megabytes = std::clamp(options_.megabytes, 1, 256);
  // The lower bounds keep run - kRunMin and length - kMatchMin from going negative when they are
  // coded as one byte.
  options_.minRun = std::clamp<uint32_t>(options_.minRun, kRunMin, kRunMax + 1);
  options_.minMatch = std::clamp<uint32_t>(options_.minMatch, kMatchMin, kMatchMax + 1);
}

void PpmBlockWriter::BeginEntry(bool continueSolid) {
  if (continueSolid) return;
  escape_ = 2;
  restartNext_ = true;
}

uint8_t PpmBlockWriter::ChooseEscape(const uint8_t* data, size_t size) const {
  size_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  // Every occurrence of the escape byte costs a second symbol: take the
  // rarest byte, keeping the current one on a tie (no header byte then).
  uint8_t best = escape_;
  for (int c = 0; c < 256; ++c)
    if (counts[c] < counts[best]) best = static_cast<uint8_t>(c);
  return best;
}

bool PpmBlockWriter::WriteBlock(const uint8_t* data, size_t size, size_t history, BlockEnd end,
                                std::vector<uint8_t>& out, const std::vector<FilterRecord>& records) {
  // A block restarts the model when BeginEntry or ForceRestart asked for it, or when no model
  // exists yet.
  bool restart = restartNext_ || !model_.HasModel();
  if (restart) {
    if (!model_.StartModel(options_.order, options_.megabytes)) return false;
    restartNext_ = false;
  }
  uint8_t escape = ChooseEscape(data, size);
  // Bit 0x80 is always set; 0x20 marks a restart followed by a memory byte, and 0x40 a new escape
  // byte.
  uint8_t flags = static_cast<uint8_t>(0x80 | PpmOrderCode(model_.order()));
  if (restart) flags |= 0x20;
  if (escape != escape_) flags |= 0x40;
  out.push_back(flags);
  // 1..256 MB is stored as 0..255.
  if (restart) out.push_back(static_cast<uint8_t>(options_.megabytes - 1));
  if (escape != escape_) out.push_back(escape);
  escape_ = escape;

  ++counts_.blocks;
  model_.BeginRange(&out);
  EncodeData(data, size, history, records);
  // The escape byte followed by an end code tells the reader where the block's data stops.
  model_.EncodeSymbol(escape_);
  model_.EncodeSymbol(end == BlockEnd::kEndOfEntry ? kCodeEndOfEntry : kCodeNewTables);
  model_.EndRange();
  return true;
}

void PpmBlockWriter::EncodeRecord(const FilterRecord& record) {
  // The layout of a record in the LZ bit stream, in whole bytes.
  std::vector<uint8_t> coded = FrameFilterRecord(record);
  model_.EncodeSymbol(escape_);
  model_.EncodeSymbol(kCodeFilterRecord);
  for (uint8_t b : coded) model_.EncodeSymbol(b);
  ++counts_.records;
}

void PpmBlockWriter::EncodeMatch(size_t distance, size_t length) {
  // The distance less 2 goes out big-endian in 3 bytes; kMaxDistance (0x3FF000) fits.
  uint32_t d = static_cast<uint32_t>(distance - kMatchMinDistance);
  model_.EncodeSymbol(escape_);
  model_.EncodeSymbol(kCodeMatch);
  model_.EncodeSymbol(static_cast<uint8_t>(d >> 16));
  model_.EncodeSymbol(static_cast<uint8_t>(d >> 8));
  model_.EncodeSymbol(static_cast<uint8_t>(d));
  model_.EncodeSymbol(static_cast<uint8_t>(length - kMatchMin));
  ++counts_.matches;
}

void PpmBlockWriter::EncodeData(const uint8_t* data, size_t size, size_t history,
                                const std::vector<FilterRecord>& records) {
  std::vector<const FilterRecord*> order;
  for (const FilterRecord& r : records) order.push_back(&r);
  // A stable sort keeps records that share a position in the caller's order.
  std::stable_sort(order.begin(), order.end(),
                   [](const FilterRecord* a, const FilterRecord* b) { return a->position < b->position; });
  size_t nextRecord = 0;
  // base addresses the whole window, so pos runs from history to history + size.
  const uint8_t* base = data - history;
  size_t total = history + size;
  finder_.Reset(base, total, options_.minMatch);
  // Only history within kMaxDistance of the data can be matched, so older bytes are not hashed.
  size_t firstHashed = history > PpmMatchFinder::kMaxDistance ? history - PpmMatchFinder::kMaxDistance : 0;
  finder_.InsertRange(firstHashed, history);

  constexpr size_t kAhead = PpmMatchFinder::kAhead;
  size_t pos = history;
  size_t told = pos;  // progress reported up to here
  for (size_t k = 0; k < kAhead; ++k) finder_.Prefetch(pos + k);
  while (pos < total) {
    if (progress_ && pos - told >= (size_t{1} << 20)) {
      progress_(pos - told);
      told = pos;
    }
    finder_.Prefetch(pos + kAhead);
    // Records are coded before the byte at their data offset.
    while (nextRecord < order.size() && order[nextRecord]->position <= pos - history)
      EncodeRecord(*order[nextRecord++]);
    // Runs and matches end at the next record.
    size_t left = total - pos;
    // No run or match crosses the next record's position.
    if (nextRecord < order.size()) left = std::min(left, order[nextRecord]->position + history - pos);
    // A run of the previous byte.
    if (pos > 0 && left >= options_.minRun && base[pos] == base[pos - 1]) {
      size_t run = 0;
      while (run < kRunMax && run < left && base[pos + run] == base[pos - 1]) ++run;
      if (run >= options_.minRun) {
        model_.EncodeSymbol(escape_);
        model_.EncodeSymbol(kCodeRun);
        model_.EncodeSymbol(static_cast<uint8_t>(run - kRunMin));
        ++counts_.runs;
        // Hashing the run's positions lets later matches point into it.
        finder_.InsertRange(pos, pos + run);
        pos += run;
        continue;
      }
    }
    // A repeat of earlier text.
    size_t len = 0, distance = 0;
    // Longest must see the table before pos is inserted, or pos would match itself.
    if (left >= options_.minMatch) len = finder_.Longest(pos, std::min<size_t>(left, kMatchMax), &distance);
    finder_.Insert(pos);
    // A repeat one byte later that is longer by more than a byte is worth a
    // literal first (on a tar of headers: about 0.1% smaller).
    if (len > 0 && len < kMatchMax && left - 1 > len + 1) {
      size_t later = 0;
      if (finder_.Longest(pos + 1, std::min<size_t>(left - 1, kMatchMax), &later) > len + 1) len = 0;
    }
    if (len > 0) {
      // pos was inserted above, so only the rest of the match is added.
      finder_.InsertRange(pos + 1, pos + len);
      EncodeMatch(distance, len);
      pos += len;
      continue;
    }
    uint8_t c = base[pos];
    model_.EncodeSymbol(c);
    // A literal equal to the escape byte needs a second symbol to tell it from a code.
    if (c == escape_) {
      model_.EncodeSymbol(kCodeLiteralEscape);
      ++counts_.escapedLiterals;
    }
    ++pos;
  }
  while (nextRecord < order.size()) EncodeRecord(*order[nextRecord++]);
  if (progress_ && total > told) progress_(total - told);
}

}  // namespace kavpack
