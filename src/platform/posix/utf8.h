// UTF-8 <-> UTF-16 helpers of the POSIX backend, whose ANSI code page is UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::posix {

// Decodes one UTF-8 sequence at p. Returns the code point, or 0xFFFD for a
// malformed sequence; *length receives the bytes consumed (at least 1).
uint32_t DecodeOne(const unsigned char* p, size_t* length);
// Appends the UTF-8 form of cp to out when it fits below end; returns the new
// position or null when it does not fit.
char* EncodeOne(uint32_t cp, char* out, const char* end);

}  // namespace kav::posix
