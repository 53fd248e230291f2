#include "unpack/filter_queue.h"

#include <new>

#include "unpack/filter_bits.h"

namespace kav {

namespace {

FilterEntry* NewEntry() {
  FilterEntry* e = new (std::nothrow) FilterEntry;
  if (e == nullptr) g_errors.OutOfMemory();
  return e;
}

}  // namespace

FilterQueue::~FilterQueue() { ResetFilters(); }

void FilterQueue::ResetFilters() {
  for (uint32_t i = 0; i < pendingFilters.Size(); i++) delete pendingFilters[i];
  for (uint32_t i = 0; i < knownFilters.Size(); i++) delete knownFilters[i];
  pendingFilters.Resize(0);
  knownFilters.Resize(0);
  lastBlockLengths.Resize(0);
  lastFilterIndex = 0;
}

// Slots keep arrival order: the list is compacted first, then the first free
// slot is used.
uint32_t FilterQueue::TakePendingSlot() {
  uint32_t used = 0;
  for (uint32_t i = 0; i < pendingFilters.Size(); i++)
    if (pendingFilters[i] != nullptr) pendingFilters[used++] = pendingFilters[i];
  for (uint32_t i = used; i < pendingFilters.Size(); i++) pendingFilters[i] = nullptr;
  if (used == pendingFilters.Size()) pendingFilters.Push(nullptr);
  return used;
}

bool FilterQueue::AddFilter(uint8_t first, const uint8_t* bytes, uint32_t length, uint32_t decodePos,
                            uint32_t flushedPos) {
  machine.ObtainMemory();
  FilterBits bits(bytes, length);

  uint32_t number = lastFilterIndex;
  if (first & kRecordHasNumber) {
    uint32_t n = bits.ReadNumber();
    if (n == 0) {
      ResetFilters();
      number = 0;
    } else {
      number = n - 1;
    }
  }
  if (number > knownFilters.Size() || number > lastBlockLengths.Size()) return false;
  lastFilterIndex = number;

  const bool isNew = number == knownFilters.Size();
  FilterEntry* known;
  if (isNew) {
    known = NewEntry();
    knownFilters.Push(known);
    lastBlockLengths.Push(0);
  } else {
    known = knownFilters[number];
    known->useCount++;
  }

  uint32_t slot = TakePendingSlot();
  FilterEntry* pending = NewEntry();
  pendingFilters[slot] = pending;
  pending->useCount = known->useCount;

  uint32_t offset = bits.ReadNumber();
  if (first & kRecordOffset258) offset += 258;
  pending->blockStart = (decodePos + offset) & kFilterWindowMask;
  pending->blockLength = (first & kRecordHasLength) ? bits.ReadNumber() : lastBlockLengths[number];
  pending->waitsForWrap =
      flushedPos != decodePos && ((flushedPos - decodePos) & kFilterWindowMask) <= offset;
  lastBlockLengths[number] = pending->blockLength;

  FilterProgram& program = pending->program;
  uint32_t* regs = program.initialRegisters;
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
      pendingFilters[slot] = nullptr;
      return false;
    }
    code_.Resize(size);
    for (uint32_t i = 0; i < size; i++) code_[i] = static_cast<uint8_t>(bits.Read(8));
    machine.LoadProgram(code_.Data(), size, known->program);
  }

  program.sharedInstructions = &known->program.instructions;
  program.instructionCount = known->program.instructionCount;
  uint32_t staticSize = known->program.staticData.Size();
  if (staticSize > 0 && staticSize < kFilterGlobalAreaSize)
    program.staticData.Assign(known->program.staticData.Data(), staticSize);

  program.globalData.Resize(kFilterGlobalHeaderSize);
  uint8_t* global = program.globalData.Data();
  for (int i = 0; i < 7; i++) StoreLe32(global + 4 * i, regs[i]);
  StoreLe32(global + kGlobalBlockLength, pending->blockLength);
  StoreLe32(global + kGlobalUseCount, pending->useCount);
  // Output position, produced size (set at run time) and the rest stay 0.

  if (first & kRecordHasGlobalData) {
    uint32_t size = bits.ReadNumber();
    if (size >= kMaxFilterGlobalExtra) return false;  // the run still happens, without it
    program.globalData.Resize(kFilterGlobalHeaderSize + size);
    global = program.globalData.Data();
    for (uint32_t i = 0; i < size; i++) global[kFilterGlobalHeaderSize + i] = static_cast<uint8_t>(bits.Read(8));
  }
  return true;
}

void FilterQueue::RunFilter(FilterEntry& pending, uint64_t producedSize) {
  FilterProgram& program = pending.program;
  uint32_t low = static_cast<uint32_t>(producedSize);
  program.initialRegisters[6] = low;
  if (program.globalData.Size() < kFilterGlobalHeaderSize) program.globalData.Resize(kFilterGlobalHeaderSize);
  StoreLe32(program.globalData.Data() + kGlobalProducedLow, low);
  StoreLe32(program.globalData.Data() + kGlobalProducedHigh, static_cast<uint32_t>(producedSize >> 32));
  machine.RunProgram(program);
}

bool FilterQueue::RunPendingFilters(const uint8_t* window, uint32_t& start, uint32_t end, FilterSink& sink) {
  uint32_t avail = (end - start) & kFilterWindowMask;
  for (uint32_t i = 0; i < pendingFilters.Size(); i++) {
    FilterEntry* f = pendingFilters[i];
    if (f == nullptr) continue;
    if (f->waitsForWrap) {
      f->waitsForWrap = 0;
      continue;
    }
    const uint32_t blockStart = f->blockStart;
    const uint32_t blockLength = f->blockLength;
    if (((blockStart - start) & kFilterWindowMask) >= avail) continue;
    if (start != blockStart) {
      sink.EmitRange(start, blockStart);
      start = blockStart;
      avail = (end - start) & kFilterWindowMask;
    }
    if (blockLength > avail) {
      for (uint32_t j = i; j < pendingFilters.Size(); j++)
        if (pendingFilters[j] != nullptr) pendingFilters[j]->waitsForWrap = 0;
      return false;
    }

    uint32_t firstPart = kFilterWindowSize - blockStart;
    if (firstPart > blockLength) firstPart = blockLength;
    machine.CopyIntoMemory(0, window + blockStart, firstPart);
    if (firstPart < blockLength) machine.CopyIntoMemory(firstPart, window, blockLength - firstPart);
    machine.CreditBlock(blockLength);
    RunFilter(*f, sink.ProducedSize());
    const uint8_t* out = f->program.outputData;
    uint32_t outSize = f->program.outputSize;
    delete f;
    pendingFilters[i] = nullptr;

    // Further filters over the same block take the previous output as input.
    while (i + 1 < pendingFilters.Size()) {
      FilterEntry* next = pendingFilters[i + 1];
      if (next == nullptr || next->blockStart != blockStart || next->blockLength != outSize ||
          next->waitsForWrap)
        break;
      machine.CopyIntoMemory(0, out, outSize);
      RunFilter(*next, sink.ProducedSize());
      out = next->program.outputData;
      outSize = next->program.outputSize;
      delete next;
      pendingFilters[++i] = nullptr;
    }

    sink.WriteFiltered(out, outSize);
    start = (blockStart + blockLength) & kFilterWindowMask;
    avail = (end - start) & kFilterWindowMask;
  }
  return true;
}

}  // namespace kav
