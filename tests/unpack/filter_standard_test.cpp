// The standard filters run natively over filter memory, and the bit-level
// pieces of filter code that need no creator: numbers and the check byte.
#include <gtest/gtest.h>

#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"
#include "unpack/standard_filters.h"

namespace kav {
namespace {

// Filter memory with a block at offset 0 and the registers a run would set.
struct Memory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kFilterMemorySize + kFilterGuardSize, 0);
  uint32_t regs[8] = {};

  explicit Memory(const std::vector<uint8_t>& block, uint32_t filePos = 0) {
    std::copy(block.begin(), block.end(), bytes.begin());
    regs[3] = kFilterGlobalArea;
    regs[4] = static_cast<uint32_t>(block.size());
    regs[6] = filePos;
    regs[7] = kFilterMemorySize;
    StoreLe32(&bytes[kFilterGlobalArea + kGlobalBlockLength], regs[4]);
  }
  void Run(uint32_t kind) { RunStandardFilter(kind, bytes.data(), regs); }
  uint32_t Global(uint32_t offset) const { return LoadLe32(&bytes[kFilterGlobalArea + offset]); }
  std::vector<uint8_t> At(uint32_t pos, uint32_t size) const {
    return std::vector<uint8_t>(bytes.begin() + pos, bytes.begin() + pos + size);
  }
  // The output slice as RunProgram reads it back.
  std::vector<uint8_t> Output() const { return At(Global(kGlobalOutputPos), Global(kGlobalBlockLength)); }
};

using Bytes = std::vector<uint8_t>;

TEST(StandardFilter, X86CallFigures) {
  Memory m({0xE8, 0x05, 0, 0, 0, 1, 2, 3, 4, 5});
  m.Run(kStandardX86Call);
  EXPECT_EQ(m.Output(), (Bytes{0xE8, 0x04, 0, 0, 0, 1, 2, 3, 4, 5}));

  // o = p + 1 + filePos = 10 with the match at 0 and file position 9.
  Memory neg({0xE8, 0xFD, 0xFF, 0xFF, 0xFF, 0}, 9);  // -3
  neg.Run(kStandardX86Call);
  EXPECT_EQ(LoadLe32(&neg.bytes[1]), 0x1000000u - 3);
  Memory far({0xE8, 0xEC, 0xFF, 0xFF, 0xFF, 0}, 9);  // -20
  far.Run(kStandardX86Call);
  EXPECT_EQ(LoadLe32(&far.bytes[1]), 0xFFFFFFECu);
}

TEST(StandardFilter, X86ScansOnlyWholeAddressesAndSkipsPastMatches) {
  // Kind 1 ignores E9; kind 2 converts it. A match hides the next 4 bytes.
  Bytes block{0xE9, 0x10, 0, 0, 0, 0xE8, 0xE8, 0x10, 0, 0, 0xE8, 0x20, 0, 0};
  Memory calls(block);
  calls.Run(kStandardX86Call);
  EXPECT_EQ(calls.bytes[1], 0x10);                 // E9 untouched
  EXPECT_EQ(LoadLe32(&calls.bytes[6]), 0x10E8u - 6);  // E8 at 5, its address E8 10 00 00
  EXPECT_EQ(calls.bytes[11], 0x20);                 // at 10 only 4 bytes follow: not examined
  Memory jumps(block);
  jumps.Run(kStandardX86CallJump);
  EXPECT_EQ(jumps.bytes[1], 0x10 - 1);
}

TEST(StandardFilter, InPlaceFiltersStopAtTheWorkAreaSize) {
  for (uint32_t kind : {kStandardX86Call, kStandardIa64}) {
    for (uint32_t size : {0x3C000u, 0x3BFFFu}) {
      Bytes block(size, 0);
      for (uint32_t p = 0; p + 16 <= size; p += 16) {
        block[p] = kind == kStandardIa64 ? 0x10 : 0xE8;  // template 0x10: slot 2 only
        block[p + 1] = 0x05;
        block[p + 15] = 0x50;  // field at bit 124: 5
      }
      Memory m(block, 0x100);
      m.Run(kind);
      EXPECT_EQ(m.At(0, size) == block, size == 0x3C000) << kind << " " << size;
    }
  }
}

TEST(StandardFilter, Ia64OnlyFullBundlesWithSixMoreBytes) {
  // Template 0x10 selects slot 2: opcode field at bit 124, address at bit 100.
  Bytes bundle(16, 0);
  bundle[0] = 0x10;
  bundle[15] = 0x50;
  bundle[12] = 0x30;  // field value 3 (bits 4.. of byte 12)
  for (uint32_t extra : {5u, 6u}) {
    Bytes block = bundle;
    block.resize(16 + extra, 0);
    Memory m(block, 0x20);  // f = 2
    m.Run(kStandardIa64);
    uint32_t field = (LoadLe32(&m.bytes[12]) >> 4) & 0xFFFFF;
    EXPECT_EQ(field, extra == 6 ? 1u : 3u) << extra;
    EXPECT_EQ(m.bytes[15] & 0xF0, 0x50);  // bits outside the field stay
  }
}

TEST(StandardFilter, DeltaFigures) {
  Memory one({1, 1, 1});
  one.regs[0] = 1;
  one.Run(kStandardDelta);
  EXPECT_EQ(one.Global(kGlobalOutputPos), 3u);
  EXPECT_EQ(one.Output(), (Bytes{0xFF, 0xFE, 0xFD}));

  Memory two({1, 2, 3, 4});
  two.regs[0] = 2;
  two.Run(kStandardDelta);
  EXPECT_EQ(two.Output(), (Bytes{0xFF, 0xFD, 0xFD, 0xF9}));

  // A channel count far beyond the block costs nothing and reads nothing
  // beyond it.
  Memory huge({7, 8});
  huge.regs[0] = 0xFFFFFFFF;
  huge.Run(kStandardDelta);
  EXPECT_EQ(huge.Output(), (Bytes{0xF9, 0xF8}));
}

TEST(StandardFilter, RgbFigureAndHostileWidths) {
  Memory m({1, 2, 3});
  m.regs[0] = 3;
  m.regs[1] = 0;
  m.Run(kStandardRgb);
  EXPECT_EQ(m.Output(), (Bytes{0xFD, 0xFE, 0xFB}));

  // Widths below 3 or wrapping far beyond the block must keep every read
  // inside filter memory (the sanitizer build checks it).
  for (uint32_t r0 : {0u, 1u, 2u, 0x80000002u, 0x80000003u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    Memory h(Bytes(0x1DFFF, 0x33));
    h.regs[0] = r0;
    h.regs[1] = 0xFFFFFFF0;
    h.Run(kStandardRgb);
    EXPECT_EQ(h.Global(kGlobalOutputPos), 0x1DFFFu);
  }
}

TEST(StandardFilter, AudioFigure) {
  Memory m({0x10, 0x10, 0x10});
  m.regs[0] = 1;
  m.Run(kStandardAudio);
  EXPECT_EQ(m.Output(), (Bytes{0xF0, 0xE0, 0xD0}));
}

TEST(StandardFilter, CaseEscapeFigureAndTrailingEscape) {
  Memory m({0x02, 0x61, 0x02, 0x02, 0x41});
  m.Run(kStandardCaseEscape);
  EXPECT_EQ(m.Global(kGlobalBlockLength), 3u);
  EXPECT_EQ(m.Output(), (Bytes{0x41, 0x02, 0x41}));

  // A lone escape at the end has no partner and is dropped.
  Memory t({0x41, 0x02});
  t.Run(kStandardCaseEscape);
  EXPECT_EQ(t.Output(), (Bytes{0x41}));
}

TEST(StandardFilter, OutputBehindBlockLimits) {
  // From 0x1E000 on the block is left alone but the output position moves.
  for (uint32_t kind : {kStandardDelta, kStandardRgb, kStandardAudio}) {
    Memory m(Bytes(0x1E000, 0x55));
    m.regs[0] = 3;
    m.Run(kind);
    EXPECT_EQ(m.Global(kGlobalOutputPos), 0x1E000u);
    EXPECT_EQ(m.bytes[0x1E000], 0);  // nothing written behind the block
  }
  Memory c(Bytes(0x1E000, 0x02));
  c.Run(kStandardCaseEscape);
  EXPECT_EQ(c.Global(kGlobalOutputPos), 0u);
  EXPECT_EQ(c.Global(kGlobalBlockLength), 0x1E000u);
}

TEST(StandardFilter, UnknownKindsAndNegativeSizesDoNothing) {
  Memory m({1, 2, 3});
  m.regs[4] = 0x80000000;  // negative block size
  for (uint32_t kind : {0u, 1u, 2u, 3u, 8u, 0xFFFFFFFFu}) m.Run(kind);
  EXPECT_EQ(m.At(0, 3), (Bytes{1, 2, 3}));
}

TEST(StandardFilter, IdentifyNeedsSizeAndCrc) {
  Bytes code(53, 0);
  EXPECT_EQ(IdentifyStandardFilter(code.data(), 53), kStandardNone);
  EXPECT_EQ(IdentifyStandardFilter(code.data(), 12), kStandardNone);
}

TEST(CheckedBits, NumberForms) {
  struct Case {
    Bytes bytes;
    uint32_t value;
    uint64_t bits;
  };
  const Case cases[] = {
      {{0x28}, 10, 6},                          // 00 1010
      {{0x4F, 0xC0}, 0x3F, 10},                 // 01 00111111
      {{0x40, 0x08}, 0xFFFFFF02u, 14},          // 01 0000 00000010
      {{0x81, 0x23, 0x40}, 0x048D, 18},         // 10 + 16 bits
      {{0xC4, 0x8D, 0x15, 0x9E, 0x00}, 0x12345678, 34},
      {{}, 0, 6},                               // past the end reads zeros
  };
  for (const Case& c : cases) {
    kav::CheckedBits bits(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    EXPECT_EQ(bits.ReadNumber(), c.value);
    EXPECT_EQ(bits.BytePos(), c.bits / 8);
  }
}

TEST(FilterMachine, CodeWithAWrongCheckByteOnlyReturns) {
  FilterMachine machine;
  ASSERT_TRUE(machine.ObtainMemory());
  FilterProgram program;
  const uint8_t code[] = {0x00, 0x12, 0x34, 0x56};  // check would be 0x70
  ASSERT_TRUE(machine.LoadProgram(code, sizeof code, program));
  ASSERT_EQ(program.instructionCount, 1u);
  EXPECT_EQ(program.instructions[0].opcode, static_cast<uint32_t>(kOpRet));

  // The block passes unchanged: position 0, size = block length.
  std::vector<uint8_t> block{9, 8, 7};
  machine.CopyIntoMemory(0, block.data(), 3);
  ASSERT_TRUE(program.globalData.TryResize(kFilterGlobalHeaderSize));
  StoreLe32(program.globalData.Data() + kGlobalBlockLength, 3);
  machine.RunProgram(program);
  EXPECT_EQ(program.outputData, machine.Memory());
  EXPECT_EQ(program.outputSize, 3u);
}

TEST(FilterMachine, CopyIntoMemoryClipsAtTheEnd) {
  FilterMachine machine;
  ASSERT_TRUE(machine.ObtainMemory());
  std::vector<uint8_t> src(100, 0xAB);
  machine.CopyIntoMemory(kFilterMemorySize - 10, src.data(), 100);
  EXPECT_EQ(machine.Memory()[kFilterMemorySize - 1], 0xAB);
  EXPECT_EQ(machine.Memory()[kFilterMemorySize], 0);  // guard untouched
  machine.CopyIntoMemory(kFilterMemorySize, src.data(), 100);  // ignored
  machine.CopyIntoMemory(0xFFFFFFFF, src.data(), 100);
}

}  // namespace
}  // namespace kav
