// The wide/narrow choice of the Windows backend: the W call only on the NT
// family and only when the wide twin is present and non-empty.
#pragma once
#include <windows.h>

#include "platform/charset.h"

namespace kav::win32 {

inline bool UseWide(const char16_t* wide) { return wide && *wide && NtPlatformVersion() != 0; }
inline LPCWSTR W(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }
inline LPWSTR W(char16_t* s) { return reinterpret_cast<LPWSTR>(s); }
inline LPCSTR A(const char* s) { return s ? s : ""; }

}  // namespace kav::win32
