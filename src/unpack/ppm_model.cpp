/*
 * Decodes one byte per DecodeByte call, in three stages. It first tries the current context
 * minCtx_: DecodeFirst handles a context with many symbols and DecodeBinary one with a single
 * symbol. Each escape masks that context's symbols in charMask_ with the generation escCount_,
 * then moves to the suffix, where DecodeMasked codes over what is left. FinishSymbol then either
 * follows the found state's successor or runs UpdateModel, which builds successor contexts and
 * adds the symbol to every context that escaped. found_, minCtx_, maxCtx_ and orderFall_ carry
 * state from step to step, and an allocation failure during the update rebuilds the model through
 * Restart.
 */
#include "unpack/ppm_model.h"

namespace kav {

namespace {

using ppm::kBinScale;
using ppm::kMaxFreq;
using ppm::kTotalBits;

// Per-column seeds for the binary cells. Restart repeats them every 8 columns and divides each by
// the row plus 2, so rows for higher frequencies start nearer kBinScale.
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                     0x64A1, 0x5ABC, 0x6632, 0x6051};

// States waiting for a new context in CreateSuccessors: one per order.
constexpr int kMaxChain = PpmModel::kMaxOrder + 2;

}  // namespace

// --- header and lifecycle ---------------------------------------------------

bool PpmModel::Start(PpmByteSource& input, uint32_t& escape) {
  outOfMemory_ = false;
  // Header bytes come in a fixed order: flags, then the size byte when bit 0x20 asks for a new
  // model, then the escape byte when bit 0x40 is set. Only after them does the range decoder take
  // its bytes.
  uint8_t flags = input.NextByte();
  bool restart = (flags & 0x20) != 0;
  uint32_t megabytes = 0;
  // Size byte 0 gives 1 MB and 255 gives 256 MB. A continuation keeps the current model and fails
  // here only when no memory is held.
  if (restart)
    megabytes = input.NextByte() + 1u;
  else if (!alloc_.HasMemory())
    return false;
  // For a continuation megabytes stays 0, so the cap never applies there.
  if (memoryCapMegabytes != 0 && megabytes > memoryCapMegabytes) megabytes = memoryCapMegabytes;
  if (flags & 0x40) escape = input.NextByte();
  rc_.Start(&input);
  if (restart) {
    // Low five bits plus one give 1..32; above 16 each step counts three. Flags 0x10 give 17,
    // which becomes 19; 0x1F give 32, which becomes 64, kMaxOrder.
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      Stop();
      return false;
    }
    if (!alloc_.Obtain(megabytes)) {
      Stop();
      outOfMemory_ = true;
      return false;
    }
    StartModel(order);
  }
  // After a Fail the memory is still held but minCtx_ is 0, so a continuation reports no model
  // until a restart header.
  return HasModel();
}

void PpmModel::Stop() {
  alloc_.Release();
  mem_ = nullptr;
  minCtx_ = maxCtx_ = found_ = 0;
}

void PpmModel::StartModel(int order) {
  mem_ = alloc_.mem;
  // Masks are compared with escCount_, so starting at 1 makes the zeroed charMask_ mean nothing is
  // masked.
  escCount_ = 1;
  maxOrder_ = order;
  Restart();
}

void PpmModel::Restart() {
  ++restarts_;
  std::memset(charMask_, 0, sizeof(charMask_));
  alloc_.Init();
  // Order 6 gives -7 and orders of 12 or more give -13. While runLength_ stays negative,
  // BinaryCell adds 32 to its column.
  initRL_ = -(maxOrder_ < 12 ? maxOrder_ : 12) - 1;

  uint32_t root = alloc_.AllocContext();
  SetSuffix(root, 0);
  orderFall_ = maxOrder_;
  SetNumStats(root, 256);
  // 256 states of frequency 1, plus 1. The 128 units below hold 256 six-byte states, two per unit.
  SetSummFreq(root, 257);
  uint32_t stats = alloc_.AllocUnits(128);
  SetStats(root, stats);
  // Gives the first DecodeFirst and BinaryCell a previous-symbol state to read.
  found_ = stats;
  for (uint32_t c = 0; c < 256; ++c) SetState(stats + c * kStateSize, static_cast<uint8_t>(c), 1, 0);

  runLength_ = initRL_;
  prevSuccess_ = 0;
  for (int i = 0; i < 128; ++i)
    for (int k = 0; k < 8; ++k)
      for (int m = 0; m < 64; m += 8)
        binProb_[i][k + m] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  // Row 0 starts with sum 80, giving an estimate 80 >> 3 = 10; each row adds 5 to that estimate.
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 16; ++col) see_[row][col] = {static_cast<uint16_t>((5 * row + 10) << 3), 3, 4};
  minCtx_ = maxCtx_ = root;
}

void PpmModel::ClearMasks() {
  // Runs when escCount_ has become 0, either wrapped by Update2 or set by the restart path.
  // Zeroing the table keeps old marks from matching the reused generation.
  escCount_ = 1;
  std::memset(charMask_, 0, sizeof(charMask_));
}

// --- shared coding rules -----------------------------------------------------






void PpmModel::Update2(uint32_t ctx, uint32_t state) {
  Freq(state) = static_cast<uint8_t>(Freq(state) + 4);
  SetSummFreq(ctx, SummFreq(ctx) + 4);
  found_ = state;
  if (Freq(state) > kMaxFreq) Rescale(ctx);
  // A new generation: marks made so far no longer equal escCount_, so the next symbol starts
  // unmasked without clearing the table.
  ++escCount_;
  runLength_ = initRL_;
}

PpmModel::See* PpmModel::ChooseSee(uint32_t ctx, uint32_t unmasked, uint32_t* escFreq) {
  uint32_t n = NumStats(ctx);
  if (n == 256) {
    *escFreq = 1;
    return &seeDummy_;
  }
  // Column bits: 1 if fewer symbols are unmasked than the suffix has extra, 2 for a low total, 4
  // if more are masked than left, plus the high-bits flag 0 or 8. For n 5, unmasked 2, suffix 9,
  // sum 40, 3 masked and flag 8: 1+2+4+8 = 15.
  int diff = static_cast<int>(NumStats(Suffix(ctx))) - static_cast<int>(n);
  uint32_t col = (static_cast<int>(unmasked) < diff) + 2 * (SummFreq(ctx) < 11 * n) +
                 4 * (static_cast<uint32_t>(numMasked_) > unmasked) + hiBitsFlag_;
  See* see = &see_[ppm::kSym.seeRow[(unmasked - 1) & 0xFF]][col];
  uint32_t esc = see->sum >> see->shift;
  see->sum = static_cast<uint16_t>(see->sum - esc);
  *escFreq = esc + (esc == 0);
  return see;
}

// --- rescaling ---------------------------------------------------------------

void PpmModel::Rescale(uint32_t ctx) {
  uint32_t n = NumStats(ctx), st = Stats(ctx);
  // Moves the found state to the front so it stays first after halving.
  for (uint32_t p = found_; p != st; p -= kStateSize) SwapStates(p, p - kStateSize);
  Freq(st) = static_cast<uint8_t>(Freq(st) + 4);
  SetSummFreq(ctx, SummFreq(ctx) + 4);
  // Starts from the total minus the front frequency; subtracting each other old frequency leaves
  // the escape share.
  int esc = static_cast<int>(SummFreq(ctx)) - Freq(st);
  uint32_t adder = orderFall_ != 0;
  // adder rounds up unless orderFall_ is 0. With adder 1, 129 becomes 65; with adder 0 it becomes
  // 64.
  Freq(st) = static_cast<uint8_t>((Freq(st) + adder) >> 1);
  uint32_t summ = Freq(st);
  for (uint32_t k = 1; k < n; ++k) {
    uint32_t p = st + k * kStateSize;
    esc -= Freq(p);
    Freq(p) = static_cast<uint8_t>((Freq(p) + adder) >> 1);
    summ += Freq(p);
    if (Freq(p) > Freq(p - kStateSize)) {
      // Stable insertion towards the front.
      uint8_t moving[kStateSize];
      std::memcpy(moving, mem_ + p, kStateSize);
      uint32_t m = p;
      do {
        std::memcpy(mem_ + m, mem_ + m - kStateSize, kStateSize);
        m -= kStateSize;
      } while (m != st && moving[1] > Freq(m - kStateSize));
      std::memcpy(mem_ + m, moving, kStateSize);
    }
  }
  SetSummFreq(ctx, summ);

  uint32_t zeros = 0;
  while (zeros < n && Freq(st + (n - 1 - zeros) * kStateSize) == 0) ++zeros;
  if (zeros > 0) {
    esc += static_cast<int>(zeros);
    SetNumStats(ctx, n - zeros);
    if (n - zeros == 1) {
      uint8_t only[kStateSize];
      // Copied out first, because FreeUnits writes its free-list link into the block. Each halving
      // of esc takes half off the frequency: esc 6 halves it twice, 40 to 20 to 10.
      std::memcpy(only, mem_ + st, kStateSize);
      do {
        only[1] = static_cast<uint8_t>(only[1] - (only[1] >> 1));
        esc >>= 1;
      } while (esc > 1);
      alloc_.FreeUnits(st, (n + 1) >> 1);
      std::memcpy(mem_ + OneState(ctx), only, kStateSize);
      found_ = OneState(ctx);
      return;
    }
  }
  esc -= esc >> 1;
  SetSummFreq(ctx, SummFreq(ctx) + static_cast<uint32_t>(esc));
  // Two states per unit, so ceil(n/2): 7 states use 4 units, and 5 states use 3.
  uint32_t oldUnits = (n + 1) >> 1, newUnits = (NumStats(ctx) + 1) >> 1;
  if (oldUnits != newUnits) SetStats(ctx, alloc_.ShrinkUnits(st, oldUnits, newUnits));
  found_ = Stats(ctx);
}

// --- successors and the model update -----------------------------------------

uint32_t PpmModel::CreateSuccessors(bool skip, uint32_t suffixState) {
  uint32_t ctx = minCtx_;
  uint32_t up = Successor(found_);
  uint8_t sym = Symbol(found_);
  uint32_t chain[kMaxChain];
  int depth = 0;
  uint32_t s = 0;
  bool walk = true;

  // Unless skip is set, found_ itself needs a new context. At the root nothing lies below, so
  // there is no walk.
  if (!skip) {
    chain[depth++] = found_;
    if (Suffix(ctx) == 0) walk = false;
  }
  if (walk) {
    // The state UpdateModel already found one order lower saves the first search.
    bool first = suffixState != 0;
    for (;;) {
      if (first) {
        s = suffixState;
        ctx = Suffix(ctx);
        first = false;
      } else {
        ctx = Suffix(ctx);
        if (NumStats(ctx) != 1) {
          s = Stats(ctx);
          for (uint32_t left = NumStats(ctx); Symbol(s) != sym && --left; s += kStateSize) {
          }
        } else {
          s = OneState(ctx);
        }
      }
      // The first state whose successor differs from up already owns a context; that context
      // becomes the base for the new ones.
      if (Successor(s) != up) {
        ctx = Successor(s);
        break;
      }
      // States past kMaxChain are not recorded.
      if (depth < kMaxChain) chain[depth++] = s;
      if (Suffix(ctx) == 0) break;
    }
  }
  if (depth == 0) return ctx;

  // up is a text offset. Its byte is the symbol that followed, and up + 1 becomes the new states'
  // text successor.
  uint8_t upSym = mem_[up];
  uint32_t upSucc = up + 1;
  uint32_t newFreq;
  if (NumStats(ctx) != 1) {
    uint32_t q = Stats(ctx);
    for (uint32_t left = NumStats(ctx); Symbol(q) != upSym && --left; q += kStateSize) {
    }
    // For freq 15 (cf 14), sum 30 and n 6: s0 = 10 and 28 > 10, so the new frequency is 1 +
    // (28+30-1)/20 = 3.
    uint32_t cf = Freq(q) - 1u;
    uint32_t s0 = SummFreq(ctx) - NumStats(ctx) - cf;
    if (2 * cf <= s0)
      newFreq = 1 + (5 * cf > s0);
    else
      newFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
  } else {
    newFreq = Freq(OneState(ctx));
  }
  // The chain runs from longest to shortest context. Popping builds the shortest first, so each
  // child's suffix is the one built before it.
  while (depth > 0) {
    uint32_t state = chain[--depth];
    uint32_t child = alloc_.AllocContext();
    // A 0 makes every caller restart the model.
    if (!child) return 0;
    SetNumStats(child, 1);
    SetState(OneState(child), upSym, static_cast<uint8_t>(newFreq), upSucc);
    SetSuffix(child, ctx);
    SetSuccessor(state, child);
    ctx = child;
  }
  return ctx;
}

void PpmModel::UpdateModel() {
  uint8_t fsSymbol = Symbol(found_);
  uint32_t fsFreq = Freq(found_);
  uint32_t fsSuccessor = Successor(found_);
  uint32_t p = 0;

  // A) the same symbol one order lower.
  if (fsFreq < kMaxFreq / 4 && Suffix(minCtx_) != 0) {
    uint32_t c = Suffix(minCtx_);
    if (NumStats(c) != 1) {
      p = Stats(c);
      if (Symbol(p) != fsSymbol) {
        for (uint32_t left = NumStats(c); Symbol(p) != fsSymbol && --left;) p += kStateSize;
        if (Freq(p) >= Freq(p - kStateSize)) {
          SwapStates(p, p - kStateSize);
          p -= kStateSize;
        }
      }
      if (Freq(p) < kMaxFreq - 9) {
        Freq(p) = static_cast<uint8_t>(Freq(p) + 2);
        SetSummFreq(c, SummFreq(c) + 2);
      }
    } else {
      p = OneState(c);
      if (Freq(p) < 32) ++Freq(p);
    }
  }

  // B) successors, and the symbol into the text area.
  if (orderFall_ == 0) {
    // At full order the found state's successor is set from the result, and both contexts move
    // there.
    uint32_t r = CreateSuccessors(true, p);
    SetSuccessor(found_, r);
    if (!r) goto restart;
    minCtx_ = maxCtx_ = r;
    return;
  }
  {
    // succ, the byte just after, is a text reference. Reaching unitsStart means the text area is
    // full.
    mem_[alloc_.textPos++] = fsSymbol;
    uint32_t succ = alloc_.textPos;
    if (alloc_.textPos >= alloc_.unitsStart) goto restart;
    if (fsSuccessor) {
      // Offsets at or below textPos point into the text, not at a context, so real contexts are
      // built first.
      if (fsSuccessor <= alloc_.textPos) {
        fsSuccessor = CreateSuccessors(false, p);
        if (!fsSuccessor) goto restart;
      }
      if (--orderFall_ == 0) {
        succ = fsSuccessor;
        // The text byte just written is given back, and the next one overwrites it.
        if (maxCtx_ != minCtx_) --alloc_.textPos;
      }
    } else {
      SetSuccessor(found_, succ);
      fsSuccessor = minCtx_;
    }

    // C) add the symbol to every context that escaped.
    uint32_t ns = NumStats(minCtx_);
    uint32_t s0 = SummFreq(minCtx_) - ns - (fsFreq - 1);
    for (uint32_t c = maxCtx_; c != minCtx_; c = Suffix(c)) {
      uint32_t n1 = NumStats(c);
      if (n1 != 1) {
        // An even count means every unit is full: 4 states in 2 units grow to 3 units.
        if ((n1 & 1) == 0) {
          uint32_t grown = alloc_.ExpandUnits(Stats(c), n1 >> 1);
          if (!grown) goto restart;
          SetStats(c, grown);
        }
        uint32_t sf = SummFreq(c);
        SetSummFreq(c, sf + (2 * n1 < ns) + 2 * ((4 * n1 <= ns) & (sf <= 8 * n1)));
      } else {
        uint32_t a = alloc_.AllocUnits(1);
        if (!a) goto restart;
        std::memcpy(mem_ + a, mem_ + OneState(c), kStateSize);
        SetStats(c, a);
        // A one-state context becomes a one-unit array. Its frequency doubles below 30; otherwise
        // it becomes 120.
        if (Freq(a) < kMaxFreq / 4 - 1)
          Freq(a) = static_cast<uint8_t>(Freq(a) * 2);
        else
          Freq(a) = kMaxFreq - 4;
        SetSummFreq(c, Freq(a) + initEsc_ + (ns > 3));
      }
      // fsFreq 10, sum 20 and s0 30 give cf 520 and sf 50. That is at least 6·50 and 9·50 but
      // below 12·50, so the new state gets 5.
      uint32_t cf = 2 * fsFreq * (SummFreq(c) + 6);
      uint32_t sf = s0 + SummFreq(c);
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        SetSummFreq(c, SummFreq(c) + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        SetSummFreq(c, SummFreq(c) + cf);
      }
      SetState(Stats(c) + n1 * kStateSize, fsSymbol, static_cast<uint8_t>(cf), succ);
      SetNumStats(c, n1 + 1);
    }
    maxCtx_ = minCtx_ = fsSuccessor;
    return;
  }

restart:
  Restart();
  // Forces FinishSymbol to call ClearMasks, which restarts generations at 1.
  escCount_ = 0;
}

// --- decoding ------------------------------------------------------------------

inline bool PpmModel::DecodeFirst(uint32_t ctx) {
  uint32_t n = NumStats(ctx), st = Stats(ctx), total = SummFreq(ctx);
  // Guards against damaged data. A zero total would leave nothing to divide by.
  if (!IsValidRef(st) || total == 0) return false;
  // The front symbol is the likely one: start loading its context now, while
  // the range is divided.
  PrefetchSuccessor(st);
  rc_.Narrow(total);
  if (!rc_.Below(total)) return false;
  uint32_t acc = Freq(st);
  // Most symbols are the front one: decided without dividing.
  if (rc_.Below(acc)) {
    rc_.Consume(0, acc);
    FirstHit(ctx, st, total);
    return true;
  }
  // A count past the first symbol needs the previous symbol's state: an
  // escape takes its high-bits flag.
  if (!found_) return false;
  prevSuccess_ = 0;
  uint32_t count = rc_.NarrowedCount();
  uint32_t s = st;
  for (uint32_t j = 1; j < n; ++j) {
    s += kStateSize;
    acc += Freq(s);
    if (acc > count) {
      PrefetchSuccessor(s);
      rc_.Consume(acc - Freq(s), acc);
      Update1(ctx, s);
      return true;
    }
  }
  // The escape takes the range from the last cumulative frequency up to total.
  rc_.Consume(acc, total);
  FirstEscape(ctx);
  return true;
}

inline bool PpmModel::DecodeBinary(uint32_t ctx) {
  if (!found_) return false;
  uint32_t s = OneState(ctx);
  // Usually the symbol is taken: its context then loads while the cell is
  // looked up (that needs the suffix context, often a second miss).
  PrefetchSuccessor(s);
  uint16_t& cell = BinaryCell(ctx);
  rc_.NarrowShift(kTotalBits);
  if (!rc_.Below(kBinScale)) return false;
  // The cells stay below 16384, so range * p cannot wrap.
  uint32_t p = cell;
  if (rc_.Below(p)) {
    rc_.Consume(0, p);
    BinaryHit(cell, s);
  } else {
    // A miss masks the one symbol; DecodeByte then goes on in the suffix.
    rc_.Consume(p, kBinScale);
    BinaryMiss(cell, s);
  }
  return true;
}

bool PpmModel::DecodeMasked(uint32_t ctx) {
  uint32_t n = NumStats(ctx), st = Stats(ctx);
  if (!IsValidRef(st)) return false;
  uint32_t unmasked = n - static_cast<uint32_t>(numMasked_);
  uint32_t esc;
  See* see = ChooseSee(ctx, unmasked, &esc);

  // A context holds each byte value at most once.
  if (n > 256) return false;
  // Without branches: whether a symbol is masked is close to random, and
  // the root alone has 256 states to sift. Two states a step, as the loop's
  // own work is a good part of the whole.
  const uint8_t* const mask = charMask_;
  const uint8_t generation = escCount_;
  const uint8_t* const first = mem_ + st;
  const uint8_t* const stop = first + n * kStateSize;
  auto unmaskedFreq = [&](const uint8_t* state) {
    // Ands the frequency with all ones when the symbol is unmasked in this generation, and with
    // zero when it is masked.
    return state[1] & (0u - static_cast<uint32_t>(mask[state[0]] != generation));
  };
  uint32_t sumU = 0, sumB = 0;
  const uint8_t* p = first;
  for (uint32_t pairs = n >> 1; pairs != 0; --pairs, p += 2 * kStateSize) {
    sumU += unmaskedFreq(p);
    sumB += unmaskedFreq(p + kStateSize);
  }
  if (n & 1) sumU += unmaskedFreq(p);
  sumU += sumB;
  uint32_t total = esc + sumU;
  uint32_t count = rc_.Count(total);
  // A count at or past the total cannot come from valid data.
  if (count >= total) return false;
  if (count < sumU) {
    // States are kept roughly by falling frequency, so the walk is short.
    uint32_t acc = 0, freq;
    for (p = first;; p += kStateSize) {
      freq = unmaskedFreq(p);
      acc += freq;
      if (acc > count) break;
    }
    rc_.Consume(acc - freq, acc);
    UpdateSee(see);
    Update2(ctx, static_cast<uint32_t>(p - mem_));
  } else {
    rc_.Consume(sumU, total);
    // Masking the masked ones again changes nothing.
    for (p = first; p != stop; p += kStateSize) charMask_[p[0]] = generation;
    see->sum = static_cast<uint16_t>(see->sum + total);
    // DecodeByte then skips any suffix whose symbol count equals this number.
    numMasked_ = static_cast<int>(n);
  }
  return true;
}

int PpmModel::DecodeByte() {
  if (!IsValidRef(minCtx_)) return Fail();
  bool ok = NumStats(minCtx_) != 1 ? DecodeFirst(minCtx_) : DecodeBinary(minCtx_);
  if (!ok) return Fail();
  while (!found_) {
    rc_.Normalize();
    do {
      ++orderFall_;
      minCtx_ = Suffix(minCtx_);
      if (!IsValidRef(minCtx_)) return Fail();
    } while (NumStats(minCtx_) == static_cast<uint32_t>(numMasked_));
    if (!DecodeMasked(minCtx_)) return Fail();
  }
  // Read before FinishSymbol, whose restart path rebuilds the memory under found_.
  uint8_t symbol = Symbol(found_);
  FinishSymbol();
  // The next context was requested when the symbol became likely; what the
  // next step reads after it (the states, or the suffix of a one-symbol
  // context) can be requested as soon as it is here.
  uint32_t next = minCtx_;
  if (IsValidRef(next)) __builtin_prefetch(mem_ + (NumStats(next) != 1 ? Stats(next) : Suffix(next)));
  rc_.Normalize();
  return symbol;
}

}  // namespace kav
