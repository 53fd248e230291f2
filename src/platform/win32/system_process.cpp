// Windows side of the run's process services: the command line, the module
// path, the environment, and setup programs started through the shell.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/bounded_text.h"
#include "platform/system.h"
#include "platform/win32/win32_names.h"

namespace kav::sys {

using win32::FromWide;
using win32::WideName;
using win32::WideSystem;

// On Windows separators and arguments need no preparation, so both are no-ops.
void NormaliseSeparators(char*) {}

void SetProcessArguments(int, char**) {}

// On the narrow system the line is copied as it is. On the wide system it is converted to UTF-8
// and may be cut short.
void RawCommandLine(char* out, size_t capacity) {
  if (!WideSystem()) {
    const char* line = GetCommandLineA();
    CopyBounded(out, capacity, line ? line : "");
    return;
  }
  // Cut at a whole character when the line is longer than the buffer.
  const wchar_t* line = GetCommandLineW();
  if (capacity == 0) return;
  out[0] = 0;
  if (!line) return;
  int units = lstrlenW(line);
  while (units > 0) {
    // With an explicit length and an output size of capacity - 1, the conversion returns 0 when
    // the UTF-8 text would not fit. The loop then retries with fewer units: an eighth fewer above
    // 64 units (for example 800, then 700, then 613), then one at a time.
    int n = WideCharToMultiByte(CP_UTF8, 0, line, units, out, static_cast<int>(capacity - 1),
                                nullptr, nullptr);
    if (n > 0) {
      // A conversion given an explicit length writes no terminator, so it is added here.
      out[n] = 0;
      return;
    }
    // If every length fails, out stays the empty string set above.
    units = units > 64 ? units - units / 8 : units - 1;
  }
}

bool ModulePath(char* out, size_t capacity) {
  if (capacity) out[0] = 0;
  if (!WideSystem()) {
    // GetModuleFileName truncates and returns the buffer size when the path is too long, so only
    // got < capacity means a whole path.
    DWORD got = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(capacity));
    return got > 0 && got < capacity;
  }
  wchar_t wide[win32::kWideStackUnits];
  DWORD got = GetModuleFileNameW(nullptr, wide, win32::kWideStackUnits);
  return got > 0 && got < win32::kWideStackUnits && FromWide(wide, out, capacity);
}

void SleepMilliseconds(unsigned ms) { Sleep(ms); }

bool SetEnvironment(const char* name, const char* value) {
  if (!WideSystem()) return SetEnvironmentVariableA(name, value) != 0;
  return SetEnvironmentVariableW(WideName(name), WideName(value)) != 0;
}

void ExpandEnvironment(const char* text, char* out, size_t capacity) {
  if (!WideSystem()) {
    char expanded[4096];
    DWORD got = ExpandEnvironmentStringsA(text, expanded, sizeof expanded);
    // ExpandEnvironmentStrings returns the size it needs, terminator included. A result of 0 or
    // larger than the buffer leaves the text unexpanded.
    CopyBounded(out, capacity, got == 0 || got > sizeof expanded ? text : expanded);
    return;
  }
  wchar_t expanded[4096];
  DWORD got = ExpandEnvironmentStringsW(WideName(text), expanded, 4096);
  if (got == 0 || got > 4096 || !FromWide(expanded, out, capacity)) CopyBounded(out, capacity, text);
}

bool Launch(const char* file, const char* parameters, const char* verb, bool showErrors,
            ProcessHandle* process, bool* directProgram) {
  *process = kNoProcess;
  *directProgram = false;  // the extension decides on Windows
  // NOCLOSEPROCESS asks the shell to return the started process's handle in hProcess. FLAG_NO_UI,
  // added when showErrors is false, keeps the shell from showing its own error boxes.
  ULONG mask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (!showErrors) mask |= SEE_MASK_FLAG_NO_UI;
  HANDLE started = nullptr;
  if (WideSystem()) {
    // The info block holds pointers into these conversions, so they must live until
    // ShellExecuteExW returns.
    WideName wideVerb(verb), wideFile(file), wideParameters(parameters);
    SHELLEXECUTEINFOW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpVerb = wideVerb;
    info.lpFile = wideFile;
    info.lpParameters = wideParameters;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return false;
    started = info.hProcess;
  } else {
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = mask;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&info)) return false;
    started = info.hProcess;
  }
  *process = reinterpret_cast<ProcessHandle>(started);
  return true;
}

void WaitForProcess(ProcessHandle process) {
  if (process == kNoProcess) return;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  // The wait for the program to become idle lasts at most 2 seconds; after that the loop waits for
  // the process to end.
  WaitForInputIdle(handle, 2000);
  // The thread keeps no messages for the time of the wait: one waiting
  // message is taken and dropped per 100 ms.
  while (WaitForSingleObject(handle, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
}

void CloseProcess(ProcessHandle process) {
  if (process != kNoProcess) CloseHandle(reinterpret_cast<HANDLE>(process));
}

// Looks for a dialog resource named "RTL" in the running module.
bool HasRightToLeftResource() {
  return FindResourceA(nullptr, "RTL", MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
}

}  // namespace kav::sys
