// Length-limited Huffman code lengths and canonical codes in the order the
// decoder's tables expect (by length, then by symbol value).
#pragma once
#include <cstdint>

namespace kavpack {

// lengths[i] = 0 for symbols with zero frequency. A single used symbol gets
// length 1. No length exceeds maxLength.
void BuildCodeLengths(const uint32_t* freq, unsigned count, unsigned maxLength, uint8_t* lengths);
// Canonical codes for the lengths (left-aligned nowhere: the code's value in
// `lengths[i]` bits).
void BuildCanonicalCodes(const uint8_t* lengths, unsigned count, uint16_t* codes);

}  // namespace kavpack
