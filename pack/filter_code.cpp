/*
 * Turns filter programs and filter records into the bit-packed bytes the decoder reads.
 * FilterBitWriter packs values most significant bit first into a growing byte vector, and
 * PutNumber adds the variable-length number form on top; the assembler, the record encoder and the
 * operand writer all go through it. AssembleFilter works in two passes: it parses every line into
 * an opcode, operands and label positions, then writes the check byte placeholder, the optional
 * static data and each instruction with labels resolved, and SealFilterCode fills the check byte
 * last. EncodeFilterRecord builds a record's flag bits and body, and FilterRecordStreamBytes adds
 * the length code in front.
 */
#include "filter_code.h"

#include <cctype>
#include <map>
#include <stdexcept>

namespace kavpack {

// A new zero byte is appended whenever bits_ sits on a byte boundary, and each set bit is ORed in
// at position bits_ % 8 counted from the top. Example: Put(5, 3) on an empty writer gives the byte
// 0xA0 with bits_ = 3.
void FilterBitWriter::Put(uint32_t value, unsigned bits) {
  // Counts i from bits - 1 down to 0; bits = 0 writes nothing.
  for (unsigned i = bits; i-- > 0;) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    bits_++;
  }
}

// A 2-bit tag picks the width: 9 becomes 00 1001 (6 bits), 200 becomes 01 plus 8 bits, 0x1234
// becomes 10 plus 16 bits. Values below 16 always take the first branch, so tag 01 followed by a
// zero high nibble never occurs for 16..255. That leaves 01 0000 free to carry
// 0xFFFFFF00..0xFFFFFFFF in 14 bits, for example 0xFFFFFFF0 as 01 0000 11110000.
void FilterBitWriter::PutNumber(uint32_t v) {
  if (v < 16) {
    Put(0, 2);
    Put(v, 4);
  } else if (v < 256) {
    Put(1, 2);
    Put(v, 8);
  } else if (v >= 0xFFFFFF00u) {
    Put(1, 2);
    Put(0, 4);
    Put(v & 0xFF, 8);
  } else if (v < 0x10000) {
    Put(2, 2);
    Put(v, 16);
  } else {
    Put(3, 2);
    Put(v, 32);
  }
}

// Byte 0 is left out of the XOR, so any value already in it does not affect the result.
void SealFilterCode(std::vector<uint8_t>& code) {
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

namespace {

// Looked up by opcode. byteMode means a flag bit follows the opcode and ".b" is accepted. operands
// is the exact count checked while parsing. jump allows label and @N operands.
struct OpInfo {
  const char* name;
  uint32_t operands;
  bool byteMode;
  bool jump;  // single operand that is an instruction index
};

// The position in this table is the opcode: 0..7 are written in 4 bits, the rest in 6 bits as
// opcode + 24, so jmp (8) becomes 100000 and print (39) becomes 111111. Reordering entries changes
// every program's code.
const OpInfo kOps[40] = {
    {"mov", 2, true, false},    {"cmp", 2, true, false},    {"add", 2, true, false},
    {"sub", 2, true, false},    {"jz", 1, false, true},     {"jnz", 1, false, true},
    {"inc", 1, true, false},    {"dec", 1, true, false},    {"jmp", 1, false, true},
    {"xor", 2, true, false},    {"and", 2, true, false},    {"or", 2, true, false},
    {"test", 2, true, false},   {"js", 1, false, true},     {"jns", 1, false, true},
    {"jb", 1, false, true},     {"jbe", 1, false, true},    {"ja", 1, false, true},
    {"jae", 1, false, true},    {"push", 1, false, false},  {"pop", 1, false, false},
    {"call", 1, false, true},   {"ret", 0, false, false},   {"not", 1, true, false},
    {"shl", 2, true, false},    {"shr", 2, true, false},    {"sar", 2, true, false},
    {"neg", 1, true, false},    {"pusha", 0, false, false}, {"popa", 0, false, false},
    {"pushf", 0, false, false}, {"popf", 0, false, false},  {"movzx", 2, false, false},
    {"movsx", 2, false, false}, {"xchg", 2, true, false},   {"mul", 2, true, false},
    {"div", 2, true, false},    {"adc", 2, true, false},    {"sbb", 2, true, false},
    {"print", 0, false, false},
};

// Strips spaces, tabs and carriage returns; an all-blank string gives "".
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// kMemory without hasReg is an absolute address held in value. kLabel keeps the name until the
// second pass resolves it. kRaw holds the number given after '@'.
struct Operand {
  enum Kind { kRegister, kImmediate, kMemory, kLabel, kRaw } kind = kImmediate;
  uint32_t reg = 0;
  bool hasReg = false;
  uint32_t value = 0;
  std::string label;
};

// number is the source line, kept so that errors found in the second pass can name it.
struct Line {
  int number;
  uint32_t opcode;
  bool byteMode;
  std::vector<Operand> operands;
};

[[noreturn]] void Fail(int line, const std::string& what) {
  throw std::runtime_error("filter assembler, line " + std::to_string(line) + ": " + what);
}

// Base 0 lets stoull read 0x hex, leading-0 octal or decimal. A leading '-' negates modulo 2^32,
// so "-4" gives 0xFFFFFFFC.
uint32_t ParseNumber(const std::string& text, int line) {
  std::string t = Trim(text);
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t = Trim(t.substr(1));
  if (t.empty()) Fail(line, "number expected");
  size_t used = 0;
  unsigned long long v;
  try {
    v = std::stoull(t, &used, 0);
  } catch (const std::exception&) {
    Fail(line, "bad number '" + text + "'");
  }
  // The text must be used up entirely ("12x" fails) and must fit in 32 bits.
  if (used != t.size() || v > 0xFFFFFFFFull) Fail(line, "bad number '" + text + "'");
  uint32_t r = static_cast<uint32_t>(v);
  return negative ? 0u - r : r;
}

// Only r0 to r7 match, in either case; a register that is not a bare name leaves reg unchanged and
// returns false.
bool ParseRegister(const std::string& text, uint32_t& reg) {
  std::string t = Lower(Trim(text));
  if (t.size() == 2 && t[0] == 'r' && t[1] >= '0' && t[1] <= '7') {
    reg = static_cast<uint32_t>(t[1] - '0');
    return true;
  }
  return false;
}

// The tests run in a fixed order: register, memory, @raw, label (only for jump instructions, and
// only when the text starts with a letter or '_'), then number. So a name used as an operand of a
// non-jump instruction fails as a bad number.
Operand ParseOperand(const std::string& text, bool jump, int line) {
  Operand op;
  std::string t = Trim(text);
  if (t.empty()) Fail(line, "operand expected");
  if (ParseRegister(t, op.reg)) {
    op.kind = Operand::kRegister;
  } else if (t[0] == '[') {
    if (t.back() != ']') Fail(line, "']' expected");
    std::string inner = Trim(t.substr(1, t.size() - 2));
    op.kind = Operand::kMemory;
    // The search starts at index 1 so that "[-4]" keeps its sign in the number. Its head is not a
    // register, so the whole inner text is read as the absolute address 0xFFFFFFFC.
    size_t sign = inner.find_first_of("+-", 1);
    std::string head = Trim(inner.substr(0, sign));
    if (ParseRegister(head, op.reg)) {
      op.hasReg = true;
      if (sign != std::string::npos) {
        uint32_t v = ParseNumber(inner.substr(sign + 1), line);
        // "[r1-4]" stores 0 - 4, an offset that wraps to 0xFFFFFFFC.
        op.value = inner[sign] == '-' ? 0u - v : v;
      }
    } else {
      op.value = ParseNumber(inner, line);
    }
  } else if (t[0] == '@') {
    op.kind = Operand::kRaw;
    op.value = ParseNumber(t.substr(1), line);
  } else if (jump && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_')) {
    op.kind = Operand::kLabel;
    op.label = t;
  } else {
    op.value = ParseNumber(t, line);
  }
  return op;
}

// A register is 1rrr in 4 bits (r3 becomes 1011). An immediate is tag 00 followed by 8 bits in
// byte mode, or by a number otherwise. A label is written as its instruction index plus 256, so a
// target at index 5 becomes 261, written as tag 10 plus 16 bits. Jumps never take byte mode, so
// labels are never cut to 8 bits.
void PutOperand(FilterBitWriter& w, const Operand& op, bool byteMode, uint32_t labelTarget) {
  switch (op.kind) {
    case Operand::kRegister:
      w.Put(8 | op.reg, 4);
      break;
    case Operand::kMemory:
      // A zero offset takes the short form with no number.
      if (op.hasReg && op.value == 0) {
        w.Put(0x10 | op.reg, 6);  // 01 0 rrr
      } else if (op.hasReg) {
        w.Put(0x30 | op.reg, 7);  // 01 1 0 rrr
        w.PutNumber(op.value);
      } else {
        w.Put(0x7, 4);  // 01 11
        w.PutNumber(op.value);
      }
      break;
    default: {
      uint32_t v = op.kind == Operand::kLabel ? labelTarget + 256 : op.value;
      if (byteMode) {
        w.Put(0, 2);
        w.Put(v & 0xFF, 8);
      } else {
        w.Put(0, 2);
        w.PutNumber(v);
      }
      break;
    }
  }
}

}  // namespace

std::vector<uint8_t> AssembleFilter(const std::string& source) {
  std::map<std::string, uint32_t> labels;
  std::vector<Line> lines;
  std::vector<uint8_t> staticData;
  bool hasStatic = false;

  size_t pos = 0;
  int number = 0;
  // The test uses <= so that a last line without a newline is still read. An empty source reads
  // one empty line and yields two bytes: the check byte and a byte holding the zero static flag.
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string::npos) end = source.size();
    std::string text = source.substr(pos, end - pos);
    pos = end + 1;
    number++;
    // The ';' comment is cut off before labels are looked for.
    size_t comment = text.find(';');
    if (comment != std::string::npos) text.resize(comment);
    text = Trim(text);
    size_t colon = text.find(':');
    // A colon marks a label only when no space, tab or '[' comes before it. The label gets the
    // index of the next instruction, so a label on a line of its own points at the following
    // instruction, and .static lines do not count.
    if (colon != std::string::npos && text.find_first_of(" \t[") > colon) {
      std::string name = Trim(text.substr(0, colon));
      if (name.empty() || labels.count(name)) Fail(number, "bad or repeated label '" + name + "'");
      labels[name] = static_cast<uint32_t>(lines.size());
      text = Trim(text.substr(colon + 1));
    }
    if (text.empty()) continue;
    size_t space = text.find_first_of(" \t");
    std::string mnemonic = Lower(text.substr(0, space));
    std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
    // Bytes from every .static line are collected into one data section, read as hex without
    // needing 0x.
    if (mnemonic == ".static") {
      hasStatic = true;
      size_t i = 0;
      while (i < rest.size()) {
        size_t j = rest.find_first_of(" \t", i);
        if (j == std::string::npos) j = rest.size();
        std::string byte = rest.substr(i, j - i);
        if (!byte.empty()) staticData.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
        i = j + 1;
      }
      continue;
    }
    Line line{number, 0, false, {}};
    // The ".b" suffix is stripped only from mnemonics longer than two characters.
    if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".b") == 0) {
      line.byteMode = true;
      mnemonic.resize(mnemonic.size() - 2);
    }
    bool found = false;
    for (uint32_t op = 0; op < 40; op++)
      if (mnemonic == kOps[op].name) {
        line.opcode = op;
        found = true;
      }
    if (!found) Fail(number, "unknown instruction '" + mnemonic + "'");
    const OpInfo& info = kOps[line.opcode];
    if (line.byteMode && !info.byteMode) Fail(number, "no byte mode for '" + mnemonic + "'");
    std::vector<std::string> parts;
    if (!rest.empty()) {
      // Commas split operands only at bracket depth 0, so "[r1+4]" stays one part. An empty rest
      // gives no parts, which matches zero-operand instructions.
      int depth = 0;
      size_t startPart = 0;
      for (size_t i = 0; i <= rest.size(); i++) {
        if (i < rest.size() && rest[i] == '[') depth++;
        if (i < rest.size() && rest[i] == ']') depth--;
        if (i == rest.size() || (rest[i] == ',' && depth == 0)) {
          parts.push_back(rest.substr(startPart, i - startPart));
          startPart = i + 1;
        }
      }
    }
    if (parts.size() != info.operands) Fail(number, "wrong operand count for '" + mnemonic + "'");
    for (const std::string& p : parts) line.operands.push_back(ParseOperand(p, info.jump, number));
    lines.push_back(line);
  }

  // Second pass: every label is known now, so forward jumps resolve.
  FilterBitWriter w;
  w.Put(0, 8);  // check byte, sealed below
  w.Put(hasStatic ? 1 : 0, 1);
  if (hasStatic) {
    // The count is stored minus one: three static bytes write PutNumber(2).
    if (staticData.empty()) Fail(0, ".static needs at least one byte");
    w.PutNumber(static_cast<uint32_t>(staticData.size() - 1));
    for (uint8_t b : staticData) w.Put(b, 8);
  }
  for (const Line& line : lines) {
    if (line.opcode < 8) {
      w.Put(line.opcode, 4);
    } else {
      w.Put(line.opcode + 24, 6);
    }
    const OpInfo& info = kOps[line.opcode];
    // Only instructions with a byte mode carry the flag bit, and there it is always written, 0 or
    // 1.
    if (info.byteMode) w.Put(line.byteMode ? 1 : 0, 1);
    for (const Operand& op : line.operands) {
      uint32_t target = 0;
      if (op.kind == Operand::kLabel) {
        auto it = labels.find(op.label);
        if (it == labels.end()) Fail(line.number, "unknown label '" + op.label + "'");
        target = it->second;
      } else if (op.kind == Operand::kRaw && !info.jump) {
        Fail(line.number, "@ is for jump targets");
      }
      PutOperand(w, op, line.byteMode, target);
    }
  }
  // The last byte is padded with zero bits before sealing, so the check byte covers the padding
  // too.
  std::vector<uint8_t> code = w.Bytes();
  SealFilterCode(code);
  return code;
}

namespace {

// The table is a function-local static, built on first use and kept for the rest of the process.
const std::map<uint32_t, std::vector<uint8_t>>& StandardCodes() {
  // Found by pack/filter_code_gen.py: readable text whose first byte and last
  // six bytes are solved so that size, CRC-32 and check byte match what the
  // decoder recognises.
  static const std::map<uint32_t, std::vector<uint8_t>> codes = {
    // kind 1: x86 call
    {1, {0x4D, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x78, 0x38, 0x36, 0x20, 0x63, 0x61,
        0x6C, 0x6C, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0xFC,
        0x38, 0xF3, 0x60, 0x21, 0x66}},
    // kind 2: x86 call/jump
    {2, {0x7A, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x78, 0x38, 0x36, 0x20, 0x63, 0x61,
        0x6C, 0x6C, 0x2F, 0x6A, 0x75, 0x6D, 0x70, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20,
        0x73, 0x74, 0x61, 0x02, 0x17, 0x85, 0xB0, 0x64, 0x20}},
    // kind 3: ia64 branch
    {3, {0x60, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x69, 0x61, 0x36, 0x34, 0x20, 0x62,
        0x72, 0x61, 0x6E, 0x63, 0x68, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74,
        0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x69,
        0x61, 0x36, 0x34, 0x20, 0x62, 0x72, 0x61, 0x6E, 0x63, 0x68, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61,
        0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74,
        0x65, 0x72, 0x3A, 0x20, 0x69, 0x61, 0x36, 0x34, 0x20, 0x62, 0x72, 0x61, 0x6E, 0x63, 0x68, 0x20,
        0x6B, 0x61, 0xD6, 0x09, 0xE1, 0x6D, 0x63, 0x20}},
    // kind 6: delta
    {6, {0x6D, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0xAE, 0xFF, 0xD0, 0xE9, 0x65, 0x6C}},
    // kind 4: rgb predict
    {4, {0xAD, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x72, 0x67, 0x62, 0x20, 0x70, 0x72,
        0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74,
        0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x72,
        0x67, 0x62, 0x20, 0x70, 0x72, 0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61,
        0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74,
        0x65, 0x72, 0x3A, 0x20, 0x72, 0x67, 0x62, 0x20, 0x70, 0x72, 0x65, 0x64, 0x69, 0x63, 0x74, 0x20,
        0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64,
        0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x72, 0x67, 0x62, 0x20, 0x70, 0x72, 0xEA,
        0x99, 0xCC, 0x18, 0x75, 0x20}},
    // kind 5: audio predict
    {5, {0x29, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x20,
        0x70, 0x72, 0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20,
        0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A,
        0x20, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x20, 0x70, 0x72, 0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B,
        0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20,
        0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x20, 0x70, 0x72,
        0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74,
        0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x61,
        0x75, 0x64, 0x69, 0x6F, 0x20, 0x70, 0x72, 0x65, 0x64, 0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76,
        0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72, 0x64, 0x20, 0x66, 0x69,
        0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x61, 0x75, 0x64, 0x69, 0x6F, 0x20, 0x70, 0x72, 0x65, 0x64,
        0x69, 0x63, 0x74, 0x20, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E,
        0x64, 0x61, 0x9E, 0xA6, 0x84, 0xB7, 0x69, 0x6C}},
    // kind 7: case escape
    {7, {0x79, 0x6B, 0x61, 0x76, 0x70, 0x61, 0x63, 0x6B, 0x20, 0x73, 0x74, 0x61, 0x6E, 0x64, 0x61, 0x72,
        0x64, 0x20, 0x66, 0x69, 0x6C, 0x74, 0x65, 0x72, 0x3A, 0x20, 0x63, 0x61, 0x73, 0x65, 0x20, 0x65,
        0x73, 0x63, 0x11, 0xC7, 0x13, 0x93, 0x6B, 0x61}},
  };
  return codes;
}

}  // namespace

// Unknown kinds throw std::invalid_argument. The returned reference stays valid because the table
// is never destroyed before exit.
const std::vector<uint8_t>& StandardFilterCode(uint32_t kind) {
  const auto& codes = StandardCodes();
  auto it = codes.find(kind);
  if (it == codes.end()) throw std::invalid_argument("no standard filter of kind " + std::to_string(kind));
  return it->second;
}

// First-byte flags are 0x80 number, 0x40 add258, 0x20 block length, 0x10 registers and 0x08 global
// data. Body fields follow in that order, with the code placed between the registers and the
// global data. The code has no flag bit: its length and bytes are written whenever it is
// non-empty.
EncodedFilterRecord EncodeFilterRecord(const FilterRecordFields& record) {
  uint8_t first = 0;
  FilterBitWriter w;
  if (record.numberField) {
    first |= 0x80;
    w.PutNumber(*record.numberField);
  }
  if (record.add258) first |= 0x40;
  w.PutNumber(record.offset);
  if (record.blockLength) {
    first |= 0x20;
    w.PutNumber(*record.blockLength);
  }
  uint32_t mask = 0;
  // Bit i stands for register i and the mask is written as 7 bits, most significant first, so
  // setting only R0 gives 0000001.
  for (int i = 0; i < 7; i++)
    if (record.registers[i]) mask |= 1u << i;
  if (mask != 0) {
    first |= 0x10;
    w.Put(mask, 7);
    // Values follow in ascending register order, one for each set mask bit.
    for (int i = 0; i < 7; i++)
      if (record.registers[i]) w.PutNumber(*record.registers[i]);
  }
  if (!record.code.empty()) {
    w.PutNumber(static_cast<uint32_t>(record.code.size()));
    for (uint8_t b : record.code) w.Put(b, 8);
  }
  if (record.globalData) {
    first |= 0x08;
    w.PutNumber(static_cast<uint32_t>(record.globalData->size()));
    for (uint8_t b : *record.globalData) w.Put(b, 8);
  }
  EncodedFilterRecord out{first, w.Bytes()};
  if (out.body.empty()) out.body.push_back(0);
  // The stream length field holds at most 16 bits, so longer bodies are rejected here.
  if (out.body.size() > 0xFFFF) throw std::length_error("filter record too long");
  return out;
}

// The low three bits of the first byte give the length. A body of 1 to 6 bytes stores n - 1 there
// (4 bytes gives flags|3). Up to 262 bytes uses code 6 and one byte n - 7 (100 bytes writes 93).
// Larger bodies use code 7 and two big-endian bytes (300 bytes writes 0x01 0x2C). Masking with
// 0xF8 keeps stray low flag bits out of the length code.
std::vector<uint8_t> FilterRecordStreamBytes(const EncodedFilterRecord& record) {
  const std::vector<uint8_t>& body = record.body;
  const uint8_t first = record.flags & 0xF8;
  std::vector<uint8_t> out;
  size_t n = body.size();
  if (n <= 6) {
    out.push_back(static_cast<uint8_t>(first | (n - 1)));
  } else if (n <= 262) {
    out.push_back(first | 6);
    out.push_back(static_cast<uint8_t>(n - 7));
  } else {
    out.push_back(first | 7);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kavpack
