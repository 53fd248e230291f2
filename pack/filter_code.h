// Writing filter code and filter records: the bit writer for the filter
// formats, a small assembler for the filter machine, the standard filters'
// code strings and the record encoder.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavpack {

// Bits are written most significant first, as the decoder reads them.
class FilterBitWriter {
 public:
  void Put(uint32_t value, unsigned bits);  // 1 to 32 bits
  // The variable-length numbers of records and code.
  void PutNumber(uint32_t value);
  size_t BitCount() const { return bits_; }
  // The bytes written, the last one padded with zero bits.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Assembles a program for the filter machine. One instruction per line:
//   label:  mnemonic[.b] operand[, operand]   ; comment
// Operands: r0..r7; numbers (decimal, 0x hex, negative); memory [r1],
// [r1+16], [r1-4], [0x3c000]. Jumps and calls take a label, or @N for the
// raw encoded immediate (to exercise relative forms). ".b" selects byte mode.
// ".static" followed by hex bytes gives the data section. The result is the
// complete code, check byte first. Throws std::runtime_error on errors.
std::vector<uint8_t> AssembleFilter(const std::string& source);

// Sets byte 0 so that it equals the exclusive-or of the other bytes.
void SealFilterCode(std::vector<uint8_t>& code);

// The code strings the decoder recognises as standard filters (size, CRC-32
// and check byte as it expects). kind: 1 x86 calls, 2 x86 calls and jumps,
// 3 IA-64, 4 RGB, 5 audio, 6 delta, 7 case escape.
const std::vector<uint8_t>& StandardFilterCode(uint32_t kind);

// The fields of one filter record (what follows main symbol 257 or PPMd
// escape code 3).
struct FilterRecordFields {
  // Raw number field: 0 drops every filter and starts filter 0 afresh, n
  // selects filter n - 1. Without it the record reuses the last filter.
  std::optional<uint32_t> numberField;
  uint32_t offset = 0;  // block start relative to the decoder position
  bool add258 = false;
  std::optional<uint32_t> blockLength;  // otherwise the filter's last one
  std::array<std::optional<uint32_t>, 7> registers{};
  std::vector<uint8_t> code;  // written exactly when the filter is new
  std::optional<std::vector<uint8_t>> globalData;
};

struct EncodedFilterRecord {
  uint8_t flags = 0;          // bits 7..3 of the first byte
  std::vector<uint8_t> body;  // the record bytes (1 to 65535)
};
EncodedFilterRecord EncodeFilterRecord(const FilterRecordFields& record);
// The whole record as whole bytes in stream order: first byte (flags plus
// length code), length field, body. This is how a PPMd block carries it.
std::vector<uint8_t> FilterRecordStreamBytes(const EncodedFilterRecord& record);

}  // namespace kavpack
