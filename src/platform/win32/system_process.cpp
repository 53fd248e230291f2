// Windows side of the run's process services: the command line, the module
// path, the environment, and setup programs started through the shell.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "platform/system.h"

namespace kav::sys {
namespace {

void CopyCut(char* out, size_t capacity, const char* text) {
  if (capacity == 0) return;
  size_t length = std::strlen(text);
  if (length >= capacity) length = capacity - 1;
  std::memmove(out, text, length);
  out[length] = 0;
}

}  // namespace

void NormaliseSeparators(char*) {}

void SetProcessArguments(int, char**) {}

void RawCommandLine(char* out, size_t capacity) {
  const char* line = GetCommandLineA();
  CopyCut(out, capacity, line ? line : "");
}

bool ModulePath(char* out, size_t capacity) {
  DWORD got = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(capacity));
  if (got == 0 || got >= capacity) {
    if (capacity) out[0] = 0;
    return false;
  }
  return true;
}

void SleepMilliseconds(unsigned ms) { Sleep(ms); }

bool SetEnvironment(const char* name, const char* value) {
  return SetEnvironmentVariableA(name, value) != 0;
}

void ExpandEnvironment(const char* text, char* out, size_t capacity) {
  char expanded[4096];
  DWORD got = ExpandEnvironmentStringsA(text, expanded, sizeof expanded);
  CopyCut(out, capacity, got == 0 || got > sizeof expanded ? text : expanded);
}

bool Launch(const char* file, const char* parameters, const char* verb, bool showErrors,
            ProcessHandle* process, bool* directProgram) {
  *process = kNoProcess;
  *directProgram = false;  // the extension decides on Windows
  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (!showErrors) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  *process = reinterpret_cast<ProcessHandle>(info.hProcess);
  return true;
}

void WaitForProcess(ProcessHandle process) {
  if (process == kNoProcess) return;
  HANDLE handle = reinterpret_cast<HANDLE>(process);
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

bool HasRightToLeftResource() {
  return FindResourceA(nullptr, "RTL", MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
}

}  // namespace kav::sys
