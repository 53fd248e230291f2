// The filter machine running assembled programs: operations and their flags,
// control transfers, the step limit, and programs that try to leave the
// sandbox.
#include <gtest/gtest.h>

#include <random>

#include "crypt/crc32.h"
#include "filter_harness.h"
#include "filter_transforms.h"
#include "unpack/standard_filters.h"

namespace filtertest {
namespace {

using kav::kFlagCarry;
using kav::kFlagSign;
using kav::kFlagZero;

TEST(FilterMachine, OperationsAndFlags) {
  struct Case {
    const char* code;  // leaves its result in r0
    uint32_t r0;
    uint32_t flags;
  };
  const Case cases[] = {
      {"mov r0, 0xFFFFFFFF\n add r0, 1", 0, kFlagZero},  // zero without carry
      {"mov r0, 0xFFFFFFFF\n add r0, 2", 1, kFlagCarry},
      {"mov r0, 0x7FFFFFFF\n add r0, 1", 0x80000000u, kFlagSign},
      {"mov r0, 1\n sub r0, 2", 0xFFFFFFFFu, kFlagCarry | kFlagSign},
      {"mov r0, 5\n sub r0, 5", 0, kFlagZero},
      {"mov r0, 3\n cmp r0, 7", 3, kFlagCarry | kFlagSign},
      {"mov r0, 0xFF\n add.b r0, 1", 0, 0},  // byte result 0, 32-bit r = 0x100
      {"mov r0, 0x1FF\n add.b r0, 1", 0x100, 0},  // only the low byte is stored
      {"mov r0, 0xFFFFFFFF\n inc r0", 0, kFlagZero},
      {"mov r0, 0\n dec r0", 0xFFFFFFFFu, kFlagSign},
      {"mov r0, 0\n neg r0", 0, kFlagZero},
      {"mov r0, 1\n neg r0", 0xFFFFFFFFu, kFlagCarry | kFlagSign},
      {"mov r0, 0x80000001\n shl r0, 1", 2, kFlagCarry},
      {"mov r0, 1\n shl r0, 33", 2, 0},  // counts are taken mod 32
      {"mov r0, 3\n shr r0, 1", 1, kFlagCarry},
      {"mov r0, 0x80000000\n sar r0, 4", 0xF8000000u, kFlagSign},
      {"mov r0, 0x80000000\n shr r0, 0xFFFFFFFF", 1, 0},
      {"mov r0, 0xF0\n xor r0, 0xF0", 0, kFlagZero},
      {"mov r0, 0xF0\n test r0, 0x0F", 0xF0, kFlagZero},
      {"mov r0, 0xF0\n or r0, 0x80000000", 0x800000F0u, kFlagSign},
      {"mov r0, 0xF0\n and r0, 0x30", 0x30, 0},
      {"mov r0, 0x12345678\n not r0", 0xEDCBA987u, 0},
      {"mov r0, 7\n mul r0, 6", 42, 0},
      {"mov r0, 7\n div r0, 0", 7, 0},  // division by zero leaves a alone
      {"mov r0, 43\n div r0, 6", 7, 0},
      {"mov r1, 0x80\n movsx r0, r1", 0xFFFFFF80u, 0},
      {"mov r1, 0x180\n movzx r0, r1", 0x80, 0},
      {"mov r0, 1\n mov r1, 2\n xchg r0, r1", 2, 0},
      {"push 1\n popf\n mov r0, 0xFFFFFFFF\n adc r0, 0", 0, kFlagZero},
      {"push 1\n popf\n mov r0, 5\n adc r0, 0xFFFFFFFF", 5, kFlagCarry},
      {"push 1\n popf\n mov r0, 5\n sbb r0, 0", 4, 0},
      {"push 1\n popf\n mov r0, 5\n sbb r0, 0xFFFFFFFF", 5, kFlagCarry},
      {"mov r0, 9\n print", 9, 0},
  };
  for (const Case& c : cases) {
    ProgramRunner runner(std::string(c.code) + "\n pushf\n pop r6\n");
    runner.Run({});
    EXPECT_EQ(runner.Reg(0), c.r0) << c.code;
    EXPECT_EQ(runner.Reg(6), c.flags) << c.code;
  }
}

TEST(FilterMachine, StackOperations) {
  ProgramRunner runner(R"(
      mov r0, 1
      mov r1, 2
      mov r2, 3
      pusha
      mov r0, 0
      mov r1, 0
      mov r2, 0
      mov [0x100], r7 ; stack pointer after pusha
      popa
      push r1
      pop r4
      mov r5, [0x100]
  )");
  runner.Run({});
  EXPECT_EQ(runner.Reg(0), 1u);
  EXPECT_EQ(runner.Reg(2), 3u);
  EXPECT_EQ(runner.Reg(4), 2u);
  EXPECT_EQ(runner.Reg(5), kav::kFilterMemorySize - 32);
  EXPECT_EQ(runner.Reg(7), kav::kFilterMemorySize);
}

TEST(FilterMachine, JumpImmediatesRelativeAndAbsolute) {
  // A jump at index 200 with each raw immediate form.
  struct Case {
    uint32_t raw;
    uint32_t target;
  };
  const Case cases[] = {{0, 200},   {7, 207},   {8, 192},   {15, 199}, {16, 208},
                        {135, 327}, {136, 72},  {255, 191}, {256, 0},  {300, 44}};
  for (const Case& c : cases) {
    std::string code;
    for (int i = 0; i < 200; i++) code += "print\n";
    code += "jmp @" + std::to_string(c.raw) + "\n";
    ProgramRunner runner(code);
    EXPECT_EQ(runner.known.instructions[200].first.value, c.target) << c.raw;
  }
}

TEST(FilterMachine, LoopsAndJumpsPastTheEnd) {
  // Backward relative jump: five rounds.
  ProgramRunner loop(R"(
      mov r1, 5
      mov r0, 0
      add r0, 3
      dec r1
      jnz @14         ; back 2
  )");
  loop.Run({});
  EXPECT_EQ(loop.Reg(0), 15u);

  // A jump far beyond the program ends the run successfully: not disabled.
  ProgramRunner past("mov r0, 1\n jmp @100000\n mov r0, 2\n");
  past.Run({});
  EXPECT_EQ(past.Reg(0), 1u);
  EXPECT_FALSE(past.Disabled());
  // Also through a register holding a wild target.
  ProgramRunner wild("mov r1, 0xFFFFFFFF\n jmp r1\n");
  wild.Run({});
  EXPECT_FALSE(wild.Disabled());
}

TEST(FilterMachine, CallAndReturn) {
  ProgramRunner runner(R"(
      mov r0, 3
      call double
      call double
      ret             ; stack empty: the run ends
  double:
      add r0, r0
      ret
  )");
  runner.Run({});
  EXPECT_EQ(runner.Reg(0), 12u);
  EXPECT_EQ(runner.Reg(7), kav::kFilterMemorySize);
}

TEST(FilterMachine, StepLimitDisablesTheFilterForGood) {
  // Each round costs two steps (dec, taken jnz); the limit is 25,000,000.
  const char* kCountdown = R"(
      mov r1, r0          ; rounds
  again:
      dec r1
      jnz again
      mov r2, 77
  )";
  ProgramRunner fits(kCountdown);
  fits.Run({}, 12500000);
  EXPECT_FALSE(fits.Disabled());
  EXPECT_EQ(fits.Reg(2), 77u);

  ProgramRunner over(kCountdown);
  over.machine.registers[2] = 0;
  over.Run({1, 2, 3}, 12500001);
  EXPECT_TRUE(over.Disabled());
  EXPECT_NE(over.Reg(2), 77u);
  // Later runs of the same filter return at once: the block passes as is.
  EXPECT_EQ(over.Run({4, 5, 6}, 1), (Bytes{4, 5, 6}));
  EXPECT_EQ(over.Reg(1), 0u);  // registers set up, nothing executed
}

TEST(FilterMachine, ByteModeAndWritesIntoImmediates) {
  ProgramRunner bytes(R"(
      mov r0, 0x11223344
      mov.b r0, 0x99        ; only the low byte
      mov r1, 0
      mov [r1], 0xAABBCCFF
      add.b [r1], 1         ; the byte wraps to 0, its neighbours stay
      mov r2, [r1]
  )");
  bytes.Run({});
  EXPECT_EQ(bytes.Reg(0), 0x11223399u);
  EXPECT_EQ(bytes.Reg(2), 0xAABBCC00u);

  // xchg with an immediate keeps the register's value in the instruction,
  // which later runs of the same known filter see.
  ProgramRunner counter("xchg r0, 5\n");
  counter.Run({}, 100);
  EXPECT_EQ(counter.Reg(0), 5u);
  counter.Run({}, 200);
  EXPECT_EQ(counter.Reg(0), 100u);
  EXPECT_EQ(counter.known.instructions[0].second.value, 200u);
}

TEST(FilterMachine, OutputSliceMovesResizesAndClips) {
  // Writes the block reversed behind itself and reports that as the output.
  const char* kReverse = R"(
      mov r0, r4        ; source index
      mov r1, r4        ; destination
  next:
      test r0, r0
      jz done
      dec r0
      mov.b [r1], [r0]
      inc r1
      jmp next
  done:
      mov [r3+0x20], r4
      mov [r3+0x1C], r4
  )";
  ProgramRunner reverse(kReverse);
  EXPECT_EQ(reverse.Run({1, 2, 3, 4, 5}), (Bytes{5, 4, 3, 2, 1}));

  struct Case {
    uint32_t pos, size, outPos, outSize;
  };
  const Case cases[] = {
      {0x10, 4, 0x10, 4},
      {0x40010, 4, 0x10, 4},    // reduced modulo the memory size
      {0x3FFF0, 0x10, 0, 0},    // reaches the end: empty
      {0x3FFF0, 0xF, 0x3FFF0, 0xF},
      {0xFFFFFFFF, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ProgramRunner r("mov [r3+0x20], r0\n mov [r3+0x1C], r1\n");
    Bytes out = r.Run({}, c.pos, c.size);
    EXPECT_EQ(out.size(), c.outSize) << std::hex << c.pos;
    EXPECT_EQ(r.outputOffset, c.outPos) << std::hex << c.pos;
  }
}

TEST(FilterMachine, StaticDataFollowsGlobalData) {
  ProgramRunner r(R"(
      .static 11 22 33 44
      mov r0, [r3+0x40]
  )");
  r.Run({});
  EXPECT_EQ(r.Reg(0), 0x44332211u);
}

TEST(FilterMachine, HostileProgramsStayInside) {
  // Each of these would leave a careless machine; here they must only touch
  // machine memory (checked by the sanitizer builds) and end.
  const char* programs[] = {
      "mov r0, 0xFFFFFFFF\n mov [r0+0x7FFFFFFF], r0\n mov r1, [r0+0x12345678]\n",
      "mov [0x3FFFE], 0x11223344\n mov r0, [0x3FFFE]\n mov r1, [0xFFFFFFFF]\n",
      "mov r7, 0\n push r1\n push r1\n pop r2\n pusha\n popa\n pushf\n popf\n",
      "mov r7, 2\n call inner\n inner: mov r7, 0xFFFFFFFF\n pusha\n popa\n ret\n",
      "mov r7, 0x3FFFC\n push 0x7FFFFFFF\n ret\n",  // return far beyond the end
      "mov r7, 0\n ret\n",
      "mov r0, 1\n shl r0, 0xFFFFFFFF\n sar r0, 0x80000000\n shr r0, 32\n",
      "mov r0, 0\n div r0, r0\n div.b r0, 0x100\n",
      "jmp r7\n",
      "call [r3]\n",
  };
  for (const char* code : programs) {
    ProgramRunner r(code);
    r.Run(Bytes(64, 0xE8));
  }
  ProgramRunner guard("mov [0x3FFFE], 0x11223344\n mov r0, [0x3FFFE]\n");
  guard.Run({});
  EXPECT_EQ(guard.Reg(0), 0x11223344u);
}

TEST(FilterMachine, AssemblerRejectsMistakes) {
  EXPECT_THROW(kavpack::AssembleFilter("bogus r0"), std::runtime_error);
  EXPECT_THROW(kavpack::AssembleFilter("jmp nowhere"), std::runtime_error);
  EXPECT_THROW(kavpack::AssembleFilter("mov r0"), std::runtime_error);
  EXPECT_THROW(kavpack::AssembleFilter("push.b r0"), std::runtime_error);
}

}  // namespace
}  // namespace filtertest

namespace filtertest {
namespace {

// The creator's code strings must hit the recognition table (size and
// CRC-32) and pass the check byte, or the module would interpret them.
TEST(StandardFilterCode, MatchesRecognitionAndCheckByte) {
  for (const kav::StandardFilterCode& entry : kav::kStandardFilterCodes) {
    const Bytes& code = kavpack::StandardFilterCode(entry.kind);
    EXPECT_EQ(code.size(), entry.size) << entry.kind;
    EXPECT_EQ(kav::Crc32(code.data(), code.size()), entry.crc) << entry.kind;
    uint8_t check = 0;
    for (size_t i = 1; i < code.size(); i++) check ^= code[i];
    EXPECT_EQ(check, code[0]) << entry.kind;
    EXPECT_EQ(kav::IdentifyStandardFilter(code.data(), static_cast<uint32_t>(code.size())), entry.kind);

    ProgramRunner runner(code);
    ASSERT_EQ(runner.known.instructionCount, 2u);
    EXPECT_EQ(runner.known.instructions[0].opcode, static_cast<uint32_t>(kav::kOpStandard));
    EXPECT_EQ(runner.known.instructions[0].first.value, entry.kind);
  }
}

// Forward x86 and IA-64 transforms against the module's filters, also at
// file positions where 32-bit offsets wrap.
TEST(StandardFilterCode, ForwardTransformsInvertTheModulesFilters) {
  std::mt19937 rng(5);
  for (uint32_t filePos : {0u, 1000u, 0x7FFFFF00u, 0xFFFFFFF0u, 0x00FFFFF0u}) {
    Bytes original(4096);
    for (auto& b : original) b = static_cast<uint8_t>(rng() % 3 == 0 ? 0xE8 + rng() % 2 : rng());
    for (uint32_t kind : {1u, 2u, 3u}) {
      Bytes coded = original;
      if (kind == 3) {
        for (size_t p = 0; p < coded.size(); p += 16) coded[p] = static_cast<uint8_t>(0x10 + rng() % 16);
        Bytes base = coded;
        kavpack::ForwardIa64(coded.data(), coded.size(), filePos);
        ProgramRunner runner(kavpack::StandardFilterCode(3));
        runner.machine.CopyIntoMemory(0, coded.data(), static_cast<uint32_t>(coded.size()));
        uint32_t regs[8] = {0, 0, 0, kav::kFilterGlobalArea, static_cast<uint32_t>(coded.size()), 0, filePos, 0};
        kav::RunStandardFilter(3, runner.machine.Memory(), regs);
        EXPECT_TRUE(Bytes(runner.machine.Memory(), runner.machine.Memory() + coded.size()) == base) << filePos;
        continue;
      }
      ASSERT_TRUE(kavpack::ForwardX86(coded.data(), coded.size(), filePos, kind == 2)) << filePos;
      ProgramRunner runner(kavpack::StandardFilterCode(kind));
      runner.machine.CopyIntoMemory(0, coded.data(), static_cast<uint32_t>(coded.size()));
      uint32_t regs[8] = {0, 0, 0, kav::kFilterGlobalArea, static_cast<uint32_t>(coded.size()), 0, filePos, 0};
      kav::RunStandardFilter(kind, runner.machine.Memory(), regs);
      EXPECT_TRUE(Bytes(runner.machine.Memory(), runner.machine.Memory() + coded.size()) == original)
          << kind << " at " << filePos;
    }
  }
}

}  // namespace
}  // namespace filtertest
