// StartView: what the start dialog's logic needs of a front end. The Windows
// dialog and the terminal front end each implement it; the steps of the run
// (start_flow.h) and the script commands (script.h) call it, so the order of
// the steps and their conditions exist only once.
#pragma once
#include <cstddef>

namespace kav {

class StartView {
 public:
  virtual ~StartView() = default;

  // The destination field (a drop-down box on Windows).
  virtual void SetDestination(const char* folder) = 0;
  virtual void GetDestination(char* out, size_t capacity) = 0;
  // The field in UTF-16 when the narrow form cannot say it all (letters
  // outside the code page); empty otherwise.
  virtual void GetDestinationWide(char16_t* out, size_t capacity) {
    if (capacity) out[0] = 0;
  }
  virtual void AddDestinationChoice(const char* folder) = 0;
  virtual void EnableDestination(bool enable) = 0;
  // The destination was refused: the field gets the focus with its text
  // selected, so the user can type another folder at once.
  virtual void SelectDestination() = 0;
  virtual void EnableBrowse(bool enable) = 0;
  virtual void EnableInstall(bool enable) = 0;
  // "Close" once the run has ended with errors or stopped.
  virtual void SetInstallLabel(const char* text) = 0;
  virtual void SetTitle(const char* text) = 0;

  // The start pane: an HTML-ish text shown before the log begins.
  virtual void ShowStartText(const char* text) = 0;
  // Install is starting: empty the text pane when clear is set (no error line
  // is shown yet) and give it the focus.
  virtual void PrepareLog(bool clear) = 0;

  // The License command's title for the license dialog (it arrives before
  // the dialog is shown; empty means the built-in title).
  virtual void SetLicenseTitle(const char* text) = 0;
  // Shows the license text with Accept and Decline; true for Accept.
  virtual bool RunLicenseDialog(const char* text) = 0;

  // A Yes/No question (TempMode); true for Yes.
  virtual bool AskYesNo(const char* question, const char* title) = 0;
  // Esc or the close box while extracting: true when the user confirms the
  // stop. A front end whose cancel is deliberate already (a terminal's
  // Ctrl-C) keeps the default.
  virtual bool ConfirmStop() { return true; }
  // A warning box with an OK button.
  virtual void ShowWarning(const char* text, const char* caption) = 0;

  // Ends the start dialog with a result (the dialog closes once the current
  // handler returns).
  virtual void EndDialog(int result) = 0;
  // Issues the Install command: at once (inside the current call, so the
  // dialog never shows) when immediately is set, else once it is on screen.
  virtual void IssueInstall(bool immediately) = 0;

  // While a setup program is waited for the dialog is hidden. Returns whether
  // it was visible (and is now hidden).
  virtual bool HideForWait() = 0;
  virtual void ShowAfterWait() = 0;
};

}  // namespace kav
