// File handles of the Windows backend.
#include <windows.h>

#include "platform/os.h"
#include "platform/win32/win32_names.h"

namespace kav::os {

using win32::A;
using win32::WideName;
using win32::WideSystem;
using win32::W;

namespace {
// The Win32 HANDLE passes through Handle unchanged in both directions. A failed CreateFile
// therefore keeps the INVALID_HANDLE_VALUE bit pattern.
HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromHandle(HANDLE h) { return reinterpret_cast<Handle>(h); }
}  // namespace

// Opens only existing files. Others may always read the file, and they may also write when
// shareWrite is set. The sequential-scan flag asks the cache to read ahead.
Handle OpenFile(const char* name, const char16_t* wideName, bool forUpdate, bool shareWrite) {
  DWORD access = GENERIC_READ | (forUpdate ? GENERIC_WRITE : 0);
  DWORD share = FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0);
  HANDLE h = WideSystem()
                 ? CreateFileW(WideName(name, wideName), access, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                 : CreateFileA(A(name), access, share, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return FromHandle(h);
}

// An output opened for reading and writing, others may read it meanwhile.
static HANDLE CreateForWriting(const char* name, const char16_t* wideName, DWORD disposition) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  return WideSystem() ? CreateFileW(WideName(name, wideName), access, FILE_SHARE_READ, nullptr,
                                         disposition, 0, nullptr)
                           : CreateFileA(A(name), access, FILE_SHARE_READ, nullptr,
                                         disposition, 0, nullptr);
}

// CREATE_ALWAYS empties an existing file to zero length or makes a new one.
Handle CreateFreshFile(const char* name, const char16_t* wideName) {
  return FromHandle(CreateForWriting(name, wideName, CREATE_ALWAYS));
}

// CREATE_NEW still opens a device for a reserved name (NUL, CON...): the
// handle's kind is left to be asked.
Handle CreateNewFile(const char* name, const char16_t* wideName, bool* parentMissing,
                     bool* plainFile) {
  *plainFile = false;
  // GetLastError is read right after the call, so parentMissing separates a missing folder from
  // every other failure, including an existing name.
  HANDLE h = CreateForWriting(name, wideName, CREATE_NEW);
  *parentMissing = h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND;
  return FromHandle(h);
}

bool CloseFile(Handle h) { return CloseHandle(H(h)) != 0; }

bool ReadFile(Handle h, void* buffer, size_t count, size_t* got) {
  *got = 0;
  // Larger counts are read in pieces that a DWORD can carry.
  auto* p = static_cast<char*>(buffer);
  while (*got < count) {
    size_t piece = count - *got;
    // Each call is capped at 1 GiB (0x40000000), so a 3 GiB request takes three calls.
    if (piece > 0x40000000) piece = 0x40000000;
    DWORD n = 0;
    // On failure, *got still holds the bytes read by earlier pieces.
    if (!::ReadFile(H(h), p + *got, static_cast<DWORD>(piece), &n, nullptr)) return false;
    *got += n;
    // A short successful read means end of file. The result is still true, so callers must compare
    // *got with count.
    if (n < piece) break;
  }
  return true;
}

bool WriteFile(Handle h, const void* buffer, size_t count, size_t* written) {
  *written = 0;
  auto* p = static_cast<const char*>(buffer);
  while (*written < count) {
    size_t piece = count - *written;
    if (piece > 0x40000000) piece = 0x40000000;
    DWORD n = 0;
    // Bytes written before a failure are counted as well.
    BOOL ok = ::WriteFile(H(h), p + *written, static_cast<DWORD>(piece), &n, nullptr);
    *written += n;
    if (!ok) return false;
    // A short write that reports success is turned into ERROR_DISK_FULL, so LastError gives a
    // meaningful code.
    if (n < piece) {
      ::SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
  return true;
}

bool Seek(Handle h, int64_t offset, Origin origin, uint64_t* position) {
  DWORD method = origin == Origin::Start ? FILE_BEGIN : origin == Origin::Current ? FILE_CURRENT : FILE_END;
  // The signed 64-bit offset is split into two halves. For example, 0x1FFFFFFFF gives high 1 and
  // low 0xFFFFFFFF, and -10 gives high -1.
  LONG high = static_cast<LONG>(offset >> 32);
  ::SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(H(h), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  if (position) *position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return true;
}

bool TruncateHere(Handle h) { return SetEndOfFile(H(h)) != 0; }

bool SetLength(Handle h, uint64_t length, uint64_t pointer) {
  // The pointer is moved to length, the file end is set there, and the pointer is then put back.
  // The move back is tried even if SetEndOfFile failed, and both steps must succeed.
  if (!Seek(h, static_cast<int64_t>(length), Origin::Start, nullptr)) return false;
  bool ok = SetEndOfFile(H(h)) != 0;
  return Seek(h, static_cast<int64_t>(pointer), Origin::Start, nullptr) && ok;
}

namespace {
// Splits a 64-bit count of 100-ns units into the two DWORD halves of a FILETIME.
FILETIME ToFileTime(uint64_t t) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}
}  // namespace

bool SetFileTimes(Handle h, const uint64_t* creation, const uint64_t* access,
                  const uint64_t* modification) {
  FILETIME c, a, m;
  if (creation) c = ToFileTime(*creation);
  if (access) a = ToFileTime(*access);
  if (modification) m = ToFileTime(*modification);
  // A null argument becomes a null pointer, which leaves that time as it is.
  return SetFileTime(H(h), creation ? &c : nullptr, access ? &a : nullptr,
                     modification ? &m : nullptr) != 0;
}

bool IsStreamDevice(Handle h) {
  DWORD type = GetFileType(H(h));
  // True for character devices such as the console or NUL and for pipes. Disk files give
  // FILE_TYPE_DISK.
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool DeleteByName(const char* name, const char16_t* wideName) {
  return WideSystem() ? DeleteFileW(WideName(name, wideName)) != 0 : DeleteFileA(A(name)) != 0;
}

uint32_t LastError() { return GetLastError(); }
void SetLastError(uint32_t value) { ::SetLastError(value); }

void ExitProcess(int code) { ::ExitProcess(static_cast<UINT>(code)); }

}  // namespace kav::os
