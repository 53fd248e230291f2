#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "driver/start_flow.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "ui/win32/dialog_translate.h"
#include "ui/win32/front_end.h"
#include "ui/win32/system_libraries.h"
#include "ui/win32/window_text.h"

namespace kav::win {
namespace {

constexpr COLORREF kErrorColour = RGB(160, 0, 0);
constexpr LPARAM kRichTextLimit = 4194304;
constexpr LPARAM kLicenseTextLimit = 0x10000;
constexpr WPARAM kSelectionEnd = 100000000;

bool IsNtFamily(DWORD minimumMajor) {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
         version.dwMajorVersion >= minimumMajor;
}

}  // namespace

FrontEnd& TheFrontEnd() {
  static FrontEnd frontEnd;
  return frontEnd;
}

// ---- Start dialog ---------------------------------------------------------

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogHook(dialog, message, wParam, "STARTDLG");
  FrontEnd& frontEnd = TheFrontEnd();
  if (frontEnd.HandleCommandMessage(message)) return TRUE;
  switch (message) {
    case WM_INITDIALOG:
      frontEnd.InitStartDialog(dialog);
      if (Status().finished) {
        // A silent run that ended with errors inside the initialisation: the
        // focus goes to Close, not to the first control (the log, which
        // would show all selected).
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
      }
      return TRUE;
    case WM_DPICHANGED:
      // Moved to a display of another DPI: the system scales the dialog and
      // its controls after this message.
      PostMessageA(dialog, kRefitArt, 0, 0);
      break;
    case kRefitArt:
      frontEnd.ShowArt(dialog, kStartBitmap, frontEnd.startArt_);
      return TRUE;
    case WM_TIMER:
      if (wParam != kStartTextTimer) break;
      frontEnd.ShowPendingText();
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Enter or a posted command cannot start a second installation
          // inside the running one.
          if (Options().action != ModuleAction::Install && Status().finished)
            ::EndDialog(dialog, 1);
          else if (!Status().extracting)
            StartDialogInstall(frontEnd);
          return TRUE;
        case IDCANCEL:
          StartDialogCancel(frontEnd);
          return TRUE;
        case kStartBrowse: {
          if (HIWORD(wParam) != BN_CLICKED) break;
          // The browser opens at the folder in the box (or the nearest
          // part of it that exists).
          wchar_t path[kNameCapacity] = {};
          GetDlgItemTextW(dialog, kStartDestination, path, kNameCapacity);
          if (BrowseForFolder(dialog, LoadText(MsgSelectDestination), path))
            SetDlgItemTextW(dialog, kStartDestination, path);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

void FrontEnd::RunStartDialog() {
  bool opened = false;
  startDialogOpened_ = &opened;
  RunDialog(instance, "STARTDLG", nullptr, StartDialogProc, 0);
  startDialogOpened_ = nullptr;
  dialog_ = nullptr;
  if (startArt_) DeleteObject(startArt_);
  startArt_ = nullptr;
  std::free(pendingText_);
  pendingText_ = nullptr;
  // No window at all (no desktop, a broken template, out of resources): the
  // run did nothing and must not look like a success.
  if (!opened) ReportNoWindow();
}

// Without a window the message goes where a caller can see it: the standard
// error handle when the module was started with one, else the event log.
void ReportNoWindow() {
  DWORD lastError = GetLastError();
  char text[512];
  FormatText(text, sizeof text, "%s (%d)", LoadText(MsgNoWindow), static_cast<int>(lastError));
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  bool shown = false;
  if (err && err != INVALID_HANDLE_VALUE) {
    shown = WriteFile(err, text, lstrlenA(text), &written, nullptr) && written > 0;
    WriteFile(err, "\r\n", 2, &written, nullptr);
  }
  if (!shown) {
    if (HANDLE source = RegisterEventSourceA(nullptr, "Tarvix SFX")) {
      if (UnicodeWindows()) {
        wchar_t wide[512];
        if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 512) == 0) wide[0] = 0;
        const wchar_t* strings[] = {wide};
        ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
      } else {
        const char* strings[] = {text};
        ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
      }
      DeregisterEventSource(source);
    }
  }
  g_errors.RecordCode(Unrecoverable);
}

void FrontEnd::InitStartDialog(HWND dialog) {
  dialog_ = dialog;
  if (startDialogOpened_) *startDialogOpened_ = true;
  ShowArt(dialog, kStartBitmap, startArt_);
  ReplacePlaceholderByRichEdit();
  EnableAutoComplete(GetDlgItem(dialog, kStartDestination));
  if (PrepareCommandInDialog()) return;
  StartDialogInitialise(*this);
}

namespace {

WNDPROC g_richEditProc = nullptr;

// The log and the text pane are read-only: no blinking caret in them, and
// Tab moves into them without selecting everything they hold.
LRESULT CALLBACK ReadOnlyTextProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A Unicode control keeps its messages Unicode on their way through.
  LRESULT result = IsWindowUnicode(window)
                       ? CallWindowProcW(g_richEditProc, window, message, wParam, lParam)
                       : CallWindowProcA(g_richEditProc, window, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE:
      result &= ~static_cast<LRESULT>(DLGC_HASSETSEL);
      break;
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
      HideCaret(window);
      break;
  }
  return result;
}

}  // namespace

// The template's plain edit control is only a placeholder: the log wants
// colour and bold, which only a rich edit control can show. When the rich
// edit library is missing the placeholder serves as it is.
void FrontEnd::ReplacePlaceholderByRichEdit() {
  HWND placeholder = GetDlgItem(dialog_, kStartText);
  if (!placeholder) return;
  RECT rect;
  GetWindowRect(placeholder, &rect);
  MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
  SetWindowLongPtrA(placeholder, GWLP_ID, 0);
  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY |
                ES_AUTOVSCROLL | ES_MULTILINE;
  int width = rect.right - rect.left + 1, height = rect.bottom - rect.top + 1;
  auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartText));
  // The Unicode control where there is one: the log and the texts keep
  // every letter.
  HWND rich = UnicodeWindows() ? CreateWindowExW(0, L"RichEdit20W", L"", style, rect.left, rect.top,
                                                 width, height, dialog_, id, instance, nullptr)
                               : nullptr;
  if (!rich)
    rich = CreateWindowExA(0, "RichEdit", "", style, rect.left, rect.top, width, height, dialog_,
                           id, instance, nullptr);
  if (!rich) {
    SetWindowLongPtrA(placeholder, GWLP_ID, kStartText);
    // A plain edit control stops at 30000 characters unless told otherwise.
    SendMessageA(placeholder, EM_SETLIMITTEXT, 0, 0);
    return;
  }
  auto proc = reinterpret_cast<LONG_PTR>(ReadOnlyTextProc);
  g_richEditProc = reinterpret_cast<WNDPROC>(IsWindowUnicode(rich)
                                                 ? SetWindowLongPtrW(rich, GWLP_WNDPROC, proc)
                                                 : SetWindowLongPtrA(rich, GWLP_WNDPROC, proc));
  SetWindowPos(rich, placeholder, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(placeholder);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog_, WM_GETFONT, 0, 0), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kRichTextLimit);
  richEdit_ = true;
}

HBITMAP FitArt(HWND control, HBITMAP source) {
  RECT box;
  BITMAP art;
  if (!control || !source || !GetClientRect(control, &box) || box.right <= 0 ||
      box.bottom <= 0 || !GetObjectA(source, sizeof art, &art) || art.bmWidth <= 0 ||
      art.bmHeight <= 0)
    return nullptr;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP fitted = screen ? CreateCompatibleBitmap(screen, box.right, box.bottom) : nullptr;
  if (from && to && fitted) {
    HGDIOBJ oldFrom = SelectObject(from, source);
    HGDIOBJ oldTo = SelectObject(to, fitted);
    // Averaged rather than dropped or doubled pixels: no stairs on the edges.
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);
    int width = MulDiv(art.bmWidth, box.bottom, art.bmHeight);
    if (width >= box.right) {
      int sourceWidth = MulDiv(box.right, art.bmHeight, box.bottom);
      StretchBlt(to, 0, 0, box.right, box.bottom, from, (art.bmWidth - sourceWidth) / 2, 0,
                 sourceWidth, art.bmHeight, SRCCOPY);
    } else {
      int left = (box.right - width) / 2;
      int right = left + width;
      StretchBlt(to, left, 0, width, box.bottom, from, 0, 0, art.bmWidth, art.bmHeight, SRCCOPY);
      StretchBlt(to, 0, 0, left, box.bottom, from, 0, 0, 1, art.bmHeight, SRCCOPY);
      StretchBlt(to, right, 0, box.right - right, box.bottom, from, art.bmWidth - 1, 0, 1,
                 art.bmHeight, SRCCOPY);
    }
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
  } else if (fitted) {
    DeleteObject(fitted);
    fitted = nullptr;
  }
  if (from) DeleteDC(from);
  if (to) DeleteDC(to);
  if (screen) ReleaseDC(nullptr, screen);
  return fitted;
}

void FrontEnd::ShowArt(HWND dialog, int id, HBITMAP& fitted) {
  HWND control = GetDlgItem(dialog, id);
  HBITMAP fresh = FitArt(control, bitmap);
  // Without a fitted copy the control stretches the stored picture itself.
  if (HBITMAP shown = fresh ? fresh : bitmap)
    SendMessageA(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
  if (fitted) DeleteObject(fitted);
  fitted = fresh;
}

HWND FrontEnd::TextControl() const { return GetDlgItem(dialog_, kStartText); }

void FrontEnd::Enable(int id, bool enable) {
  if (!dialog_) return;
  HWND control = GetDlgItem(dialog_, id);
  // Focus must not stay on (or fall from) a control being switched off: it
  // would land in the read-only log, with a caret blinking there for the
  // whole extraction. Cancel is the button that still matters then.
  if (!enable && control && GetFocus() == control) {
    HWND cancel = GetDlgItem(dialog_, IDCANCEL);
    if (cancel && IsWindowEnabled(cancel))
      SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(cancel), TRUE);
  }
  EnableWindow(control, enable);
}

// ---- Log, progress, message pump, fatal stop --------------------------------

void FrontEnd::AppendLog(const char* text, bool isError) {
  if (console_) {
    WriteConsoleLine(text, isError);
    return;
  }
  if (!dialog_) return;
  HWND control = TextControl();
  if (!Status().logStarted) {
    startPane.DestroyPaneWindow();
    ShowWindow(control, SW_SHOW);
    SetWindowTextA(control, "");
    Status().logStarted = true;
  }
  SendMessageA(control, EM_SETSEL, kSelectionEnd, kSelectionEnd);
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  if (richEdit_) {
    SendMessageA(control, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    format.dwMask = CFM_BOLD;
    if (isError) {
      format.dwMask |= CFM_COLOR;
      format.dwEffects = (format.dwEffects | CFE_BOLD) & ~CFE_AUTOCOLOR;
      format.crTextColor = kErrorColour;
    }
    SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  // "Extracting" stays on the line of its name: the first blank of a
  // report does not break (in UTF-8 and the single-byte code pages).
  char line[1026];
  lstrcpynA(line, text, 1024);
  if (char* blank = isError ? nullptr : std::strchr(line, ' ')) {
    if (g_leadBytes.utf8) {
      std::memmove(blank + 2, blank + 1, std::strlen(blank + 1) + 1);
      blank[0] = '\xC2';
      blank[1] = '\xA0';
    } else if (!g_leadBytes.multiByte) {
      *blank = '\xA0';
    }
  }
  if (richEdit_)
    ReplaceRichSelection(control, line);
  else
    SendText(control, EM_REPLACESEL, FALSE, line);
  SendMessageA(control, EM_SETSEL, kSelectionEnd, kSelectionEnd);
  if (richEdit_ && isError) {
    // The line break and whatever follows are plain again.
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

namespace {

// Test hook: KAVSFX_TEST_DELAY_MS slows every progress report, so that GUI
// tests can act during an extraction whatever the machine's speed.
DWORD ProgressDelay() {
  static DWORD delay = [] {
    char value[16] = {};
    DWORD n = GetEnvironmentVariableA("KAVSFX_TEST_DELAY_MS", value, sizeof value);
    DWORD ms = 0;
    for (DWORD i = 0; i < n && i < sizeof value && value[i] >= '0' && value[i] <= '9'; ++i)
      ms = ms * 10 + static_cast<DWORD>(value[i] - '0');
    return ms > 1000 ? 1000 : ms;
  }();
  return delay;
}

}  // namespace

void FrontEnd::SetProgress(uint64_t total, uint64_t done) {
  if (DWORD delay = ProgressDelay()) Sleep(delay);
  WPARAM position = ProgressPercent(total, done);
  if (dialog_) SendDlgItemMessageA(dialog_, kStartProgress, PBM_SETPOS, position, 0);
  PumpOneMessage();
}

void FrontEnd::PumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0)) {
    // The dialog's keys (Escape for Cancel, Tab) work during extraction too.
    if (dialog_ && IsDialogMessageA(dialog_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void FrontEnd::FatalStop() {
  Status().finished = true;
  if (dialog_) {
    // Install was disabled while extracting; Close must be pressable.
    Enable(IDOK, true);
    SetInstallLabel(LoadText(MsgClose));
  }
  Status().extracting = false;
  Status().fatalStop = true;
  // A dialog that is already ending (Cancel pressed) is not shown again.
  if (!dialog_ || Status().cancel == CancelState::Ended) return;
  ShowWindow(dialog_, SW_SHOWNORMAL);
  if (Settings().script.Length() == 0 && !Status().logStarted) SendMessageA(dialog_, WM_COMMAND, IDOK, 0);
  // The user reads the log and presses Close (or Cancel).
  while (Status().cancel != CancelState::Ended && IsWindow(dialog_)) {
    MSG message;
    if (!GetMessageA(&message, nullptr, 0, 0)) break;
    if (IsDialogMessageA(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool FrontEnd::OfferWriteRetry(const char* name) {
  DWORD lastError = GetLastError();
  char text[kNameCapacity + 256];
  FormatText(text, sizeof text, LoadText(MsgWriteError), name);
  WrapForBox(text, sizeof text, MessageBoxColumns());
  int answer = ShowMessageBox(dialog_, text, LoadText(MsgError), MB_ICONEXCLAMATION | MB_RETRYCANCEL);
  SetLastError(lastError);
  return answer == IDRETRY;
}

// ---- StartView -------------------------------------------------------------

void FrontEnd::SetDestination(const char* folder) {
  if (dialog_) SetItemText(dialog_, kStartDestination, folder);
}

void FrontEnd::GetDestination(char* out, size_t capacity) {
  out[0] = 0;
  if (dialog_) GetItemText(dialog_, kStartDestination, out, capacity);
}

void FrontEnd::GetDestinationWide(char16_t* out, size_t capacity) {
  if (capacity) out[0] = 0;
  if (dialog_ && capacity)
    GetDlgItemTextW(dialog_, kStartDestination, reinterpret_cast<wchar_t*>(out),
                    static_cast<int>(capacity));
}

void FrontEnd::AddDestinationChoice(const char* folder) {
  if (dialog_)
    SendText(GetDlgItem(dialog_, kStartDestination), CB_ADDSTRING, 0, folder);
}

void FrontEnd::EnableDestination(bool enable) { Enable(kStartDestination, enable); }

void FrontEnd::SelectDestination() {
  if (!dialog_) return;
  HWND field = GetDlgItem(dialog_, kStartDestination);
  SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
  SendMessageA(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
}
void FrontEnd::EnableBrowse(bool enable) { Enable(kStartBrowse, enable); }
void FrontEnd::EnableInstall(bool enable) { Enable(IDOK, enable); }

void FrontEnd::SetInstallLabel(const char* text) {
  if (!dialog_) return;
  SetItemText(dialog_, IDOK, text);
  // The run is over: the focus goes to Close. Left in the log, it would
  // select the whole log whenever the dialog is activated again.
  HWND button = GetDlgItem(dialog_, IDOK);
  if (IsWindowEnabled(button)) SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void FrontEnd::SetTitle(const char* text) {
  if (dialog_) SetTextOf(dialog_, text);
}

void FrontEnd::ShowStartText(const char* text) {
  if (!dialog_) return;
  // Called while the dialog initialises, before it is on screen: loading the
  // browser control and finding out whether it renders would keep the
  // window away. The text waits (copied: the caller frees it) for a timer,
  // which the dialog's loop lets through only between the messages it
  // handles, so the window is shown first (and a license dialog opened
  // meanwhile is answered first).
  if (!IsWindowVisible(dialog_)) {
    size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy && SetTimer(dialog_, kStartTextTimer, 10, nullptr)) {
      std::memcpy(copy, text, size);
      std::free(pendingText_);
      pendingText_ = copy;
      return;
    }
    std::free(copy);
  }
  startPane.ShowText(instance, TextControl(), text);
}

void FrontEnd::ShowPendingText() {
  if (!dialog_) return;
  // Still hidden (a license dialog is open): the next tick.
  bool waiting = pendingText_ && !IsWindowVisible(dialog_) && !Status().logStarted &&
                 !Status().Cancelled();
  if (waiting) return;
  KillTimer(dialog_, kStartTextTimer);
  char* text = pendingText_;
  pendingText_ = nullptr;
  // Not over a log already begun, nor in a dialog that is ending.
  if (text && !Status().logStarted && !Status().Cancelled()) {
    UpdateWindow(dialog_);
    startPane.ShowText(instance, TextControl(), text);
  }
  std::free(text);
}

void FrontEnd::PrepareLog(bool clear) {
  HWND control = TextControl();
  if (clear) {
    SendMessageA(control, EM_SETSEL, 0, -1);
    SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
  }
  SetFocus(control);
}

void FrontEnd::SetLicenseTitle(const char* text) {
  lstrcpynA(licenseTitle_, text, sizeof licenseTitle_);
}

void FrontEnd::ShowWarning(const char* text, const char* caption) {
  // A long path would make the box wider than the screen.
  char wrapped[2048];
  lstrcpynA(wrapped, text, sizeof wrapped);
  WrapForBox(wrapped, sizeof wrapped, MessageBoxColumns());
  ShowMessageBox(dialog_, wrapped, caption, MB_ICONEXCLAMATION | MB_OK);
}

bool FrontEnd::AskYesNo(const char* question, const char* title) {
  // Without a title of its own the question speaks in the dialog's name.
  char caption[768] = {};
  if (!*title && dialog_) GetTextOf(dialog_, caption, sizeof caption);
  return ShowMessageBox(dialog_, question, *title ? title : caption, MB_ICONQUESTION | MB_YESNO) ==
         IDYES;
}

bool FrontEnd::ConfirmStop() { return AskYesNo(LoadText(MsgStopInstallation), ""); }

void FrontEnd::EndDialog(int result) {
  if (dialog_) ::EndDialog(dialog_, result);
}

void FrontEnd::IssueInstall(bool immediately) {
  if (!dialog_) return;
  if (immediately)
    SendMessageA(dialog_, WM_COMMAND, IDOK, 0);
  else
    PostMessageA(dialog_, WM_COMMAND, IDOK, 0);
}

bool FrontEnd::HideForWait() {
  if (!dialog_ || !IsWindowVisible(dialog_)) return false;
  ShowWindow(dialog_, SW_HIDE);
  return true;
}

void FrontEnd::ShowAfterWait() {
  if (dialog_) ShowWindow(dialog_, SW_SHOW);
}

// ---- License dialog --------------------------------------------------------

namespace {
const char* g_licenseText = nullptr;  // for the dialog's initialisation only
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  DialogHook(dialog, message, wParam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      TheFrontEnd().InitLicenseDialog(dialog, g_licenseText);
      // Focus on Accept rather than on the text, which would show the whole
      // agreement selected.
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    case WM_DPICHANGED:
      PostMessageA(dialog, kRefitArt, 0, 0);
      break;
    case kRefitArt: {
      FrontEnd& frontEnd = TheFrontEnd();
      frontEnd.ShowArt(dialog, kLicenseBitmap, frontEnd.licenseArt_);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam != kLicenseTextTimer) break;
      // Not before the window is on screen (the timer can come first).
      if (!IsWindowVisible(dialog)) return TRUE;
      KillTimer(dialog, kLicenseTextTimer);
      TheFrontEnd().ShowLicenseText(dialog, g_licenseText);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        ::EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        ::EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void FrontEnd::InitLicenseDialog(HWND dialog, const char* text) {
  ShowArt(dialog, kLicenseBitmap, licenseArt_);
  SendDlgItemMessageA(dialog, kLicenseText, EM_EXLIMITTEXT, 0, kLicenseTextLimit);
  SendDlgItemMessageA(dialog, kLicenseText, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  // A title set by the script is the author's own text: not translated.
  if (licenseTitle_[0]) SetTextOf(dialog, licenseTitle_);
  // As in the start dialog: the window appears first, then the pane finds
  // out how it can show the text (the browser control may take its time).
  if (text && !SetTimer(dialog, kLicenseTextTimer, 10, nullptr)) ShowLicenseText(dialog, text);
}

void FrontEnd::ShowLicenseText(HWND dialog, const char* text) {
  if (text) licensePane.ShowText(instance, GetDlgItem(dialog, kLicenseText), text);
}

bool FrontEnd::RunLicenseDialog(const char* text) {
  g_licenseText = text;
  INT_PTR result = RunDialog(instance, "LICENSEDLG", dialog_, LicenseDialogProc, 0);
  g_licenseText = nullptr;
  licensePane.DestroyPaneWindow();
  if (licenseArt_) DeleteObject(licenseArt_);
  licenseArt_ = nullptr;
  return result == 1;
}

// ---- Browse and auto-completion ----------------------------------------------

namespace {

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  // Down to the longest part of the typed path that exists.
  wchar_t start[kNameCapacity];
  lstrcpynW(start, reinterpret_cast<const wchar_t*>(data), kNameCapacity);
  for (;;) {
    DWORD attributes = start[0] ? GetFileAttributesW(start) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start));
      return 0;
    }
    wchar_t* cut = nullptr;
    for (wchar_t* p = start; *p; ++p)
      if (*p == L'\\' || *p == L'/') cut = p;
    if (!cut) return 0;
    *cut = 0;
  }
}

}  // namespace

bool BrowseForFolder(HWND owner, const char* title, wchar_t* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  wchar_t displayName[MAX_PATH] = {};
  wchar_t wideTitle[256] = {};
  if (UnicodeWindows()) {
    if (!MultiByteToWideChar(CP_UTF8, 0, title, -1, wideTitle, 256)) wideTitle[0] = 0;
  } else {
    MultiByteToWideChar(CP_ACP, 0, title, -1, wideTitle, 256);
  }
  wchar_t start[kNameCapacity];
  lstrcpynW(start, path, kNameCapacity);
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = wideTitle;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(start);
  bool chosen = false;
  if (LPITEMIDLIST items = SHBrowseForFolderW(&info)) {
    chosen = SHGetPathFromIDListW(items, path) != FALSE;
    allocator->Free(items);
  }
  allocator->Release();
  return chosen;
}

void EnableAutoComplete(HWND window) {
  if (!window || !IsNtFamily(5)) return;
  using AutoCompleteFn = HRESULT(WINAPI*)(HWND, DWORD);
  static bool lookedUp = false;
  static AutoCompleteFn autoComplete = nullptr;
  if (!lookedUp) {
    lookedUp = true;
    HMODULE library = GetModuleHandleA("shlwapi.dll");
    if (!library) library = LoadSystemLibrary("shlwapi.dll");
    if (library)
      autoComplete = reinterpret_cast<AutoCompleteFn>(
          reinterpret_cast<void*>(GetProcAddress(library, "SHAutoComplete")));
  }
  if (!autoComplete) return;
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  // A combo box completes in its edit field.
  if (lstrcmpiA(className, "EDIT") != 0) window = FindWindowExA(window, nullptr, "EDIT", nullptr);
  if (window) autoComplete(window, 0x10 /* SHACF_FILESYSTEM */);
}

}  // namespace kav::win
