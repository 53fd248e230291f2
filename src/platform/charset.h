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
};
extern LeadByteTable g_leadBytes;
void BuildLeadByteTable();

// Non-zero major version on the NT family (the switch for wide calls).
int NtPlatformVersion();

char* NextChar(const char* p);
char* FindCharDbcs(const char* s, char c);
char* FindLastCharDbcs(const char* s, char c);
char* LastCharOf(const char* s);

bool WideToAnsi(const char16_t* wide, char* out, size_t capacity);
bool AnsiToWide(const char* narrow, char16_t* out, size_t capacity);
void OemToAnsiInPlace(char* text);
void AnsiToOemInPlace(char* text);
unsigned char UpperOemChar(unsigned char c);
void WideToLeBytes(const char16_t* wide, uint8_t* out, size_t count);
void LeBytesToWide(const uint8_t* bytes, char16_t* out, size_t count);
void DecodeUtf8(const char* src, char16_t* out, size_t capacity);

// Wide string helpers.
size_t WideLength(const char16_t* s);
void WideCopy(char16_t* dst, const char16_t* src, size_t capacity);

}  // namespace kav
