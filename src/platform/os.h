// The operating-system calls behind DiskFile, the error sink and the file-system
// operations. Each backend (posix/, win32/) implements them; the portable code
// above never touches the OS directly. Name arguments are name pairs: the
// backend decides between the wide and the narrow call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::os {

using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

enum class Origin { Start, Current, End };

// Opens an existing file (read, plus write when forUpdate; sharing read, plus
// write when shareWrite). kInvalidHandle on failure.
Handle OpenFile(const char* name, const char16_t* wideName, bool forUpdate, bool shareWrite);
// Creates or truncates a file for reading and writing.
Handle CreateFreshFile(const char* name, const char16_t* wideName);
// Creates a file for reading and writing only when nothing of that name
// exists. *parentMissing tells a failure because a folder on the way is not
// there from any other. *plainFile is set when the handle is sure to be a
// new, empty regular file at position 0 (a device name may still open a
// device where the system lets one be "created").
Handle CreateNewFile(const char* name, const char16_t* wideName, bool* parentMissing,
                     bool* plainFile);
bool CloseFile(Handle h);
// Reads up to count bytes; *got receives the number read (0 at the end).
bool ReadFile(Handle h, void* buffer, size_t count, size_t* got);
// Writes all count bytes; *written receives what reached the file, also on failure.
bool WriteFile(Handle h, const void* buffer, size_t count, size_t* written);
// Moves the file pointer; *position (optional) receives the new position.
bool Seek(Handle h, int64_t offset, Origin origin, uint64_t* position);
bool TruncateHere(Handle h);
// Sets the file's length. pointer is where the file pointer is now, and
// where it is afterwards (a backend that moves it to set the length moves it
// back).
bool SetLength(Handle h, uint64_t length, uint64_t pointer);
// File times in 100 ns ticks since 1601 UTC; null leaves a time unchanged.
bool SetFileTimes(Handle h, const uint64_t* creation, const uint64_t* access,
                  const uint64_t* modification);
bool IsStreamDevice(Handle h);
bool DeleteByName(const char* name, const char16_t* wideName);

// The system's last-error value, saved and restored around reports.
uint32_t LastError();
void SetLastError(uint32_t value);

[[noreturn]] void ExitProcess(int code);

}  // namespace kav::os
