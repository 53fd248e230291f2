// The module's commands (--help, --version, --list, --test) on Windows: their
// text goes to the console of the process that started the module, so that
// "setup.exe --list | more" works from a command prompt; without one, the
// usage shows in a message box and a list or test in the start dialog's log.
#include <windows.h>

#include "driver/module_commands.h"
#include "driver/path_text.h"
#include "platform/bounded_text.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "ui/win32/front_end.h"
#include "ui/win32/window_text.h"

namespace kav::win {
namespace {

constexpr UINT kRunCommand = WM_APP + 1;

// A file or pipe the parent redirected the output to, or a console. A
// character device that is no console (the null device a starter gives a
// program it does not watch) counts as none.
bool Usable(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(h), mode;
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ||
         (type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode));
}

void WriteTo(HANDLE out, const char* text) {
  DWORD mode, written;
  int length = lstrlenA(text);
  if (GetConsoleMode(out, &mode)) {
    // A console shows Unicode; the text is the module's narrow text.
    wchar_t wide[2048];
    int n = MultiByteToWideChar(UnicodeWindows() ? CP_UTF8 : CP_ACP, 0, text, length, wide, 2048);
    if (n > 0 && WriteConsoleW(out, wide, static_cast<DWORD>(n), &written, nullptr)) return;
  }
  WriteFile(out, text, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

bool FrontEnd::AttachParentConsole() {
  // Output redirected by the parent (a file, a pipe) comes as standard handles.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!Usable(out)) {
    // AttachConsole is missing on the oldest systems: looked up.
    using AttachFn = BOOL(WINAPI*)(DWORD);
    auto attach = reinterpret_cast<AttachFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "AttachConsole")));
    if (!attach || !attach(ATTACH_PARENT_PROCESS)) return false;
    out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    err = out;
    // The prompt of the console was printed when the module started: the
    // output begins on a line of its own.
    WriteTo(out, "\r\n");
  }
  console_ = out;
  consoleErrors_ = Usable(err) ? err : out;
  return true;
}

void FrontEnd::WriteConsoleLine(const char* text, bool isError) {
  HANDLE to = isError ? consoleErrors_ : console_;
  WriteTo(to, text);
  WriteTo(to, "\r\n");
}

void FrontEnd::WriteOutput(const char* line, bool isError) {
  if (console_) {
    WriteConsoleLine(line, isError);
  } else if (dialog_) {
    AppendLog(line, isError);
  } else {
    // Collected for a message box.
    AppendBounded(collected_, sizeof collected_, line);
    AppendBounded(collected_, sizeof collected_, "\n");
  }
}

void RunCommandWithoutDialog(FrontEnd& frontEnd) {
  if (frontEnd.AttachParentConsole()) EndCommandRun(RunModuleCommand());
  if (Options().action == ModuleAction::List || Options().action == ModuleAction::Test) return;  // in the start dialog
  int code = RunModuleCommand();
  UINT icon = Options().action == ModuleAction::BadOption ? MB_ICONERROR : MB_ICONINFORMATION;
  ShowMessageBox(nullptr, frontEnd.collected_, NameStartOf(Options().modulePath), MB_OK | icon);
  EndCommandRun(code);
}

// Called from the start dialog's initialisation: a list or a test runs once
// the dialog is on screen.
bool FrontEnd::PrepareCommandInDialog() {
  if (Options().action != ModuleAction::List && Options().action != ModuleAction::Test) return false;
  Enable(kStartDestination, false);
  Enable(kStartBrowse, false);
  EnableInstall(false);
  PostMessageA(dialog_, kRunCommand, 0, 0);
  return true;
}

bool FrontEnd::HandleCommandMessage(UINT message) {
  if (message != kRunCommand) return false;
  commandResult_ = RunModuleCommand();
  Status().finished = true;
  EnableInstall(true);
  SetInstallLabel(LoadText(MsgClose));
  SetFocus(GetDlgItem(dialog_, IDOK));
  return true;
}

}  // namespace kav::win
