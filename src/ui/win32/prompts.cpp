// The four prompts of extraction (password, next volume, replace, rename),
// with the open-file dialog and the number format they use.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstring>

#include "platform/bounded_text.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "driver/run_settings.h"
#include "ui/win32/dialog_translate.h"
#include "platform/win32/win32_names.h"
#include "ui/win32/front_end.h"
#include "ui/win32/window_text.h"

namespace kav::win {
namespace {

// Control ids of the prompt templates.
enum : int {
  // Each prompt has its own dialog template, so the same id numbers can stand for different
  // controls in different dialogs.
  kPasswordField = 101,
  kPasswordName = 102,
  kVolumePath = 101,
  kVolumeBrowse = 102,
  kReplacePath = 101,
  kReplaceOldIcon = 102,
  kReplaceNewIcon = 103,
  kReplaceOldSize = 104,
  kReplaceNewSize = 105,
  kReplaceOldTime = 106,
  kReplaceNewTime = 107,
  kReplaceYes = 108,
  kReplaceNo = 109,
  kReplaceRename = 110,
  kReplaceYesToAll = 111,
  kReplaceNoToAll = 112,
  kReplaceCancel = 113,
  kRenameOld = 101,
  kRenameNew = 102,
};

// The field is limited to one character less than the holder's capacity, which leaves room for the
// terminator.
constexpr int kPasswordCapacity = PasswordHolder::kCapacity;
// WM_GETTEXT is given this count, so it returns at most 79 characters and the terminator.
constexpr int kRenameCapacity = 80;     // at most 79 characters of new name

// Owner of every prompt. It can be null, which ConfirmStop checks for.
HWND StartDialog() { return TheFrontEnd().Dialog(); }

// Carries the caller's buffer and its size to the rename dialog through the WM_INITDIALOG
// parameter.
struct TextBuffer {
  char* text;
  size_t capacity;
};

// ---- Password --------------------------------------------------------------

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      // The parameter is the name from AskPassword, which passes an empty text instead of null.
      SetItemText(dialog, kPasswordName, reinterpret_cast<const char*>(lParam));
      SendDlgItemMessageA(dialog, kPasswordField, EM_LIMITTEXT, kPasswordCapacity - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The holder supplies the buffer and its room, and the field is read straight into it.
        Password().ReadFrom([dialog](char* typed, size_t room) {
          GetItemText(dialog, kPasswordField, typed, room);
          return true;
        });
        // AskPassword treats only 1 as an answer. Any other result clears the password and cancels
        // the run.
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---- Next volume -----------------------------------------------------------

INT_PTR CALLBACK NextVolumeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, "ASKNEXTVOL");
  // Set at WM_INITDIALOG and kept across later messages. It points at PromptNextVolume's local
  // buffer, which lasts only while the modal dialog runs, so one instance can be open at a time.
  static char* path = nullptr;  // kNameCapacity characters
  switch (message) {
    case WM_INITDIALOG:
      path = reinterpret_cast<char*>(lParam);
      SetItemText(dialog, kVolumePath, path);
      // Enter takes the volume once it is in place; Browse is the exception.
      SetFocus(GetDlgItem(dialog, IDOK));
      // FALSE keeps the focus set just above; TRUE would let the system give focus to the first
      // control.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kVolumeBrowse: {
          // Other notifications from the button fall through to FALSE.
          if (HIWORD(wParam) != BN_CLICKED) break;
          // The filter pattern is the expected volume's own file name.
          char pattern[kNameCapacity];
          CopyBounded(pattern, sizeof pattern, NameStart(path));
          // ChooseFile writes the chosen file into path itself, which holds kNameCapacity
          // characters. The field is refreshed only when a file was picked.
          if (ChooseFile(dialog, LoadText(MsgNextVolume), path, pattern))
            SetItemText(dialog, kVolumePath, path);
          return TRUE;
        }
        case IDOK: {
          char typed[kNameCapacity] = {};
          // The field is read into a local buffer, so a rejected entry never overwrites the
          // caller's path.
          GetItemText(dialog, kVolumePath, typed, kNameCapacity);
          // Still missing: say so here instead of a silent second prompt.
          DWORD attributes = win32::WideSystem() ? GetFileAttributesW(win32::WideName(typed))
                                                 : GetFileAttributesA(typed);
          // A path that does not exist, or names a folder, keeps the dialog open. A message is
          // shown, then the field is focused with its whole text selected for retyping.
          if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            char text[kNameCapacity + 64];
            FormatText(text, sizeof text, LoadText(MsgCannotOpen), typed);
            WrapForBox(text, sizeof text, MessageBoxColumns());
            ShowMessageBox(dialog, text, LoadText(MsgNextVolume), MB_ICONEXCLAMATION | MB_OK);
            SetFocus(GetDlgItem(dialog, kVolumePath));
            SendDlgItemMessageA(dialog, kVolumePath, EM_SETSEL, 0, -1);
            return TRUE;
          }
          // The typed path is accepted only here, and the dialog then ends with 1.
          CopyBounded(path, kNameCapacity, typed);
          EndDialog(dialog, 1);
          return TRUE;
        }
        case IDCANCEL:
          // PromptNextVolume reads 0 as the user's Cancel and stops the run. It also returns false
          // for any other result but 1, without cancelling.
          EndDialog(dialog, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

// ---- Replace ---------------------------------------------------------------

// Esc stops the whole installation from here: asked first, in the start
// dialog's name.
bool ConfirmStop(HWND owner) {
  // The caption starts zeroed, so with no start dialog the box has an empty caption.
  char caption[768] = {};
  if (HWND start = StartDialog()) GetTextOf(start, caption, sizeof caption);
  // No is the default button, so pressing Enter does not stop the installation.
  return ShowMessageBox(owner, LoadText(MsgStopInstallation), caption,
                        MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// newDosTime packs the DOS date in its high word and the DOS time in its low word.
struct ReplaceRequest {
  const char* path;
  uint64_t newSize;
  uint32_t newDosTime;
};

void ShowTime(HWND dialog, int id, const FILETIME& localTime) {
  SYSTEMTIME time;
  // If conversion fails, nothing is written and the control keeps its template text.
  if (!FileTimeToSystemTime(&localTime, &time)) return;
  char date[150] = {}, clock[150] = {}, line[400];
  if (win32::WideSystem()) {
    // The locale's names of months and its marks, in the module's own text.
    wchar_t wide[50] = {};
    // When formatting fails the part stays empty, and the line still shows the label and the other
    // part.
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, wide, 50))
      win32::FromWide(wide, date, sizeof date);
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, wide, 50))
      win32::FromWide(wide, clock, sizeof clock);
  } else {
    GetDateFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof clock);
  }
  FormatText(line, sizeof line, "%s %s %s", LoadText(MsgModifiedOn), date, clock);
  SetItemText(dialog, id, line);
}

void ShowSize(HWND dialog, int id, uint64_t size) {
  char number[40], line[100];
  FormatNumber(size, number, sizeof number);
  FormatText(line, sizeof line, "%s %s", number, LoadText(MsgBytes));
  SetItemText(dialog, id, line);
}

void InitReplaceDialog(HWND dialog, const ReplaceRequest& request) {
  char path[kNameCapacity];
  // The path is copied into a local buffer and its slashes are turned to back slashes for display
  // and for the shell calls. It is cut to kNameCapacity.
  CopyBounded(path, sizeof path, request.path);
  ForwardToBackSlashes(path);
  SetItemText(dialog, kReplacePath, path);

  // One shell icon serves as both the old and the new file's picture.
  HICON icon = nullptr;
  WIN32_FIND_DATAW found;
  HANDLE search = INVALID_HANDLE_VALUE;
  if (win32::WideSystem()) {
    win32::WideName wide(path);
    SHFILEINFOW info = {};
    SHGetFileInfoW(wide, 0, &info, sizeof info, SHGFI_ICON);
    icon = info.hIcon;
    search = FindFirstFileW(wide, &found);
  } else {
    SHFILEINFOA info = {};
    SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_ICON);
    icon = info.hIcon;
    // Only the size, times and attributes are used, which both forms share.
    WIN32_FIND_DATAA narrow;
    search = FindFirstFileA(path, &narrow);
    if (search != INVALID_HANDLE_VALUE) {
      found.dwFileAttributes = narrow.dwFileAttributes;
      found.ftLastWriteTime = narrow.ftLastWriteTime;
      found.nFileSizeHigh = narrow.nFileSizeHigh;
      found.nFileSizeLow = narrow.nFileSizeLow;
    }
  }
  if (icon)
    SendDlgItemMessageA(dialog, kReplaceOldIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  // With no existing file found, the new file's icon, time and size are not shown either.
  if (search == INVALID_HANDLE_VALUE) return;  // no size or time lines
  FILETIME local;
  if (FileTimeToLocalFileTime(&found.ftLastWriteTime, &local)) ShowTime(dialog, kReplaceOldTime, local);
  FindClose(search);
  // A folder shows no size of its own.
  bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!isFolder)
    ShowSize(dialog, kReplaceOldSize, (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);

  if (icon)
    SendDlgItemMessageA(dialog, kReplaceNewIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  // The archive's time is local time already.
  FILETIME newTime;
  // The date comes from the high word and the time from the low word.
  if (DosDateTimeToFileTime(HIWORD(request.newDosTime), LOWORD(request.newDosTime), &newTime))
    ShowTime(dialog, kReplaceNewTime, newTime);
  // The new size is always shown for a file. For a folder it is shown only when the archive gives
  // a size other than 0.
  if (!isFolder || request.newSize != 0) ShowSize(dialog, kReplaceNewSize, request.newSize);
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, "REPLACEFILEDLG");
  switch (message) {
    case WM_INITDIALOG:
      // lParam points at ShowReplacePrompt's local request, which lives until the dialog ends.
      InitReplaceDialog(dialog, *reinterpret_cast<const ReplaceRequest*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      ReplaceChoice choice;
      switch (LOWORD(wParam)) {
        case kReplaceYes: choice = ReplaceChoice::Yes; break;
        case kReplaceNo: choice = ReplaceChoice::No; break;
        case kReplaceYesToAll: choice = ReplaceChoice::YesToAll; break;
        case kReplaceRename: choice = ReplaceChoice::Rename; break;
        case kReplaceNoToAll: choice = ReplaceChoice::NoToAll; break;
        case kReplaceCancel:
        // Esc and closing the window count the same as the Cancel button.
        case IDCANCEL: choice = ReplaceChoice::Cancel; break;
        default: return FALSE;
      }
      // If the user declines to stop, the dialog stays open and waits for another choice.
      if (choice == ReplaceChoice::Cancel && !ConfirmStop(dialog)) return TRUE;
      // The shared icon is destroyed once, taken from the old-icon control, before the dialog
      // closes.
      auto icon = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, kReplaceOldIcon, STM_GETICON, 0, 0));
      if (icon) DestroyIcon(icon);
      // ShowReplacePrompt turns the result back into a choice.
      EndDialog(dialog, static_cast<INT_PTR>(choice));
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Rename ----------------------------------------------------------------

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, "RENAMEDLG");
  // Like the next-volume path, this points at the caller's buffer for the life of the modal
  // dialog.
  static TextBuffer* name = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      name = reinterpret_cast<TextBuffer*>(lParam);
      SetItemText(dialog, kRenameOld, name->text);
      // Both fields start with the current name, so the new name is an edit of the old one.
      SetItemText(dialog, kRenameNew, name->text);
      // The new name is what the user came to type: focus it, selected.
      SetFocus(GetDlgItem(dialog, kRenameNew));
      SendDlgItemMessageA(dialog, kRenameNew, EM_SETSEL, 0, -1);
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // Up to kRenameCapacity - 1 characters, each up to three bytes.
        char typed[kRenameCapacity * 3] = {};
        HWND field = GetDlgItem(dialog, kRenameNew);
        if (UnicodeWindows()) {
          wchar_t wide[kRenameCapacity] = {};
          SendMessageW(field, WM_GETTEXT, kRenameCapacity, reinterpret_cast<LPARAM>(wide));
          win32::FromWide(wide, typed, sizeof typed);
        } else {
          SendMessageA(field, WM_GETTEXT, kRenameCapacity, reinterpret_cast<LPARAM>(typed));
        }
        // The result is cut to the caller's capacity.
        CopyBounded(name->text, name->capacity, typed);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

// ---- The prompts as the extraction calls them -------------------------------

bool FrontEnd::AskPassword(PasswordKind kind, const char* name) {
  HWND owner = StartDialog();
  // For encrypted headers, a start dialog that is not visible is not used as owner; the prompt
  // then has no owner.
  if (kind == PasswordKind::EncryptedHeaders && owner && !IsWindowVisible(owner)) owner = nullptr;
  // Asked at most once per run: the first answer serves every later request.
  PasswordHolder& password = Password();
  // The dialog opens only while no password is held.
  if (password.Empty()) {
    INT_PTR result = RunDialog(instance, "GETPASSWORD1", owner, PasswordDialogProc,
                                     reinterpret_cast<LPARAM>(name ? name : ""));
    if (result != 1) {
      password.Clear();
      Status().Cancel();
      return false;
    }
  }
  // OK with an empty field gives false here without cancelling the run.
  return !password.Empty();
}

bool FrontEnd::PromptNextVolume(char* path, size_t capacity) {
  // The dialog edits a local copy. The caller's path changes only when a volume is accepted, cut
  // to its capacity.
  char buffer[kNameCapacity];
  CopyBounded(buffer, sizeof buffer, path);
  INT_PTR result = RunDialog(instance, "ASKNEXTVOL", StartDialog(), NextVolumeDialogProc,
                                   reinterpret_cast<LPARAM>(buffer));
  if (result != 1) {
    if (result == 0) Status().Cancel();  // the user's Cancel
    return false;
  }
  CopyBounded(path, capacity, buffer);
  return true;
}

ReplaceChoice FrontEnd::ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) {
  ReplaceRequest request = {path, newSize, newDosTime};
  INT_PTR result = RunDialog(instance, "REPLACEFILEDLG", StartDialog(), ReplaceDialogProc,
                                   reinterpret_cast<LPARAM>(&request));
  if (result == static_cast<INT_PTR>(ReplaceChoice::Cancel)) LogLine("%s", LoadText(MsgStoppedByUser));
  // Results from 1 to 6 are taken as choices. Anything else, such as a failed dialog, becomes
  // None.
  return result >= 1 && result <= 6 ? static_cast<ReplaceChoice>(result) : ReplaceChoice::None;
}

bool FrontEnd::ShowRenamePrompt(char* name, size_t capacity) {
  TextBuffer buffer = {name, capacity};
  // True only when OK ended the dialog.
  return RunDialog(instance, "RENAMEDLG", StartDialog(), RenameDialogProc,
                         reinterpret_cast<LPARAM>(&buffer)) == 1;
}

// ---- Open-file dialog and numbers -------------------------------------------

bool ChooseFile(HWND owner, const char* title, char* path, const char* pattern) {
  // Filter list: the pattern itself (name and pattern), "All files" with *,
  // then the list's final terminator.
  char filter[kNameCapacity * 2 + 300];
  // Each text is stored with its own terminator. A text is skipped when it and the final
  // terminator would not fit. For example, the pattern "a.r01" gives "a.r01", "a.r01", the
  // all-files text, "*", and an empty text ending the list.
  size_t length = 0;
  auto add = [&](const char* text) {
    size_t n = std::strlen(text);
    if (length + n + 2 > sizeof filter) return;
    std::memcpy(filter + length, text, n + 1);
    length += n + 1;
  };
  if (pattern && pattern[0]) {
    add(pattern);
    add(pattern);
  }
  add(LoadText(MsgAllFiles));
  add("*");
  filter[length] = 0;

  if (win32::WideSystem()) {
    // The filter's texts are separated by terminators: converted as one run.
    wchar_t wideFilter[kNameCapacity * 2 + 300];
    // length + 1 takes in the final terminator, so the whole list, inner terminators included, is
    // converted as one run.
    if (!MultiByteToWideChar(CP_UTF8, 0, filter, static_cast<int>(length + 1), wideFilter,
                             kNameCapacity * 2 + 300))
      return false;
    wchar_t widePath[kNameCapacity] = {}, current[kNameCapacity] = {};
    // A path that cannot be converted starts the dialog with an empty name.
    if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, widePath, kNameCapacity)) widePath[0] = 0;
    win32::WideName wideTitle(title);
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.hInstance = TheFrontEnd().instance;
    dialog.lpstrFilter = wideFilter;
    dialog.lpstrFile = widePath;
    dialog.nMaxFile = kNameCapacity;
    dialog.lpstrTitle = wideTitle;
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
    // A path with no folder part opens the dialog in the current folder.
    if (NameStart(path) == path && GetCurrentDirectoryW(kNameCapacity, current) > 0)
      dialog.lpstrInitialDir = current;
    bool chosen = GetOpenFileNameW(&dialog) != FALSE;
    // If the dialog rejects the starting name, it is opened once more with an empty name.
    if (!chosen && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
      widePath[0] = 0;
      chosen = GetOpenFileNameW(&dialog) != FALSE;
    }
    // Fails if the chosen name cannot be converted back into kNameCapacity characters.
    return chosen && win32::FromWide(widePath, path, kNameCapacity);
  }
  char currentFolder[kNameCapacity] = {};
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.hInstance = TheFrontEnd().instance;
  dialog.lpstrFilter = filter;
  // The narrow dialog writes into path directly. The caller's buffer must hold kNameCapacity
  // characters.
  dialog.lpstrFile = path;
  dialog.nMaxFile = kNameCapacity;
  dialog.lpstrTitle = title;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_NOTESTFILECREATE;
  if (NameStart(path) == path && GetCurrentDirectoryA(sizeof currentFolder, currentFolder) > 0)
    dialog.lpstrInitialDir = currentFolder;
  if (GetOpenFileNameA(&dialog)) return true;
  if (CommDlgExtendedError() != FNERR_INVALIDFILENAME) return false;
  path[0] = 0;
  return GetOpenFileNameA(&dialog) != FALSE;
}

void FormatNumber(uint64_t value, char* out, size_t capacity) {
  // Fetched once and cached for the rest of the run. It stays ',' when the locale query fails.
  static char separator[2] = {',', 0};
  static bool fetched = false;
  if (!fetched) {
    fetched = true;
    char setting[8] = {};
    // Only the setting's first byte is used. A byte of 0x80 or more cannot stand alone in UTF-8
    // text, so it becomes a blank when the module's text is UTF-8. An empty setting leaves no
    // separator.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, setting, sizeof setting) > 0 &&
        (static_cast<unsigned char>(setting[0]) < 0x80 || !g_leadBytes.utf8))
      separator[0] = setting[0];
    else if (setting[0])
      separator[0] = ' ';  // a no-break space or the like: a blank says the same
  }
  // Digits are written backwards from the end of the buffer. The largest 64-bit value has 20
  // digits, so 24 bytes hold it with its terminator.
  char digits[24];
  char* start = digits + sizeof digits - 1;
  *start = 0;
  do {
    *--start = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  NUMBERFMTA format = {};
  format.NumDigits = 0;
  format.LeadingZero = 0;
  // No decimals and groups of three, so 1234567 becomes "1,234,567" with ',' as the separator.
  format.Grouping = 3;
  format.lpDecimalSep = const_cast<char*>(".");
  format.lpThousandSep = separator;
  format.NegativeOrder = 0;
  // If the system formatting fails, the bare digits are copied instead.
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, start, &format, out, static_cast<int>(capacity)) == 0)
    CopyBounded(out, capacity, start);
}

}  // namespace kav::win
