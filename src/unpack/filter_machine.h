// FilterMachine: the small virtual machine that runs the filter programs
// carried by compressed data. Programs come from the archive, so the machine
// is a sandbox: every memory access is reduced into its own 256 KB (plus a
// 4-byte guard for 32-bit accesses at the top), every jump target is checked
// against the program, and every run is bounded by a step limit.
#pragma once
#include <cstdint>

#include "platform/grow_array.h"

namespace kav {

constexpr uint32_t kFilterMemorySize = 0x40000;
constexpr uint32_t kFilterMemoryMask = kFilterMemorySize - 1;
constexpr uint32_t kFilterGuardSize = 4;
constexpr uint32_t kFilterWorkAreaSize = 0x3C000;
constexpr uint32_t kFilterGlobalArea = 0x3C000;
constexpr uint32_t kFilterGlobalAreaSize = 0x2000;
constexpr uint32_t kFilterGlobalHeaderSize = 0x40;
constexpr int32_t kFilterStepLimit = 25000000;
// The steps all runs of one entry may take together: a base for programs
// that prepare tables, and so many per byte of the window their blocks
// cover (a block run by several filters in a row counts once). The standard
// filters run natively at one step a run; interpreted programs of real
// archives take a few steps per byte. A hostile entry whose programs loop
// runs out after some milliseconds instead of a full step limit per program.
constexpr int64_t kFilterEntrySteps = 1 << 20;
constexpr int64_t kFilterStepsPerByte = 64;

// Offsets in the global area header.
constexpr uint32_t kGlobalBlockLength = 0x1C;  // read back as the output size
constexpr uint32_t kGlobalOutputPos = 0x20;
constexpr uint32_t kGlobalProducedLow = 0x24;
constexpr uint32_t kGlobalProducedHigh = 0x28;
constexpr uint32_t kGlobalUseCount = 0x2C;

constexpr uint32_t kFlagCarry = 1;
constexpr uint32_t kFlagZero = 2;
constexpr uint32_t kFlagSign = 0x80000000u;

enum FilterOpcode : uint32_t {
  kOpMov, kOpCmp, kOpAdd, kOpSub, kOpJz, kOpJnz, kOpInc, kOpDec, kOpJmp, kOpXor,
  kOpAnd, kOpOr, kOpTest, kOpJs, kOpJns, kOpJb, kOpJbe, kOpJa, kOpJae, kOpPush,
  kOpPop, kOpCall, kOpRet, kOpNot, kOpShl, kOpShr, kOpSar, kOpNeg, kOpPusha, kOpPopa,
  kOpPushf, kOpPopf, kOpMovzx, kOpMovsx, kOpXchg, kOpMul, kOpDiv, kOpAdc, kOpSbb, kOpPrint,
  kOpStandard,
};
constexpr uint32_t kFilterOpcodeCount = 40;  // opcodes that code can encode

// Opcode properties: operand count in bits 0-1, then these.
constexpr uint8_t kPropByteMode = 0x04;
constexpr uint8_t kPropJump = 0x08;
constexpr uint8_t kPropCallRet = 0x10;
constexpr uint8_t kPropReadsFlags = 0x20;
constexpr uint8_t kPropWritesFlags = 0x40;
extern const uint8_t kFilterOpcodeProperties[kFilterOpcodeCount];

enum OperandKind : uint32_t { kOperandRegister, kOperandImmediate, kOperandMemory, kOperandNone };
constexpr uint32_t kNoBaseRegister = 8;  // memory operand addressed by its base alone

// An operand's cell is found at run time (a register, the operand's own
// value field, or machine memory); no pointers are stored, so instruction
// lists can move and be shared freely.
struct FilterOperand {
  uint32_t kind;
  uint32_t value;  // register number, immediate value, or base register of memory
  uint32_t base;   // offset of a memory operand
};

struct FilterInstruction {
  uint32_t opcode;
  uint8_t byteMode;
  FilterOperand first;
  FilterOperand second;
};

using InstructionList = GrowArray<FilterInstruction>;

struct FilterProgram {
  InstructionList instructions;                  // a known filter's own code
  InstructionList* sharedInstructions = nullptr;  // a pending filter runs these
  uint32_t instructionCount = 0;
  GrowArray<uint8_t> globalData;
  GrowArray<uint8_t> staticData;
  uint32_t initialRegisters[7] = {};
  const uint8_t* outputData = nullptr;  // inside machine memory after a run
  uint32_t outputSize = 0;

  InstructionList& Code() { return sharedInstructions != nullptr ? *sharedInstructions : instructions; }
};

class FilterMachine {
 public:
  FilterMachine() = default;
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;
  ~FilterMachine();

  // The memory is obtained on first use and kept; its content persists.
  // False when there is no memory for it.
  [[nodiscard]] bool ObtainMemory();
  bool HasMemory() const { return memory_ != nullptr; }
  uint8_t* Memory() { return memory_; }

  // Decodes filter code into program.instructions (which must be empty).
  // False when the instructions found no memory (the program is unusable).
  [[nodiscard]] bool LoadProgram(const uint8_t* code, uint32_t size, FilterProgram& program);
  // Runs a program whose block already lies at memory offset 0; sets
  // outputData and outputSize.
  void RunProgram(FilterProgram& program);
  // Moves min(size, memory size - offset) bytes to offset (overlap allowed).
  void CopyIntoMemory(uint32_t offset, const uint8_t* source, uint32_t size);

  uint32_t registers[8] = {};
  uint32_t flags = 0;
  // Control transfers a run may make. Only fuzzing lowers it, to keep
  // endless loops cheap.
  int32_t stepLimit = kFilterStepLimit;
  // Steps the runs to come may still take (see kFilterEntrySteps); the
  // decoder sets it per entry. A run it cuts short sets budgetSpent, and
  // further runs do not start.
  int64_t stepBudget = INT64_MAX;
  bool budgetSpent = false;
  void StartEntryBudget() {
    stepBudget = kFilterEntrySteps;
    budgetSpent = false;
  }
  // A block of the window about to be filtered adds to the budget.
  void CreditBlock(uint32_t length) {
    if (stepBudget < INT64_MAX / 2) stepBudget += kFilterStepsPerByte * length;
  }

 private:
  bool Interpret(FilterInstruction* list, uint32_t count, int32_t limit);
  uint8_t* memory_ = nullptr;
  int32_t stepsLeft_ = 0;  // of the last run
};

// 32-bit little-endian access to machine memory.
inline uint32_t LoadLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace kav
