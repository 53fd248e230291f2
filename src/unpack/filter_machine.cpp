/*
 * Runs filter programs on a small virtual machine. LoadProgram checks the code's XOR byte and
 * turns the code into a FilterInstruction list. When IdentifyStandardFilter recognises the code,
 * the list is a single standard-filter instruction instead. RunProgram loads registers and the
 * global and static data into machine memory, runs Interpret under a per-run step limit and a
 * shared step budget, then reads the output place back from the global area. Memory comes from
 * ObtainMemory, and RunProgram expects it to be held already.
 */
#include "unpack/filter_machine.h"

#include <cstdlib>
#include <cstring>

#include "unpack/bit_reader.h"
#include "unpack/standard_filters.h"

namespace kav {

// One entry per opcode in the order the names show. The low two bits give the operand count (props
// & 3), and other bits are tested as kPropByteMode, kPropJump and kPropCallRet. For example, mov's
// 6 gives two operands and jz's 41 gives one.
const uint8_t kFilterOpcodeProperties[kFilterOpcodeCount] = {
    6,  70, 70, 70, 41, 41, 69, 69, 9,  70,   // mov cmp add sub jz jnz inc dec jmp xor
    70, 70, 70, 41, 41, 41, 41, 41, 41, 1,    // and or test js jns jb jbe ja jae push
    1,  17, 16, 5,  70, 70, 70, 69, 0,  0,    // pop call ret not shl shr sar neg pusha popa
    32, 64, 2,  2,  6,  6,  6,  102, 102, 0,  // pushf popf movzx movsx xchg mul div adc sbb print
};

FilterMachine::~FilterMachine() { std::free(memory_); }

bool FilterMachine::ObtainMemory() {
  // The block is allocated once and reused for every later run.
  if (memory_ != nullptr) return true;
  // Zeroed so that runs are reproducible even for programs that read memory
  // they never wrote.
  memory_ = static_cast<uint8_t*>(std::calloc(kFilterMemorySize + kFilterGuardSize, 1));
  return memory_ != nullptr;
}

// The copy is cut at the end of memory: at offset kFilterMemorySize - 10, a 100-byte source copies
// 10 bytes. memmove is used because the source may itself lie in machine memory.
void FilterMachine::CopyIntoMemory(uint32_t offset, const uint8_t* source, uint32_t size) {
  if (size == 0 || offset >= kFilterMemorySize || source == memory_ + offset) return;
  uint32_t room = kFilterMemorySize - offset;
  std::memmove(memory_ + offset, source, size < room ? size : room);
}

namespace {

// A leading 1 bit means a register in the next three bits (w = 0xA000 gives register 2). A 00
// prefix means an immediate. A 01 prefix means memory: register-indirect, register plus a number,
// or, with both following bits set, a number alone.
void DecodeOperand(CheckedBits& bits, FilterOperand& op, bool byteMode) {
  uint32_t w = bits.Peek16();
  if (w & 0x8000) {
    op.kind = kOperandRegister;
    op.value = (w >> 12) & 7;
    bits.Skip(4);
  } else if ((w & 0xC000) == 0) {
    op.kind = kOperandImmediate;
    if (byteMode) {
      op.value = (w >> 6) & 0xFF;
      bits.Skip(10);
    } else {
      bits.Skip(2);
      op.value = bits.ReadNumber();
    }
  } else {
    op.kind = kOperandMemory;
    if ((w & 0x2000) == 0) {
      op.value = (w >> 10) & 7;
      op.base = 0;
      bits.Skip(6);
    } else if ((w & 0x1000) == 0) {
      op.value = (w >> 9) & 7;
      bits.Skip(7);
      op.base = bits.ReadNumber();
    } else {
      op.value = kNoBaseRegister;
      bits.Skip(4);
      op.base = bits.ReadNumber();
    }
  }
}

// Jump and call immediates are stored compactly relative to the instruction
// (small forward and backward hops) or, from 256 on, as absolute indexes.
uint32_t JumpTarget(uint32_t v, uint32_t index) {
  // 0..7 hop forward 0..7, 8..15 hop back 8..1, 16..135 hop forward 8..127, and 136..255 hop back
  // 128..9. A hop before index 0 wraps to a huge index, which Interpret treats as past the end and
  // finishes.
  if (v >= 256) return v - 256;
  if (v >= 136) v -= 264;
  else if (v >= 16) v -= 8;
  else if (v >= 8) v -= 16;
  return index + v;
}

}  // namespace

bool FilterMachine::LoadProgram(const uint8_t* code, uint32_t size, FilterProgram& program) {
  InstructionList& list = program.instructions;
  // Shrinking keeps the storage, so reloading a program reuses it.
  list.Shrink(0);
  CheckedBits bits(code, size);
  uint8_t check = 0;
  // Byte 0 must equal the XOR of all later bytes; otherwise the program consists of only the
  // return appended below.
  for (uint32_t i = 1; i < size; i++) check ^= code[i];
  bits.Skip(8);

  if (size != 0 && check == code[0]) {
    uint32_t kind = IdentifyStandardFilter(code, size);
    if (kind != 0) {
      FilterInstruction in{};
      in.opcode = kOpStandard;
      in.first = {kOperandImmediate, kind, 0};
      in.second = {kOperandNone, 0, 0};
      if (!list.TryPush(in)) return false;
    } else {
      // One flag bit announces static data: a count-minus-one number, then that many bytes,
      // stopping early at the end of the code.
      if (bits.Read(1)) {
        uint32_t n = bits.ReadNumber() + 1;
        for (uint32_t i = 0; i < n && bits.BytePos() < size; i++)
          if (!program.staticData.TryPush(static_cast<uint8_t>(bits.Read(8)))) return false;
      }
      while (bits.BytePos() < size) {
        FilterInstruction in{};
        uint32_t w = bits.Peek16();
        // A 0 top bit gives a 4-bit opcode 0..7. Otherwise the six bits (32..63) minus 24 give
        // 8..39, so the lookup below stays within the 40 listed entries.
        if ((w & 0x8000) == 0) {
          in.opcode = w >> 12;
          bits.Skip(4);
        } else {
          in.opcode = (w >> 10) - 24;
          bits.Skip(6);
        }
        uint8_t props = kFilterOpcodeProperties[in.opcode];
        if (props & kPropByteMode) in.byteMode = static_cast<uint8_t>(bits.Read(1));
        in.first = {kOperandNone, 0, 0};
        in.second = {kOperandNone, 0, 0};
        uint32_t operands = props & 3;
        if (operands >= 1) DecodeOperand(bits, in.first, in.byteMode != 0);
        if (operands == 2) DecodeOperand(bits, in.second, in.byteMode != 0);
        // list.Size() is this instruction's own index, the base for the relative forms.
        if (operands == 1 && (props & (kPropJump | kPropCallRet)) && in.first.kind == kOperandImmediate)
          in.first.value = JumpTarget(in.first.value, list.Size());
        if (!list.TryPush(in)) return false;
      }
    }
  }
  // Every program ends in a return, so straight-line code always stops.
  FilterInstruction ret{};
  // The return is appended even after a failed check or for empty code.
  ret.opcode = kOpRet;
  ret.first = ret.second = {kOperandNone, 0, 0};
  if (!list.TryPush(ret)) return false;
  program.instructionCount = list.Size();
  return true;
}

void FilterMachine::RunProgram(FilterProgram& program) {
  // Registers 0..6 come from the program. Register 7 is the stack pointer, starting at the top of
  // memory.
  for (int i = 0; i < 7; i++) registers[i] = program.initialRegisters[i];
  uint32_t g = program.globalData.Size();
  if (g > kFilterGlobalAreaSize) g = kFilterGlobalAreaSize;
  CopyIntoMemory(kFilterGlobalArea, program.globalData.Data(), g);
  uint32_t s = program.staticData.Size();
  // Static data follows the global data in whatever room the global area has left; if the global
  // data fills the area, none is copied.
  if (s > kFilterGlobalAreaSize - g) s = kFilterGlobalAreaSize - g;
  if (s != 0) CopyIntoMemory(kFilterGlobalArea + g, program.staticData.Data(), s);
  registers[7] = kFilterMemorySize;
  flags = 0;

  InstructionList& code = program.Code();
  uint32_t count = program.instructionCount;
  if (count > code.Size()) count = code.Size();
  // A filter whose code never loaded has no instructions and leaves its
  // block as it is.
  if (count != 0) {
    int32_t limit = stepLimit;
    // The run may take the smaller of stepLimit and the remaining budget, with a budget at or
    // below zero giving 0, in which case Interpret is not called.
    if (stepBudget < limit) limit = stepBudget > 0 ? static_cast<int32_t>(stepBudget) : 0;
    bool finished = limit > 0 && Interpret(code.Data(), count, limit);
    // stepsLeft_ is what Interpret left unused, so the budget is charged only for steps actually
    // taken.
    if (limit > 0) stepBudget -= limit - stepsLeft_;
    if (!finished) {
      // With its first instruction turned into a return, later runs of this program end at once,
      // because register 7 starts at kFilterMemorySize and the return then finishes.
      code[0].opcode = kOpRet;
      // Only a run cut short by the shared budget, not by the per-run limit, marks it spent.
      if (limit < stepLimit) budgetSpent = true;
    }
  }

  uint32_t pos = LoadLe32(memory_ + kFilterGlobalArea + kGlobalOutputPos) & kFilterMemoryMask;
  uint32_t size = LoadLe32(memory_ + kFilterGlobalArea + kGlobalBlockLength) & kFilterMemoryMask;
  // Both values are masked, but an output that reaches or passes the end of memory becomes an
  // empty output at offset 0.
  if (pos + size >= kFilterMemorySize) pos = size = 0;
  program.outputData = memory_ + pos;
  program.outputSize = size;
}

namespace {

// The cell an operand designates: a 32-bit word (register or the operand's
// own value field) or a place in machine memory.
struct Cell {
  // locate fills exactly one of the two: word for registers and for an immediate's own value
  // field, bytes for memory.
  uint32_t* word;
  uint8_t* bytes;

  uint32_t Get(bool byteMode) const {
    // Memory words are little-endian. A word at the last masked addresses runs into the guard
    // bytes allocated in ObtainMemory.
    if (bytes != nullptr) return byteMode ? bytes[0] : LoadLe32(bytes);
    return byteMode ? (*word & 0xFF) : *word;
  }
  void Set(bool byteMode, uint32_t v) const {
    if (bytes != nullptr) {
      if (byteMode) bytes[0] = static_cast<uint8_t>(v);
      else StoreLe32(bytes, v);
    } else {
      *word = byteMode ? ((*word & ~0xFFu) | (v & 0xFF)) : v;
    }
  }
};

inline uint32_t ZeroOrSign(uint32_t r) { return r == 0 ? kFlagZero : (r & kFlagSign); }
// Additions and subtractions: a zero result shows only the zero flag.
inline uint32_t ArithFlags(uint32_t r, bool carry) {
  return r == 0 ? kFlagZero : ((carry ? kFlagCarry : 0) | (r & kFlagSign));
}

}  // namespace

bool FilterMachine::Interpret(FilterInstruction* list, uint32_t count, int32_t limit) {
  uint32_t* const r = registers;
  uint8_t* const mem = memory_;
  // Register numbers are masked to 0..7. A memory operand whose register number is 8 or more uses
  // its base alone, and every address wraps by kFilterMemoryMask.
  auto locate = [r, mem](FilterOperand& op) -> Cell {
    switch (op.kind) {
      case kOperandRegister:
        return {&r[op.value & 7], nullptr};
      case kOperandMemory: {
        uint32_t reg = op.value < 8 ? r[op.value] : 0;
        return {nullptr, mem + ((reg + op.base) & kFilterMemoryMask)};
      }
      default:
        return {&op.value, nullptr};
    }
  };
  auto stack = [mem, r]() { return mem + (r[7] & kFilterMemoryMask); };

  // The count of steps left. Ordinary instructions take one each; transfers take one and are where
  // the limit is checked.
  int32_t steps = limit;
  uint32_t ip = 0;
// Every way out leaves the steps not taken behind for the budget.
#define KAV_END(result) \
  {                     \
    stepsLeft_ = steps; \
    return result;      \
  }

// Control transfer: past the end finishes the run, otherwise it costs a step
// and the step limit is checked.
#define KAV_TRANSFER(target)                  \
  {                                           \
    uint32_t t_ = (target);                   \
    if (t_ >= count) KAV_END(true);           \
    if (--steps <= 0) KAV_END(false);         \
    ip = t_;                                  \
    continue;                                 \
  }

  for (;;) {
    if (ip >= count) KAV_END(true);
    FilterInstruction& in = list[ip];
    const bool bm = in.byteMode != 0;
    // Both operands are located first, even for instructions with none; those locate to their own
    // value fields.
    const Cell a = locate(in.first);
    const Cell b = locate(in.second);
    switch (in.opcode) {
      case kOpMov:
        a.Set(bm, b.Get(bm));
        break;
      case kOpCmp: {
        // The carry flag means a borrow: 3 - 5 gives 0xFFFFFFFE, which exceeds 3. The flags always
        // come from the 32-bit result, even in byte mode.
        uint32_t x = a.Get(bm), v = x - b.Get(bm);
        flags = ArithFlags(v, v > x);
        break;
      }
      case kOpAdd: {
        uint32_t x = a.Get(bm), v = x + b.Get(bm);
        // The carry flag means the 32-bit sum wrapped and came out smaller than the first operand.
        flags = ArithFlags(v, v < x);
        a.Set(bm, v);
        break;
      }
      case kOpSub: {
        uint32_t x = a.Get(bm), v = x - b.Get(bm);
        flags = ArithFlags(v, v > x);
        a.Set(bm, v);
        break;
      }
      case kOpJz:
        if (flags & kFlagZero) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJnz:
        if (!(flags & kFlagZero)) KAV_TRANSFER(a.Get(false));
        break;
      case kOpInc: {
        uint32_t v = a.Get(bm) + 1;
        flags = ZeroOrSign(v);
        a.Set(bm, v);
        break;
      }
      case kOpDec: {
        uint32_t v = a.Get(bm) - 1;
        flags = ZeroOrSign(v);
        a.Set(bm, v);
        break;
      }
      case kOpJmp:
        KAV_TRANSFER(a.Get(false));
      case kOpXor: {
        uint32_t v = a.Get(bm) ^ b.Get(bm);
        flags = ZeroOrSign(v);
        a.Set(bm, v);
        break;
      }
      case kOpAnd: {
        uint32_t v = a.Get(bm) & b.Get(bm);
        flags = ZeroOrSign(v);
        a.Set(bm, v);
        break;
      }
      case kOpOr: {
        uint32_t v = a.Get(bm) | b.Get(bm);
        flags = ZeroOrSign(v);
        a.Set(bm, v);
        break;
      }
      case kOpTest:
        flags = ZeroOrSign(a.Get(bm) & b.Get(bm));
        break;
      case kOpJs:
        if (flags & kFlagSign) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJns:
        if (!(flags & kFlagSign)) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJb:
        if (flags & kFlagCarry) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJbe:
        if (flags & (kFlagCarry | kFlagZero)) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJa:
        if (!(flags & (kFlagCarry | kFlagZero))) KAV_TRANSFER(a.Get(false));
        break;
      case kOpJae:
        if (!(flags & kFlagCarry)) KAV_TRANSFER(a.Get(false));
        break;
      case kOpPush: {
        uint32_t v = a.Get(false);
        // The pointer moves down first, then the value is stored at the masked address.
        r[7] -= 4;
        StoreLe32(stack(), v);
        break;
      }
      case kOpPop:
        a.Set(false, LoadLe32(stack()));
        r[7] += 4;
        break;
      case kOpCall: {
        uint32_t target = a.Get(false);
        r[7] -= 4;
        // The return target is the index of the instruction after the call.
        StoreLe32(stack(), ip + 1);
        KAV_TRANSFER(target);
      }
      case kOpRet: {
        // A return with nothing pushed (register 7 still at or above kFilterMemorySize) or to an
        // index past the code ends the run as finished.
        if (r[7] >= kFilterMemorySize) KAV_END(true);
        uint32_t t = LoadLe32(stack());
        if (t >= count) KAV_END(true);
        if (--steps <= 0) KAV_END(false);
        r[7] += 4;
        ip = t;
        continue;
      }
      case kOpNot:
        a.Set(bm, ~a.Get(bm));
        break;
      case kOpShl: {
        uint32_t x = a.Get(bm), n = b.Get(bm);
        uint32_t v = x << (n & 31);
        // The carry flag is the last bit shifted out, bit 32 - n of the operand: x = 0x80000001
        // with n = 1 gives 2 with carry set.
        flags = ZeroOrSign(v) | ((x << ((n - 1) & 31)) >> 31);
        a.Set(bm, v);
        break;
      }
      case kOpShr: {
        uint32_t x = a.Get(bm), n = b.Get(bm);
        uint32_t v = x >> (n & 31);
        // The carry flag is bit n - 1 of the operand, the last bit shifted out.
        flags = ZeroOrSign(v) | ((x >> ((n - 1) & 31)) & kFlagCarry);
        a.Set(bm, v);
        break;
      }
      case kOpSar: {
        uint32_t x = a.Get(bm), n = b.Get(bm);
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(x) >> (n & 31));
        flags = ZeroOrSign(v) | ((x >> ((n - 1) & 31)) & kFlagCarry);
        a.Set(bm, v);
        break;
      }
      case kOpNeg: {
        uint32_t v = 0u - a.Get(bm);
        // Any nonzero result sets carry, as a borrow from zero.
        flags = v == 0 ? kFlagZero : (kFlagCarry | (v & kFlagSign));
        a.Set(bm, v);
        break;
      }
      case kOpPusha: {
        uint32_t sp = r[7];
        // Registers 0..7 go to sp - 4 down to sp - 32, so register 0 lies highest.
        for (int i = 0; i < 8; i++) StoreLe32(mem + ((sp - 4 - 4 * i) & kFilterMemoryMask), r[i]);
        r[7] = sp - 32;
        break;
      }
      case kOpPopa: {
        uint32_t p = r[7];
        // Reads back in reverse order, so register 7 gets the value pusha stored for it, its value
        // before pusha.
        for (int i = 0; i < 8; i++) r[7 - i] = LoadLe32(mem + ((p + 4 * i) & kFilterMemoryMask));
        break;
      }
      case kOpPushf:
        r[7] -= 4;
        StoreLe32(stack(), flags);
        break;
      case kOpPopf:
        flags = LoadLe32(stack());
        r[7] += 4;
        break;
      case kOpMovzx:
        a.Set(false, b.Get(true));
        break;
      case kOpMovsx:
        // The low byte is sign-extended, so 0x80 becomes 0xFFFFFF80.
        a.Set(false, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b.Get(true)))));
        break;
      case kOpXchg: {
        uint32_t x = a.Get(bm);
        a.Set(bm, b.Get(bm));
        b.Set(bm, x);
        break;
      }
      case kOpMul:
        a.Set(bm, a.Get(bm) * b.Get(bm));
        break;
      case kOpDiv: {
        uint32_t d = b.Get(bm);
        // Division by zero leaves the destination unchanged.
        if (d != 0) a.Set(bm, a.Get(bm) / d);
        break;
      }
      case kOpAdc: {
        uint32_t c = flags & kFlagCarry;
        uint32_t x = a.Get(bm), v = x + b.Get(bm) + c;
        // With carry in, a result equal to x means the second operand plus one wrapped, which is
        // also a carry out.
        flags = ArithFlags(v, v < x || (v == x && c != 0));
        a.Set(bm, v);
        break;
      }
      case kOpSbb: {
        uint32_t c = flags & kFlagCarry;
        uint32_t x = a.Get(bm), v = x - b.Get(bm) - c;
        // With borrow in, a result equal to x means a full wrap, which is also a borrow.
        flags = ArithFlags(v, v > x || (v == x && c != 0));
        a.Set(bm, v);
        break;
      }
      case kOpStandard:
        // Standard filters work directly on machine memory and registers, chosen by the kind
        // stored in the first operand.
        RunStandardFilter(in.first.value, mem, r);
        break;
      default:  // print, and anything unknown, does nothing
        break;
    }
    ip++;
    // Steps may run out here without a check; the run then stops at the next transfer or return,
    // or finishes at the end of the code.
    steps--;
  }
#undef KAV_TRANSFER
#undef KAV_END
}

}  // namespace kav
