// FilterQueue: the decoder's filter bookkeeping. Filter records name a
// program (known filters, by number) and a block of the window; each record
// schedules one run (a pending filter) that happens when the window is
// handed on and the block is complete.
#pragma once
#include <cstdint>

#include "unpack/filter_list.h"
#include "unpack/filter_machine.h"

namespace kav {

constexpr uint32_t kFilterWindowSize = 0x400000;  // the decoder's window
constexpr uint32_t kFilterWindowMask = kFilterWindowSize - 1;
constexpr uint32_t kMaxFilterCodeSize = 0x10000;  // exclusive
constexpr uint32_t kMaxFilterGlobalExtra = 0x10000;  // exclusive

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

class FilterQueue {
 public:
  FilterQueue() = default;
  FilterQueue(const FilterQueue&) = delete;
  FilterQueue& operator=(const FilterQueue&) = delete;
  ~FilterQueue();

  // Parses one record (its first byte and the bytes that follow it) and
  // schedules a pending filter. decodePos and flushedPos are the decoder's
  // window positions. False when the record is unusable.
  bool AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length, uint32_t decodePos,
                 uint32_t flushedPos);
  // Drops every known and pending filter.
  void ResetFilters();
  // Sets the produced size into the pending program and runs it.
  void RunFilter(FilterEntry& pending, uint64_t producedSize);
  // Runs the pending filters whose blocks lie between start and end of the
  // window, handing on everything before and between them through sink.
  // Returns false when a block is not complete yet; start then holds the
  // position up to which bytes were handed on.
  bool RunPendingFilters(const uint8_t* window, uint32_t& start, uint32_t end, FilterSink& sink);

  // Scratch space for the record readers (records are up to 64 KB).
  FilterList<uint8_t> recordBytes;

  FilterMachine machine;
  FilterList<FilterEntry*> knownFilters;
  FilterList<FilterEntry*> pendingFilters;  // null: an empty slot
  FilterList<uint32_t> lastBlockLengths;
  uint32_t lastFilterIndex = 0;

 private:
  uint32_t TakePendingSlot();
  FilterList<uint8_t> code_;
};

}  // namespace kav
