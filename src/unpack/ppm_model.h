// PpmModel: the order-N context model of text blocks (prediction by partial
// matching with secondary escape estimation), decoding direction. The model
// lives in one PpmAllocator area with 32-bit offsets, so that it fills up and
// restarts exactly where the writer's model did; the writer in pack/ derives
// from this class and shares every update rule.
//
// Objects inside the model memory (byte offsets):
//   state (6 bytes):   0 symbol, 1 freq, 2 successor (u32)
//   context (12 bytes): 0 numStats (u16), 2 summFreq (u16) | the one state,
//                       4 stats (u32) | (the one state), 8 suffix (u32)
// A context with one symbol keeps that symbol's state inline at offset 2.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/ppm_allocator.h"
#include "unpack/ppm_range_decoder.h"

namespace kav {

namespace ppm {

constexpr uint32_t kMaxFreq = 124;
constexpr int kTotalBits = 14;
constexpr uint32_t kBinScale = 1u << kTotalBits;
constexpr uint8_t kEscExpand[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

struct SymbolTables {
  uint8_t seeRow[256];      // by unmasked symbols - 1
  uint8_t suffixSize[256];  // by the suffix's symbols - 1
};

constexpr SymbolTables MakeSymbolTables() {
  SymbolTables t{};
  t.seeRow[0] = 0;
  t.seeRow[1] = 1;
  t.seeRow[2] = 2;
  int value = 3, run = 1, left = 1;
  for (int d = 3; d < 256; ++d) {
    t.seeRow[d] = static_cast<uint8_t>(value);
    if (--left == 0) {
      ++value;
      left = ++run;
    }
  }
  t.suffixSize[0] = 0;
  t.suffixSize[1] = 2;
  for (int k = 2; k < 11; ++k) t.suffixSize[k] = 4;
  for (int k = 11; k < 256; ++k) t.suffixSize[k] = 6;
  return t;
}

constexpr SymbolTables kSym = MakeSymbolTables();
static_assert(kSym.seeRow[3] == 3 && kSym.seeRow[4] == 4 && kSym.seeRow[5] == 4);
// Each value v >= 3 runs v - 2 times, so 24 fills the last 22 entries.
static_assert(kSym.seeRow[233] == 23 && kSym.seeRow[234] == 24 && kSym.seeRow[255] == 24);

}  // namespace ppm

class PpmModel {
 public:
  static constexpr int kMaxOrder = 64;

  PpmModel() = default;
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  // Reads a block header from `input` and (re)starts the range decoder and,
  // when asked, the model. `escape` receives a new escape byte when the
  // header carries one. False when no model is ready: a continuation without
  // a model, order 1 (which also releases the memory), or no memory for the
  // model (OutOfMemory tells).
  bool Start(PpmByteSource& input, uint32_t& escape);
  bool OutOfMemory() const { return outOfMemory_; }
  // The next byte, or -1 for damaged data (the model then stays unusable
  // until a header restarts it).
  int DecodeByte();
  // Releases the model memory.
  void Stop();

  bool HasModel() const { return minCtx_ != 0; }
  // Caps the model memory a header may ask for (0: no cap, as the module
  // runs). Fuzz targets set it: up to 256 MB per model would make each input
  // take seconds, and the bounds checks do not depend on the size.
  static inline uint32_t memoryCapMegabytes = 0;
  int order() const { return maxOrder_; }
  uint32_t memoryBytes() const { return alloc_.size; }
  // Model restarts since the object was made (for tests and tools).
  uint32_t restartCount() const { return restarts_; }

 protected:
  struct See {
    uint16_t sum;
    uint8_t shift;
    uint8_t count;
  };

  // --- memory access ---------------------------------------------------
  uint16_t Ld16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, mem_ + at, 2);
    return v;
  }
  uint32_t Ld32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, mem_ + at, 4);
    return v;
  }
  void St16(uint32_t at, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(mem_ + at, &w, 2);
  }
  void St32(uint32_t at, uint32_t v) { std::memcpy(mem_ + at, &v, 4); }

  uint32_t NumStats(uint32_t ctx) const { return Ld16(ctx); }
  void SetNumStats(uint32_t ctx, uint32_t n) { St16(ctx, n); }
  uint32_t SummFreq(uint32_t ctx) const { return Ld16(ctx + 2); }
  void SetSummFreq(uint32_t ctx, uint32_t f) { St16(ctx + 2, f); }
  uint32_t Stats(uint32_t ctx) const { return Ld32(ctx + 4); }
  void SetStats(uint32_t ctx, uint32_t s) { St32(ctx + 4, s); }
  uint32_t Suffix(uint32_t ctx) const { return Ld32(ctx + 8); }
  void SetSuffix(uint32_t ctx, uint32_t s) { St32(ctx + 8, s); }
  static uint32_t OneState(uint32_t ctx) { return ctx + 2; }

  static constexpr uint32_t kStateSize = 6;
  uint8_t Symbol(uint32_t s) const { return mem_[s]; }
  uint8_t& Freq(uint32_t s) { return mem_[s + 1]; }
  uint8_t Freq(uint32_t s) const { return mem_[s + 1]; }
  uint32_t Successor(uint32_t s) const { return Ld32(s + 2); }
  void SetSuccessor(uint32_t s, uint32_t v) { St32(s + 2, v); }
  void SetState(uint32_t s, uint8_t symbol, uint8_t freq, uint32_t successor) {
    mem_[s] = symbol;
    mem_[s + 1] = freq;
    St32(s + 2, successor);
  }
  void SwapStates(uint32_t a, uint32_t b) {
    uint8_t t[kStateSize];
    std::memcpy(t, mem_ + a, kStateSize);
    std::memcpy(mem_ + a, mem_ + b, kStateSize);
    std::memcpy(mem_ + b, t, kStateSize);
  }

  // --- model ----------------------------------------------------------
  void StartModel(int order);
  void Restart();
  void ClearMasks();
  // After the symbol's state is known: follow or update the model.
  void FinishSymbol() {
    uint32_t next = Successor(found_);
    if (orderFall_ == 0 && next > alloc_.textPos) {
      minCtx_ = maxCtx_ = next;
    } else {
      UpdateModel();
      if (escCount_ == 0) ClearMasks();
    }
  }
  void UpdateModel();
  uint32_t CreateSuccessors(bool skip, uint32_t suffixState);
  void Rescale(uint32_t ctx);
  inline void Update1(uint32_t ctx, uint32_t state);
  void Update2(uint32_t ctx, uint32_t state);
  // The secondary escape estimator for a masked context with `unmasked`
  // symbols left; its estimate is taken from its sum.
  See* ChooseSee(uint32_t ctx, uint32_t unmasked, uint32_t* escFreq);
  static void UpdateSee(See* see) {
    if (see->shift < 7 && --see->count == 0) {
      see->sum = static_cast<uint16_t>(see->sum * 2);
      see->count = static_cast<uint8_t>(3 << see->shift++);
    }
  }
  // One-symbol context: the probability cell of its state (also takes the
  // previous symbol's high-bits flag), then the outcome.
  inline uint16_t& BinaryCell(uint32_t ctx);
  void BinaryHit(uint16_t& cell, uint32_t state) {
    found_ = state;
    if (Freq(state) < 128) ++Freq(state);
    cell = static_cast<uint16_t>(cell + 128 - ((cell + 32) >> 7));
    prevSuccess_ = 1;
    ++runLength_;
  }
  inline void BinaryMiss(uint16_t& cell, uint32_t state);
  // Multi-symbol context, first attempt: the front state was hit (`total` is
  // the frequency total before the update), or every symbol escaped.
  inline void FirstHit(uint32_t ctx, uint32_t state, uint32_t total);
  inline void FirstEscape(uint32_t ctx);
  static uint8_t HiFlag(uint8_t symbol) { return symbol >= 0x40 ? 8 : 0; }
  // A reference that may be used as a context (or state array).
  bool IsValidRef(uint32_t ref) const { return ref > alloc_.textPos && ref <= alloc_.end; }

  PpmAllocator alloc_;
  bool outOfMemory_ = false;  // of the last Start
  uint8_t* mem_ = nullptr;
  RangeDecoder rc_;

  uint32_t minCtx_ = 0, maxCtx_ = 0;
  uint32_t found_ = 0;
  int orderFall_ = 0;
  int runLength_ = 0, initRL_ = 0;
  int numMasked_ = 0;
  int initEsc_ = 0;
  int maxOrder_ = 0;
  uint8_t prevSuccess_ = 0;
  uint8_t escCount_ = 0;
  uint8_t hiBitsFlag_ = 0;
  uint8_t charMask_[256] = {};
  uint16_t binProb_[128][64] = {};
  See see_[25][16] = {};
  See seeDummy_ = {0, 7, 0};
  uint32_t restarts_ = 0;

 private:
  // Only DecodeByte calls these; inlined into it.
  [[gnu::always_inline]] inline bool DecodeFirst(uint32_t ctx);
  [[gnu::always_inline]] inline bool DecodeBinary(uint32_t ctx);
  bool DecodeMasked(uint32_t ctx);
  // The model is bound by memory latency: start loading the context that
  // will probably be next while this step finishes.
  void PrefetchSuccessor(uint32_t state) const { __builtin_prefetch(mem_ + Successor(state)); }
  int Fail() {
    minCtx_ = maxCtx_ = 0;
    return -1;
  }
};

// The coding rules both directions share, inline for the decoder's hot path.
inline uint16_t& PpmModel::BinaryCell(uint32_t ctx) {
  uint32_t s = OneState(ctx);
  hiBitsFlag_ = HiFlag(Symbol(found_));
  uint32_t col = prevSuccess_ + ppm::kSym.suffixSize[(NumStats(Suffix(ctx)) - 1) & 0xFF] + hiBitsFlag_ +
                 2 * HiFlag(Symbol(s)) + (runLength_ < 0 ? 32 : 0);
  // Frequencies of a one-symbol context stay within 1..128.
  return binProb_[(Freq(s) - 1) & 127][col];
}

inline void PpmModel::BinaryMiss(uint16_t& cell, uint32_t state) {
  cell = static_cast<uint16_t>(cell - ((cell + 32) >> 7));
  initEsc_ = ppm::kEscExpand[cell >> 10];
  numMasked_ = 1;
  charMask_[Symbol(state)] = escCount_;
  prevSuccess_ = 0;
  found_ = 0;
}

inline void PpmModel::FirstHit(uint32_t ctx, uint32_t state, uint32_t total) {
  uint32_t freq = Freq(state);
  prevSuccess_ = 2 * freq > total;
  runLength_ += prevSuccess_;
  freq += 4;
  Freq(state) = static_cast<uint8_t>(freq);
  SetSummFreq(ctx, SummFreq(ctx) + 4);
  found_ = state;
  if (freq > ppm::kMaxFreq) Rescale(ctx);
}

inline void PpmModel::FirstEscape(uint32_t ctx) {
  hiBitsFlag_ = HiFlag(Symbol(found_));
  uint32_t n = NumStats(ctx), s = Stats(ctx);
  for (uint32_t j = 0; j < n; ++j) charMask_[Symbol(s + j * kStateSize)] = escCount_;
  numMasked_ = static_cast<int>(n);
  found_ = 0;
}

inline void PpmModel::Update1(uint32_t ctx, uint32_t state) {
  Freq(state) = static_cast<uint8_t>(Freq(state) + 4);
  SetSummFreq(ctx, SummFreq(ctx) + 4);
  found_ = state;
  uint32_t prev = state - kStateSize;
  if (Freq(state) > Freq(prev)) {
    SwapStates(state, prev);
    found_ = prev;
    if (Freq(prev) > ppm::kMaxFreq) Rescale(ctx);
  }
}

}  // namespace kav
