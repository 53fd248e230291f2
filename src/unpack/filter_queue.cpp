/*
 * Turns filter records into scheduled runs and carries them out as the decoder hands on its
 * window. Each known filter owns a decoded program and a use count. Each pending filter holds its
 * own registers and global data, and runs the known filter's instruction list through
 * sharedInstructions. AddFilter schedules a run against the window positions of the moment.
 * RunPendingFilters later copies each complete block into machine memory, runs it, chains further
 * filters over the same block, and hands the result to the sink. ResetFilters drops known and
 * pending filters together, so no pending one keeps a shared list whose owner is gone.
 */
#include "unpack/filter_queue.h"

#include <new>

#include "unpack/bit_reader.h"

namespace kav {

namespace {

// nothrow new, so a failed allocation comes back as null and becomes kOutOfMemory instead of an
// exception.
FilterEntry* NewEntry() { return new (std::nothrow) FilterEntry; }

}  // namespace

FilterQueue::~FilterQueue() { Release(); }

void FilterQueue::ResetFilters() {
  for (uint32_t i = 0; i < pendingFilters_.Size(); i++) delete pendingFilters_[i];
  for (uint32_t i = 0; i < knownFilters_.Size(); i++) delete knownFilters_[i];
  pendingFilters_.Shrink(0);
  knownFilters_.Shrink(0);
  lastBlockLengths_.Shrink(0);
  lastFilterIndex_ = 0;
  knownCodeBytes_ = 0;
}

void FilterQueue::Release() {
  ResetFilters();
  pendingFilters_.Release();
  knownFilters_.Release();
  lastBlockLengths_.Release();
  recordBytes_.Release();
  code_.Release();
}

uint8_t* FilterQueue::RecordBuffer(uint32_t length) {
  return recordBytes_.TryResize(length) ? recordBytes_.Data() : nullptr;
}

// Slots keep arrival order: the list is compacted first, then the first free
// slot is used.
uint32_t FilterQueue::TakePendingSlot() {
  // Compaction example: slots [A, null, B] become [A, B, null] with used 2, and slot 2 is returned
  // without growing the list.
  uint32_t used = 0;
  for (uint32_t i = 0; i < pendingFilters_.Size(); i++)
    if (pendingFilters_[i] != nullptr) pendingFilters_[used++] = pendingFilters_[i];
  for (uint32_t i = used; i < pendingFilters_.Size(); i++) pendingFilters_[i] = nullptr;
  if (used >= kMaxPendingFilters) return used;  // the caller refuses the record
  // Every slot is taken, so a null slot is appended; if the push fails, UINT32_MAX reports no
  // memory.
  if (used == pendingFilters_.Size() && !pendingFilters_.TryPush(nullptr)) return UINT32_MAX;
  return used;
}

FilterAdd FilterQueue::AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length, uint32_t decodePos,
                                 uint32_t flushedPos) {
  if (!machine_.ObtainMemory()) return FilterAdd::kOutOfMemory;
  CheckedBits bits(bytes, length);

  // A record without a number reuses the filter named by the previous record.
  uint32_t number = lastFilterIndex_;
  if (first & kRecordHasNumber) {
    uint32_t n = bits.ReadNumber();
    // A stored 0 drops every filter and restarts numbering; any other n names filter n - 1, so 3
    // means filter 2.
    if (n == 0) {
      ResetFilters();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  // A number may equal the current count, which appends a new filter; lastBlockLengths_ grows in
  // step with knownFilters_, so both bounds hold.
  if (number > knownFilters_.Size() || number > lastBlockLengths_.Size()) return FilterAdd::kUnusable;
  lastFilterIndex_ = number;

  const bool isNew = number == knownFilters_.Size();
  if (isNew && number >= kMaxKnownFilters) return FilterAdd::kUnusable;
  uint32_t slot = TakePendingSlot();
  if (slot == UINT32_MAX) return FilterAdd::kOutOfMemory;
  if (slot >= kMaxPendingFilters) return FilterAdd::kUnusable;

  FilterEntry* known;
  if (isNew) {
    known = NewEntry();
    if (known == nullptr) return FilterAdd::kOutOfMemory;
    if (!knownFilters_.TryPush(known)) {
      delete known;
      return FilterAdd::kOutOfMemory;
    }
    if (!lastBlockLengths_.TryPush(0)) {
      // Undoes the push so knownFilters_ and lastBlockLengths_ keep the same size.
      knownFilters_.Shrink(number);
      delete known;
      return FilterAdd::kOutOfMemory;
    }
  } else {
    known = knownFilters_[number];
    // A new known filter keeps use count 0; each later record naming it adds one, and the pending
    // run copies the value.
    known->useCount++;
  }

  FilterEntry* pending = NewEntry();
  if (pending == nullptr) return FilterAdd::kOutOfMemory;
  pendingFilters_[slot] = pending;
  pending->useCount = known->useCount;

  uint32_t offset = bits.ReadNumber();
  if (first & kRecordOffset258) offset += 258;
  // The block start is relative to the decode position and wraps: decodePos 0x3FFFF0 with offset
  // 0x20 gives 0x10.
  pending->blockStart = (decodePos + offset) & kFilterWindowMask;
  pending->blockLength = (first & kRecordHasLength) ? bits.ReadNumber() : lastBlockLengths_[number];
  // Set when the flushed position lies ahead of decodePos within the offset. Example: decodePos
  // 0x100, flushedPos 0x180, offset 0x200 gives 0x80 <= 0x200. The next run pass then skips this
  // filter once.
  pending->waitsForWrap =
      flushedPos != decodePos && ((flushedPos - decodePos) & kFilterWindowMask) <= offset;
  lastBlockLengths_[number] = pending->blockLength;

  FilterProgram& program = pending->program;
  uint32_t* regs = program.initialRegisters;
  // Defaults: r3 points at the global area, r4 holds the block length, r5 the use count; each set
  // bit of the 7-bit mask overrides one register.
  for (int i = 0; i < 7; i++) regs[i] = 0;
  regs[3] = kFilterGlobalArea;
  regs[4] = pending->blockLength;
  regs[5] = pending->useCount;
  if (first & kRecordHasRegisters) {
    uint32_t mask = bits.Read(7);
    for (int i = 0; i < 7; i++)
      if (mask & (1u << i)) regs[i] = bits.ReadNumber();
  }

  if (isNew) {
    uint32_t size = bits.ReadNumber();
    if (size == 0 || size >= kMaxFilterCodeSize) {
      // No program: the block must pass unchanged, so the run is dropped.
      delete pending;
      pendingFilters_[slot] = nullptr;
      return FilterAdd::kUnusable;
    }
    // Written as a subtraction so the sum cannot overflow; knownCodeBytes_ never exceeds the cap,
    // so the subtraction cannot wrap.
    if (size > kMaxKnownCodeBytes - knownCodeBytes_) {
      delete pending;
      pendingFilters_[slot] = nullptr;
      return FilterAdd::kUnusable;
    }
    knownCodeBytes_ += size;
    if (!code_.TryResize(size)) return FilterAdd::kOutOfMemory;
    for (uint32_t i = 0; i < size; i++) code_[i] = static_cast<uint8_t>(bits.Read(8));
    if (!machine_.LoadProgram(code_.Data(), size, known->program)) return FilterAdd::kOutOfMemory;
  }

  // The pending run uses the known filter's instructions in place, without copying them.
  program.sharedInstructions = &known->program.instructions;
  program.instructionCount = known->program.instructionCount;
  uint32_t staticSize = known->program.staticData.Size();
  if (staticSize > 0 && staticSize < kFilterGlobalAreaSize &&
      !program.staticData.TryAssign(known->program.staticData.Data(), staticSize))
    return FilterAdd::kOutOfMemory;

  if (!program.globalData.TryResize(kFilterGlobalHeaderSize)) return FilterAdd::kOutOfMemory;
  uint8_t* global = program.globalData.Data();
  // The header repeats r0..r6 at offsets 0..0x18, then the block length and use count at their
  // fixed offsets.
  for (int i = 0; i < 7; i++) StoreLe32(global + 4 * i, regs[i]);
  StoreLe32(global + kGlobalBlockLength, pending->blockLength);
  StoreLe32(global + kGlobalUseCount, pending->useCount);
  // Output position, produced size (set at run time) and the rest stay 0.

  if (first & kRecordHasGlobalData) {
    uint32_t size = bits.ReadNumber();
    if (size >= kMaxFilterGlobalExtra) return FilterAdd::kUnusable;  // the run still happens, without it
    if (!program.globalData.TryResize(kFilterGlobalHeaderSize + size)) return FilterAdd::kOutOfMemory;
    global = program.globalData.Data();
    for (uint32_t i = 0; i < size; i++) global[kFilterGlobalHeaderSize + i] = static_cast<uint8_t>(bits.Read(8));
  }
  return FilterAdd::kAdded;
}

bool FilterQueue::RunFilter(FilterEntry& pending, uint64_t producedSize) {
  FilterProgram& program = pending.program;
  uint32_t low = static_cast<uint32_t>(producedSize);
  // The produced size is known only at run time. r6 gets its low half; the header gets both
  // halves.
  program.initialRegisters[6] = low;
  if (program.globalData.Size() < kFilterGlobalHeaderSize && !program.globalData.TryResize(kFilterGlobalHeaderSize))
    return false;
  StoreLe32(program.globalData.Data() + kGlobalProducedLow, low);
  StoreLe32(program.globalData.Data() + kGlobalProducedHigh, static_cast<uint32_t>(producedSize >> 32));
  machine_.RunProgram(program);
  return true;
}

FilterRun FilterQueue::RunPendingFilters(const uint8_t* window, uint32_t& start, uint32_t end, FilterSink& sink) {
  // Bytes between start and end modulo the window: start 0x3FFF00 and end 0x100 give 0x200.
  uint32_t avail = (end - start) & kFilterWindowMask;
  for (uint32_t i = 0; i < pendingFilters_.Size(); i++) {
    FilterEntry* f = pendingFilters_[i];
    if (f == nullptr) continue;
    if (f->waitsForWrap) {
      f->waitsForWrap = 0;
      continue;
    }
    const uint32_t blockStart = f->blockStart;
    const uint32_t blockLength = f->blockLength;
    // Skips a block that does not begin inside [start, end); a later pass reaches it.
    if (((blockStart - start) & kFilterWindowMask) >= avail) continue;
    if (start != blockStart) {
      sink.EmitRange(start, blockStart);
      start = blockStart;
      avail = (end - start) & kFilterWindowMask;
    }
    // Clears the wait flags of this and every later filter so the next pass considers them; start
    // is left at blockStart.
    if (blockLength > avail) {
      for (uint32_t j = i; j < pendingFilters_.Size(); j++)
        if (pendingFilters_[j] != nullptr) pendingFilters_[j]->waitsForWrap = 0;
      return FilterRun::kWaiting;
    }

    // A block past the window end is copied in two parts: blockStart 0x3FFFF0 with length 0x30
    // copies 0x10 bytes, then 0x20 from the window start.
    uint32_t firstPart = kFilterWindowSize - blockStart;
    if (firstPart > blockLength) firstPart = blockLength;
    machine_.CopyIntoMemory(0, window + blockStart, firstPart);
    if (firstPart < blockLength) machine_.CopyIntoMemory(firstPart, window, blockLength - firstPart);
    machine_.CreditBlock(blockLength);
    if (!RunFilter(*f, sink.ProducedSize())) return FilterRun::kOutOfMemory;
    const uint8_t* out = f->program.outputData;
    uint32_t outSize = f->program.outputSize;
    // outputData points into machine memory, not into the entry, so it is still valid after the
    // entry is freed.
    delete f;
    pendingFilters_[i] = nullptr;

    // Further filters over the same block take the previous output as input.
    while (i + 1 < pendingFilters_.Size()) {
      FilterEntry* next = pendingFilters_[i + 1];
      // Chains only the next slot when it covers the same start, expects the previous output's
      // size, and is not waiting; chained runs add no budget.
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != outSize ||
          next->waitsForWrap)
        break;
      machine_.CopyIntoMemory(0, out, outSize);
      if (!RunFilter(*next, sink.ProducedSize())) return FilterRun::kOutOfMemory;
      out = next->program.outputData;
      outSize = next->program.outputSize;
      delete next;
      pendingFilters_[++i] = nullptr;
    }

    sink.WriteFiltered(out, outSize);
    // start moves past the block's input length, whatever size the output had.
    start = (blockStart + blockLength) & kFilterWindowMask;
    avail = (end - start) & kFilterWindowMask;
  }
  return FilterRun::kDone;
}

}  // namespace kav
