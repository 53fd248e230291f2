// The wide/narrow choice of the Windows backend. The module's narrow text is
// UTF-8 on the NT family, where every call that takes or gives a name or a
// text is a W call converting at the call; on systems without the W calls
// it is the ANSI code page and the A calls take it as it is.
#pragma once
#include <windows.h>

#include "platform/charset.h"

namespace kav::win32 {

constexpr size_t kWideStackUnits = 1024;

inline bool WideSystem() { return NtPlatformVersion() != 0; }
inline bool UseWide(const char16_t* wide) { return wide && *wide && WideSystem(); }
inline LPCWSTR W(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }
inline LPWSTR W(char16_t* s) { return reinterpret_cast<LPWSTR>(s); }
inline LPCSTR A(const char* s) { return s ? s : ""; }

// Units before the terminating zero, for the narrow and the wide forms alike.
template <typename C>
size_t TextLength(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The UTF-16 form of a narrow text (or of a name pair: the wide twin when it
// is there) for the length of one call. Short texts stay on the stack; a
// null text stays null.
class WideName {
 public:
  explicit WideName(const char* narrow, const char16_t* wide = nullptr);
  ~WideName();
  WideName(const WideName&) = delete;
  WideName& operator=(const WideName&) = delete;
  operator LPCWSTR() const { return text_; }
  const char16_t* u16() const { return reinterpret_cast<const char16_t*>(text_); }

 private:
  wchar_t small_[kWideStackUnits];
  wchar_t* text_ = nullptr;
  wchar_t* heap_ = nullptr;
};

// A text a W call gave, in the module's narrow form; false (and an empty
// text) when it does not fit.
bool FromWide(const wchar_t* wide, char* out, size_t capacity);

}  // namespace kav::win32
