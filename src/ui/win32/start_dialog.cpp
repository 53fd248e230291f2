#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <cstring>

#include "platform/log.h"
#include "driver/start_flow.h"
#include "platform/messages.h"
#include "platform/run_state.h"
#include "ui/win32/dialog_translate.h"
#include "ui/win32/front_end.h"
#include "ui/win32/system_libraries.h"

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
      if (g_sfx.finished) {
        // A silent run that ended with errors inside the initialisation: the
        // focus goes to Close, not to the first control (the log, which
        // would show all selected).
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // Enter or a posted command cannot start a second installation
          // inside the running one.
          if (g_sfx.action != ActionInstall && g_sfx.finished)
            ::EndDialog(dialog, 1);
          else if (!g_sfx.extracting)
            StartDialogInstall(frontEnd);
          return TRUE;
        case IDCANCEL:
          StartDialogCancel(frontEnd);
          return TRUE;
        case kStartBrowse: {
          if (HIWORD(wParam) != BN_CLICKED) break;
          char path[kNameCapacity] = {};
          if (BrowseForFolder(dialog, LoadText(MsgSelectDestination), path))
            SetDlgItemTextA(dialog, kStartDestination, path);
          return TRUE;
        }
      }
      break;
  }
  return FALSE;
}

void FrontEnd::RunStartDialog() {
  DialogBoxParamA(instance, "STARTDLG", nullptr, StartDialogProc, 0);
  dialog_ = nullptr;
}

void FrontEnd::InitStartDialog(HWND dialog) {
  dialog_ = dialog;
  g_sfx.startDialog = dialog;
  g_sfx.promptParent = dialog;
  if (icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  if (bitmap)
    SendDlgItemMessageA(dialog, kStartBitmap, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(bitmap));
  ReplacePlaceholderByRichEdit();
  EnableAutoComplete(GetDlgItem(dialog, kStartDestination));
  if (PrepareCommandInDialog()) return;
  StartDialogInitialise(*this);
}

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
  HWND rich = CreateWindowExA(
      0, "RichEdit", "",
      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL |
          ES_MULTILINE,
      rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, dialog_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartText)), instance, nullptr);
  if (!rich) {
    SetWindowLongPtrA(placeholder, GWLP_ID, kStartText);
    // A plain edit control stops at 30000 characters unless told otherwise.
    SendMessageA(placeholder, EM_SETLIMITTEXT, 0, 0);
    return;
  }
  SetWindowPos(rich, placeholder, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER);
  DestroyWindow(placeholder);
  SendMessageA(rich, WM_SETFONT, SendMessageA(dialog_, WM_GETFONT, 0, 0), 0);
  SendMessageA(rich, EM_EXLIMITTEXT, 0, kRichTextLimit);
  richEdit_ = true;
}

HWND FrontEnd::TextControl() const { return GetDlgItem(dialog_, kStartText); }

void FrontEnd::Enable(int id, bool enable) {
  if (dialog_) EnableWindow(GetDlgItem(dialog_, id), enable);
}

// ---- Log, progress, message pump, fatal stop --------------------------------

void FrontEnd::AppendLog(const char* text, bool isError) {
  if (console_) {
    WriteConsoleLine(text, isError);
    return;
  }
  if (!dialog_) return;
  HWND control = TextControl();
  if (!g_sfx.logStarted) {
    startPane.DestroyPaneWindow();
    ShowWindow(control, SW_SHOW);
    SetWindowTextA(control, "");
    g_sfx.logStarted = true;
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
  SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  SendMessageA(control, EM_SETSEL, kSelectionEnd, kSelectionEnd);
  if (richEdit_ && isError) {
    // The line break and whatever follows are plain again.
    format.dwEffects = (format.dwEffects | CFE_AUTOCOLOR) & ~CFE_BOLD;
    SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageA(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
}

void FrontEnd::SetProgress(uint64_t total, uint64_t done) {
  uint32_t all = static_cast<uint32_t>(total), part = static_cast<uint32_t>(done);
  // Keeps part * 100 within 32 bits, as the bar has always computed it.
  if (part > 1000000) {
    all >>= 8;
    part >>= 8;
  }
  WPARAM position = all == 0 ? 0 : part > all ? 100 : static_cast<WPARAM>(uint64_t(part) * 100 / all);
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
  g_sfx.finished = true;
  if (dialog_) {
    // Install was disabled while extracting; Close must be pressable.
    Enable(IDOK, true);
    SetInstallLabel(LoadText(MsgClose));
  }
  g_sfx.extracting = false;
  g_sfx.fatalStop = true;
  // A dialog that is already ending (Cancel pressed) is not shown again.
  if (!dialog_ || g_sfx.cancelState == 2) return;
  ShowWindow(dialog_, SW_SHOWNORMAL);
  if (g_sfx.commentLength == 0 && !g_sfx.logStarted) SendMessageA(dialog_, WM_COMMAND, IDOK, 0);
  // The user reads the log and presses Close (or Cancel).
  while (g_sfx.cancelState != 2 && IsWindow(dialog_)) {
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
  int answer = MessageBoxA(static_cast<HWND>(g_sfx.promptParent), text, LoadText(MsgError),
                           MB_ICONEXCLAMATION | MB_RETRYCANCEL);
  SetLastError(lastError);
  return answer == IDRETRY;
}

// ---- StartView -------------------------------------------------------------

void FrontEnd::SetDestination(const char* folder) {
  if (dialog_) SetDlgItemTextA(dialog_, kStartDestination, folder);
}

void FrontEnd::GetDestination(char* out, size_t capacity) {
  out[0] = 0;
  if (dialog_) GetDlgItemTextA(dialog_, kStartDestination, out, static_cast<int>(capacity));
}

void FrontEnd::AddDestinationChoice(const char* folder) {
  if (dialog_)
    SendDlgItemMessageA(dialog_, kStartDestination, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(folder));
}

void FrontEnd::EnableDestination(bool enable) { Enable(kStartDestination, enable); }
void FrontEnd::EnableBrowse(bool enable) { Enable(kStartBrowse, enable); }
void FrontEnd::EnableInstall(bool enable) { Enable(IDOK, enable); }

void FrontEnd::SetInstallLabel(const char* text) {
  if (!dialog_) return;
  SetDlgItemTextA(dialog_, IDOK, text);
  // The run is over: the focus goes to Close. Left in the log, it would
  // select the whole log whenever the dialog is activated again.
  HWND button = GetDlgItem(dialog_, IDOK);
  if (IsWindowEnabled(button)) SendMessageA(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void FrontEnd::SetTitle(const char* text) {
  if (dialog_) SetWindowTextA(dialog_, text);
}

void FrontEnd::ShowStartText(const char* text) {
  if (dialog_) startPane.ShowText(instance, TextControl(), text);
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
  MessageBoxA(dialog_, text, caption, MB_ICONEXCLAMATION | MB_OK);
}

bool FrontEnd::AskYesNo(const char* question, const char* title) {
  return MessageBoxA(dialog_, question, title, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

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
  // The license comes first on screen: it carries the module's icon too.
  if (icon) SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  if (bitmap)
    SendDlgItemMessageA(dialog, kLicenseBitmap, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(bitmap));
  SendDlgItemMessageA(dialog, kLicenseText, EM_EXLIMITTEXT, 0, kLicenseTextLimit);
  SendDlgItemMessageA(dialog, kLicenseText, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
  // A title set by the script is the author's own text: not translated.
  if (licenseTitle_[0]) SetWindowTextA(dialog, licenseTitle_);
  if (text) licensePane.ShowText(instance, GetDlgItem(dialog, kLicenseText), text);
}

bool FrontEnd::RunLicenseDialog(const char* text) {
  g_licenseText = text;
  INT_PTR result = DialogBoxParamA(instance, "LICENSEDLG", dialog_, LicenseDialogProc, 0);
  g_licenseText = nullptr;
  licensePane.DestroyPaneWindow();
  return result == 1;
}

// ---- Browse and auto-completion ----------------------------------------------

bool BrowseForFolder(HWND owner, const char* title, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return false;
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bool chosen = false;
  if (LPITEMIDLIST items = SHBrowseForFolderA(&info)) {
    chosen = SHGetPathFromIDListA(items, path) != FALSE;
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
