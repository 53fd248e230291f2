// Character sets: the narrow ANSI code page (possibly multi-byte), the OEM code
// page of stored entry names, and UTF-16 wide names (char16_t everywhere; the
// Windows backend passes them to the W calls as they are).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

struct LeadByteTable {
  bool lead[256] = {};
  bool multiByte = false;
  // The ANSI code page is UTF-8: NextChar steps over whole UTF-8 sequences
  // (lead bytes then start sequences of two to four bytes).
  bool utf8 = false;
};
extern LeadByteTable g_leadBytes;
void BuildLeadByteTable();

// Non-zero major version on the NT family (the switch for wide calls).
int NtPlatformVersion();
// Test seam: makes NtPlatformVersion report the given value (0 = a system
// outside the NT family); a negative value restores the real answer.
void OverridePlatformVersionForTests(int major);

char* NextChar(const char* p);
char* FindCharDbcs(const char* s, char c);
char* FindLastCharDbcs(const char* s, char c);
char* LastCharOf(const char* s);

// The module's narrow text: on the NT family UTF-8 (the Windows backend turns
// it into UTF-16 at every system call), on Windows without the wide calls
// the ANSI code page, on POSIX the bytes of the locale. WideToAnsi and
// AnsiToWide convert to and from it.
bool WideToAnsi(const char16_t* wide, char* out, size_t capacity);
bool AnsiToWide(const char* narrow, char16_t* out, size_t capacity);
// In place; capacity is the size of the buffer (the ANSI form may be longer
// than the OEM one when the ANSI code page is UTF-8; it is cut at a whole
// character then).
void OemToAnsiInPlace(char* text, size_t capacity = 1024);
void AnsiToOemInPlace(char* text);
unsigned char UpperOemChar(unsigned char c);
// Text written in the system's ANSI code page (an 8-bit archive comment, a
// translation block) needs converting to the narrow text only where the two
// differ; the result may be up to three times as long. Returns its length
// (cut at a whole character to fit capacity - 1, and terminated).
bool NarrowIsAnsiCodePage();
size_t AnsiCodePageToNarrow(const char* text, size_t length, char* out, size_t capacity);
void WideToLeBytes(const char16_t* wide, uint8_t* out, size_t count);
void LeBytesToWide(const uint8_t* bytes, char16_t* out, size_t count);
void DecodeUtf8(const char* src, char16_t* out, size_t capacity);

// One character of a narrow string, upper-cased, as a comparable value; *next
// receives the position after it. Used by the case-insensitive comparisons.
uint32_t FoldedChar(const char* p, const char** next);

// Wide string helpers.
size_t WideLength(const char16_t* s);
// Copies at most capacity - 1 units and always terminates (capacity > 0).
void WideCopy(char16_t* dst, const char16_t* src, size_t capacity);
char16_t* WideFind(const char16_t* s, char16_t c);
char16_t* WideFindLast(const char16_t* s, char16_t c);
// True when every unit lies in 32..127 (the narrow form then says it all).
bool WideIsPlainAscii(const char16_t* s);

}  // namespace kav
