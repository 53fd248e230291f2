// The Windows front end of the module: the start dialog (log, progress bar,
// destination, Install and Cancel), the license dialog and the prompts. The
// steps of the run themselves live in the driver (start_flow.h); the dialog
// procedures call them from their message handlers.
#pragma once
#include <windows.h>

#include "driver/start_view.h"
#include "platform/ui_ops.h"
#include "ui/win32/html_pane.h"

namespace kav::win {

class FrontEnd : public UserInterface, public StartView {
 public:
  // Module resources and libraries, set by the main flow before the dialog.
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;  // the side artwork as stored, at twice its 96 DPI size
  HtmlPane startPane, licensePane;

  // Runs the start dialog to its end.
  void RunStartDialog();
  // The start dialog while it is open (the owner of the prompts), else null.
  HWND Dialog() const { return dialog_; }

  // Commands of the module (command_output.cpp). Output goes to the parent's
  // console when there is one: true when it was found.
  bool AttachParentConsole();
  void WriteOutput(const char* line, bool isError) override;
  // A list or a test shown in the start dialog: set up at its initialisation
  // (false for an ordinary run), run on the posted message.
  bool PrepareCommandInDialog();
  bool HandleCommandMessage(UINT message);
  int commandResult_ = 0;
  char collected_[4096] = {};

  // UserInterface
  void AppendLog(const char* text, bool isError) override;
  void SetProgress(uint64_t total, uint64_t done) override;
  void PumpOneMessage() override;
  void FatalStop() override;
  bool AskPassword(PasswordKind kind, const char* name) override;
  bool PromptNextVolume(char* path, size_t capacity) override;
  ReplaceChoice ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) override;
  bool ShowRenamePrompt(char* name, size_t capacity) override;
  bool OfferWriteRetry(const char* name) override;

  // StartView
  void SetDestination(const char* folder) override;
  void GetDestination(char* out, size_t capacity) override;
  void GetDestinationWide(char16_t* out, size_t capacity) override;
  void AddDestinationChoice(const char* folder) override;
  void EnableDestination(bool enable) override;
  void SelectDestination() override;
  void EnableBrowse(bool enable) override;
  void EnableInstall(bool enable) override;
  void SetInstallLabel(const char* text) override;
  void SetTitle(const char* text) override;
  void ShowStartText(const char* text) override;
  void PrepareLog(bool clear) override;
  void SetLicenseTitle(const char* text) override;
  bool RunLicenseDialog(const char* text) override;
  bool AskYesNo(const char* question, const char* title) override;
  bool ConfirmStop() override;
  void ShowWarning(const char* text, const char* caption) override;
  void EndDialog(int result) override;
  void IssueInstall(bool immediately) override;
  bool HideForWait() override;
  void ShowAfterWait() override;

 private:
  friend INT_PTR CALLBACK StartDialogProc(HWND, UINT, WPARAM, LPARAM);
  friend INT_PTR CALLBACK LicenseDialogProc(HWND, UINT, WPARAM, LPARAM);

  void InitStartDialog(HWND dialog);
  void ReplacePlaceholderByRichEdit();
  void InitLicenseDialog(HWND dialog, const char* text);
  void ShowLicenseText(HWND dialog, const char* text);
  // Shows the artwork fitted to the dialog's bitmap control; the fitted copy
  // replaces (and deletes) the one in fitted.
  void ShowArt(HWND dialog, int id, HBITMAP& fitted);
  HWND TextControl() const;
  void Enable(int id, bool enable);

  void WriteConsoleLine(const char* text, bool isError);

  HWND dialog_ = nullptr;
  HANDLE console_ = nullptr;
  HANDLE consoleErrors_ = nullptr;
  bool* startDialogOpened_ = nullptr;
  bool richEdit_ = false;
  char licenseTitle_[1024] = {};
  // A start text given before the dialog was on screen, shown once it is.
  void ShowPendingText();
  char* pendingText_ = nullptr;
  // The artwork at the size of each dialog's control, while it is open.
  HBITMAP startArt_ = nullptr;
  HBITMAP licenseArt_ = nullptr;
};

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// --help, --version or a refused option (and, with a console, --list and
// --test) end the process here; a list or test without a console returns
// to run in the start dialog.
void RunCommandWithoutDialog(FrontEnd& frontEnd);

// The one front end of the process.
FrontEnd& TheFrontEnd();

// Dialog control ids of the module's templates.
enum ControlId : int {
  kStartDestination = 101,
  kStartBrowse = 102,
  kStartText = 103,
  kStartProgress = 104,
  kStartBitmap = 105,
  kLicenseText = 101,
  kLicenseBitmap = 102,
};

// Posted to a dialog whose DPI changed, once the system has resized its
// controls: the artwork is fitted again.
constexpr UINT kRefitArt = WM_APP + 2;
// The start dialog's timer for a start text given while it initialised:
// the window appears first, then the text pane finds out how it can show
// the text.
constexpr UINT_PTR kStartTextTimer = 1;
// The license dialog's timer: its text is loaded once the window shows.
constexpr UINT_PTR kLicenseTextTimer = 2;

// A copy of source scaled smoothly to the client size of control, in
// proportion to its height (the picture's sides are plain gradient, so a
// wider control repeats the edge columns and a narrower one loses some);
// null when it cannot be made.
HBITMAP FitArt(HWND control, HBITMAP source);

// The start dialog could not be created: the message on the standard error
// handle (or in the event log) and the fatal exit code.
void ReportNoWindow();

// Operations used by the start dialog.
void EnableAutoComplete(HWND window);
// path: the folder to start at on the way in, the chosen one on the way
// out (kNameCapacity characters).
bool BrowseForFolder(HWND owner, const char* title, wchar_t* path);

// The system's open-file dialog; true when a file was chosen. path holds
// 1024 characters; pattern may be null.
bool ChooseFile(HWND owner, const char* title, char* path, const char* pattern);
// The value in decimal with the user's thousands separator (out: 20 bytes
// or more).
void FormatNumber(uint64_t value, char* out, size_t capacity);

}  // namespace kav::win
