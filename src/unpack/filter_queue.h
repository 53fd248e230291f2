// FilterQueue: the decoder's filter bookkeeping. Filter records name a
// program (known filters, by number) and a block of the window; each record
// schedules one run (a pending filter) that happens when the window is
// handed on and the block is complete.
#pragma once
#include <cstdint>

#include "platform/grow_array.h"
#include "unpack/filter_machine.h"

namespace kav {

constexpr uint32_t kFilterWindowSize = 0x400000;  // the decoder's window
constexpr uint32_t kFilterWindowMask = kFilterWindowSize - 1;
constexpr uint32_t kMaxFilterCodeSize = 0x10000;  // exclusive
constexpr uint32_t kMaxFilterGlobalExtra = 0x10000;  // exclusive
// Filters known in one stream, the code they were loaded from, and runs
// pending at once. Writers use a few short programs and a handful of blocks
// per window; records beyond these make the stream damaged, so that a hostile
// one cannot grow the lists (a program of 64 KB of code loads into some MB of
// instructions) or the time spent finding a free slot without bound.
constexpr uint32_t kMaxKnownFilters = 8192;
constexpr uint32_t kMaxKnownCodeBytes = 0x100000;
constexpr uint32_t kMaxPendingFilters = 8192;

// Flags of a record's first byte.
constexpr uint8_t kRecordHasNumber = 0x80;
constexpr uint8_t kRecordOffset258 = 0x40;
constexpr uint8_t kRecordHasLength = 0x20;
constexpr uint8_t kRecordHasRegisters = 0x10;
constexpr uint8_t kRecordHasGlobalData = 0x08;

struct FilterEntry {
  uint32_t blockStart = 0;
  uint32_t blockLength = 0;
  uint32_t useCount = 0;
  uint8_t waitsForWrap = 0;
  FilterProgram program;
};

// What running the pending filters needs from the decoder.
class FilterSink {
 public:
  // Hands on window bytes from `from` up to `to` unchanged (may wrap).
  virtual void EmitRange(uint32_t from, uint32_t to) = 0;
  // Writes a filter's output in full and counts it as produced.
  virtual void WriteFiltered(const uint8_t* data, uint32_t size) = 0;
  // Bytes of the entry handed on so far.
  virtual uint64_t ProducedSize() const = 0;

 protected:
  ~FilterSink() = default;
};

// How a record was taken.
enum class FilterAdd { kAdded, kUnusable, kOutOfMemory };

// How a run of the pending filters went.
enum class FilterRun {
  kDone,         // everything up to the end was handed on
  kWaiting,      // a block is not complete yet; start tells how far it went
  kOutOfMemory,  // a program's data found no memory; the entry cannot go on
};

class FilterQueue {
 public:
  FilterQueue() = default;
  FilterQueue(const FilterQueue&) = delete;
  FilterQueue& operator=(const FilterQueue&) = delete;
  ~FilterQueue();

  // Room for a record's `length` bytes, kept until the next call; null when
  // there is no memory for it.
  uint8_t* RecordBuffer(uint32_t length);
  // Parses one record (its first byte and the bytes that follow it) and
  // schedules a pending filter. decodePos and flushedPos are the decoder's
  // window positions.
  FilterAdd AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length, uint32_t decodePos,
                      uint32_t flushedPos);
  // Drops every known and pending filter.
  void ResetFilters();
  // Drops every filter and frees all memory but the machine's.
  void Release();
  bool HasPending() const { return pendingFilters_.Size() != 0; }
  // Runs the pending filters whose blocks lie between start and end of the
  // window, handing on everything before and between them through sink.
  // start ends where the bytes handed on end.
  FilterRun RunPendingFilters(const uint8_t* window, uint32_t& start, uint32_t end, FilterSink& sink);

  // The step budget of one entry (see kFilterEntrySteps).
  void StartEntryBudget() { machine_.StartEntryBudget(); }
  bool BudgetSpent() const { return machine_.budgetSpent; }
  // The machine's limits, for fuzzing (which lowers them).
  FilterMachine& Machine() { return machine_; }

  // What tests look at.
  uint32_t KnownCount() const { return knownFilters_.Size(); }
  uint32_t PendingSlots() const { return pendingFilters_.Size(); }
  const FilterEntry* PendingAt(uint32_t slot) const { return pendingFilters_[slot]; }

 private:
  // Sets the produced size into the pending program and runs it; false when
  // its global data found no memory.
  bool RunFilter(FilterEntry& pending, uint64_t producedSize);
  // Index of a free pending slot (UINT32_MAX: no memory for one;
  // kMaxPendingFilters or more: the list is full).
  uint32_t TakePendingSlot();

  FilterMachine machine_;
  GrowArray<FilterEntry*> knownFilters_;
  GrowArray<FilterEntry*> pendingFilters_;  // null: an empty slot
  GrowArray<uint32_t> lastBlockLengths_;
  uint32_t lastFilterIndex_ = 0;
  uint32_t knownCodeBytes_ = 0;  // code loaded since the list was last dropped
  // Scratch space for the record readers (records are up to 64 KB).
  GrowArray<uint8_t> recordBytes_;
  GrowArray<uint8_t> code_;
};

}  // namespace kav
