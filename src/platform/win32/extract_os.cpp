/*
 * Carries out the Windows-specific file steps of extraction. Renames and security descriptors go
 * through the wide call when WideSystem() is set, with names converted by WideName, and through
 * the narrow call otherwise. NTFS streams count as supported whenever NtPlatformVersion() is
 * nonzero. RequestSecurityPrivileges enables two privileges on the process token;
 * WriteStreamAttribute always returns false.
 */
#include "platform/extract_os.h"

#include <windows.h>

#include "platform/charset.h"
#include "platform/win32/win32_names.h"

namespace kav {

bool MoveFileByName(const char* from, const char* to) {
  if (!win32::WideSystem()) return MoveFileA(from, to) != 0;
  return MoveFileW(win32::WideName(from), win32::WideName(to)) != 0;
}

namespace os {

bool HasNtfsStreams() { return NtPlatformVersion() != 0; }

bool RequestSecurityPrivileges() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
  auto enable = [token](const char* privilege) {
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
    if (!AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr)) return false;
    // AdjustTokenPrivileges succeeds even when the token lacks the privilege, setting
    // ERROR_NOT_ALL_ASSIGNED, so the last error is what tells whether it was granted.
    return GetLastError() == ERROR_SUCCESS;
  };
  bool security = enable("SeSecurityPrivilege");
  // The restore privilege is attempted, but only the security privilege's outcome is returned.
  enable("SeRestorePrivilege");
  CloseHandle(token);
  return security;
}

bool SetSecurityDescriptor(const char* name, const char16_t* wideName, uint32_t information,
                           const void* descriptor, size_t) {
  // SetFileSecurity takes a non-const descriptor, hence the cast.
  auto sd = const_cast<PSECURITY_DESCRIPTOR>(descriptor);
  if (win32::WideSystem())
    return SetFileSecurityW(win32::WideName(name, wideName), information, sd) != 0;
  return SetFileSecurityA(name, information, sd) != 0;
}

bool WriteStreamAttribute(const char*, const char*, const void*, size_t) { return false; }

}  // namespace os
}  // namespace kav
