// Fuzz target: the filter machine, which runs programs taken from archives.
// The first input byte picks what the rest is:
//   0: registers, then filter code (its check byte is fixed up when bit 7 of
//      the first byte is set, so that most inputs reach the decoder), then a
//      block; the program is loaded and run three times, as later records of
//      one filter would.
//   1: a standard filter kind, registers and a block, run natively with any
//      register values a record can set.
//   2: a stream of filter records (whole-byte layout, as in PPMd blocks)
//      with window positions, added to a filter queue whose pending filters
//      then run over the window.
// Nothing may read or write outside the machine memory or the window, and no
// run may go on beyond the step limit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/filter_machine.h"
#include "unpack/filter_queue.h"
#include "unpack/standard_filters.h"

namespace {

// The real limit (25,000,000) makes every endless loop cost seconds under
// the sanitizers; the bound is what matters, not its size.
constexpr int32_t kFuzzStepLimit = 4000;

struct Input {
  const uint8_t* p;
  size_t left;
  uint32_t Byte() {
    if (left == 0) return 0;
    left--;
    return *p++;
  }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= Byte() << (8 * i);
    return v;
  }
};

void CheckOutput(kav::FilterMachine& machine, const kav::FilterProgram& program) {
  const uint8_t* begin = machine.Memory();
  if (program.outputData < begin || program.outputData + program.outputSize > begin + kav::kFilterMemorySize)
    std::abort();
}

void RunMachine(Input in, bool fixCheck) {
  uint32_t regs[7];
  for (uint32_t& r : regs) r = in.Word();
  uint32_t codeSize = in.Byte() | (in.Byte() << 8);
  if (codeSize > in.left) codeSize = static_cast<uint32_t>(in.left);
  std::vector<uint8_t> code(in.p, in.p + codeSize);
  in.p += codeSize;
  in.left -= codeSize;
  if (fixCheck && !code.empty()) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
  }

  // One machine for all inputs, as one decoder keeps it for all its runs.
  static kav::FilterMachine machine;
  machine.stepLimit = kFuzzStepLimit;
  if (!machine.ObtainMemory()) return;
  kav::FilterProgram known;
  if (!machine.LoadProgram(code.data(), codeSize, known)) return;
  for (int run = 0; run < 3; run++) {
    kav::FilterProgram p;
    p.sharedInstructions = &known.instructions;
    p.instructionCount = known.instructionCount;
    if (known.staticData.Size() > 0 && known.staticData.Size() < kav::kFilterGlobalAreaSize &&
        !p.staticData.TryAssign(known.staticData.Data(), known.staticData.Size()))
      return;
    std::memcpy(p.initialRegisters, regs, sizeof regs);
    if (!p.globalData.TryResize(kav::kFilterGlobalHeaderSize)) return;
    for (int i = 0; i < 7; i++) kav::StoreLe32(p.globalData.Data() + 4 * i, regs[i]);
    kav::StoreLe32(p.globalData.Data() + kav::kGlobalBlockLength, static_cast<uint32_t>(in.left));
    kav::StoreLe32(p.globalData.Data() + kav::kGlobalUseCount, static_cast<uint32_t>(run));
    machine.CopyIntoMemory(0, in.p, static_cast<uint32_t>(in.left));
    machine.RunProgram(p);
    CheckOutput(machine, p);
  }
}

void RunStandard(Input in) {
  uint32_t kind = in.Byte() % 9;
  static kav::FilterMachine machine;
  if (!machine.ObtainMemory()) return;
  for (int i = 0; i < 7; i++) machine.registers[i] = in.Word();
  machine.registers[7] = kav::kFilterMemorySize;
  machine.CopyIntoMemory(0, in.p, static_cast<uint32_t>(in.left));
  kav::RunStandardFilter(kind, machine.Memory(), machine.registers);
}

class NullSink final : public kav::FilterSink {
 public:
  void EmitRange(uint32_t from, uint32_t to) override {
    if (from >= kav::kFilterWindowSize || to >= kav::kFilterWindowSize) std::abort();
  }
  void WriteFiltered(const uint8_t* data, uint32_t size) override {
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < size; i++) sum = static_cast<uint8_t>(sum + data[i]);
    produced += size;
  }
  uint64_t ProducedSize() const override { return produced; }
  uint64_t produced = 0;
};

void RunRecords(Input in) {
  static uint8_t* window = static_cast<uint8_t*>(std::calloc(kav::kFilterWindowSize, 1));
  static kav::FilterQueue queue;
  queue.ResetFilters();
  queue.Machine().stepLimit = kFuzzStepLimit;
  // An entry's budget, scaled down like the step limit, so runs that spend
  // it are met as well.
  queue.StartEntryBudget();
  queue.Machine().stepBudget = 4 * kFuzzStepLimit;
  NullSink sink;
  uint32_t decodePos = in.Word() & kav::kFilterWindowMask;
  uint32_t flushedPos = decodePos;
  std::vector<uint8_t> body;
  for (int records = 0; records < 16 && in.left > 0; records++) {
    uint32_t first = in.Byte();
    uint32_t length = (first & 7) + 1;
    if (length == 7) length = in.Byte() + 7;
    else if (length == 8) length = (in.Byte() << 8) | in.Byte();
    body.clear();
    for (uint32_t i = 0; i < length && in.left > 0; i++) body.push_back(static_cast<uint8_t>(in.Byte()));
    queue.AddFilter(static_cast<uint8_t>(first), body.data(), static_cast<uint32_t>(body.size()), decodePos,
                    flushedPos);
    // Decoded bytes between records: a few from the input, then a jump.
    uint32_t advance = in.Byte() | (in.Byte() << 8);
    for (uint32_t i = 0; i < advance && i < 256; i++) window[(decodePos + i) & kav::kFilterWindowMask] = static_cast<uint8_t>(i * 7);
    decodePos = (decodePos + advance) & kav::kFilterWindowMask;
    if (in.Byte() & 1) {
      uint32_t start = flushedPos;
      if (queue.RunPendingFilters(window, start, decodePos, sink) == kav::FilterRun::kDone) flushedPos = decodePos;
      else flushedPos = start;
    }
  }
  uint32_t start = flushedPos;
  queue.RunPendingFilters(window, start, decodePos, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in{data + 1, size - 1};
  switch (data[0] & 3) {
    case 0: RunMachine(in, (data[0] & 0x80) != 0); break;
    case 1: RunStandard(in); break;
    default: RunRecords(in); break;
  }
  return 0;
}
