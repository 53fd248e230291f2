// Test harness for filter programs: runs assembled code on a FilterMachine the
// way the decoder does, and a window-level stand-in for the decoder that feeds
// encoded records to a FilterQueue.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "filter_code.h"
#include "unpack/filter_machine.h"
#include "unpack/filter_queue.h"

namespace filtertest {

using Bytes = std::vector<uint8_t>;

// One known filter and its runs, as the decoder would set them up.
struct ProgramRunner {
  kav::FilterMachine machine;
  kav::FilterProgram known;
  uint32_t outputOffset = 0;

  explicit ProgramRunner(const std::string& source) : ProgramRunner(kavpack::AssembleFilter(source)) {}
  explicit ProgramRunner(const Bytes& code) {
    EXPECT_TRUE(machine.ObtainMemory());
    EXPECT_TRUE(machine.LoadProgram(code.data(), static_cast<uint32_t>(code.size()), known));
  }

  // Runs over block with R0..R2 given; returns the output slice.
  Bytes Run(const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r2 = 0) {
    kav::FilterProgram p;
    p.sharedInstructions = &known.instructions;
    p.instructionCount = known.instructionCount;
    if (known.staticData.Size() > 0) {
      EXPECT_TRUE(p.staticData.TryAssign(known.staticData.Data(), known.staticData.Size()));
    }
    uint32_t n = static_cast<uint32_t>(block.size());
    uint32_t regs[7] = {r0, r1, r2, kav::kFilterGlobalArea, n, 0, 0};
    std::memcpy(p.initialRegisters, regs, sizeof regs);
    EXPECT_TRUE(p.globalData.TryResize(kav::kFilterGlobalHeaderSize));
    for (int i = 0; i < 7; i++) kav::StoreLe32(p.globalData.Data() + 4 * i, regs[i]);
    kav::StoreLe32(p.globalData.Data() + kav::kGlobalBlockLength, n);
    machine.CopyIntoMemory(0, block.data(), n);
    machine.RunProgram(p);
    outputOffset = static_cast<uint32_t>(p.outputData - machine.Memory());
    return Bytes(p.outputData, p.outputData + p.outputSize);
  }
  uint32_t Reg(int i) const { return machine.registers[i]; }
  bool Disabled() const { return known.instructions[0].opcode == kav::kOpRet && known.instructionCount > 1; }
};

// The decoder's window and output around a FilterQueue.
struct WindowHarness : kav::FilterSink {
  Bytes window = Bytes(kav::kFilterWindowSize, 0);
  Bytes out;
  uint64_t produced = 0;
  kav::FilterQueue queue;
  uint32_t decodePos = 0;
  uint32_t flushedPos = 0;

  void EmitRange(uint32_t from, uint32_t to) override {
    if (to < from) {
      Write(window.data() + from, kav::kFilterWindowSize - from);
      from = 0;
    }
    if (to > from) Write(window.data() + from, to - from);
  }
  void WriteFiltered(const uint8_t* data, uint32_t size) override { Write(data, size); }
  uint64_t ProducedSize() const override { return produced; }
  void Write(const uint8_t* data, uint32_t size) {
    out.insert(out.end(), data, data + size);
    produced += size;
  }

  bool Add(const kavpack::FilterRecordFields& fields) {
    kavpack::EncodedFilterRecord r = kavpack::EncodeFilterRecord(fields);
    return queue.AddFilter(r.flags, r.body.data(), static_cast<uint32_t>(r.body.size()), decodePos, flushedPos) ==
           kav::FilterAdd::kAdded;
  }
  void Put(const Bytes& bytes) {
    for (uint8_t b : bytes) window[decodePos++ & kav::kFilterWindowMask] = b;
    decodePos &= kav::kFilterWindowMask;
  }
  // FlushWindow as the decoder does it; false when a block is incomplete.
  bool Flush() {
    uint32_t start = flushedPos;
    if (queue.RunPendingFilters(window.data(), start, decodePos, *this) != kav::FilterRun::kDone) {
      flushedPos = start;
      return false;
    }
    EmitRange(start, decodePos);
    flushedPos = decodePos;
    return true;
  }
};

}  // namespace filtertest
