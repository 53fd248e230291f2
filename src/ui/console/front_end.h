// The terminal front end of the POSIX module: the same operations the Windows
// dialogs offer (log, progress, prompts) and the start dialog's view, on a
// terminal. Nothing here waits for a key once the run has ended, so a script
// running the module never hangs.
#pragma once
#include <csignal>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/start_view.h"
#include "platform/ui_ops.h"
#include "ui/console/terminal.h"

namespace kav::console {

class FrontEnd : public UserInterface, public StartView {
 public:
  FrontEnd();

  // Runs the start "dialog" to its end.
  void RunStartDialog();

  // UserInterface
  void AppendLog(const char* text, bool isError) override;
  void WriteOutput(const char* line, bool isError) override;
  void SetProgress(uint64_t total, uint64_t done) override;
  void PumpOneMessage() override;
  void FatalStop() override;
  bool AskPassword(PasswordKind kind, const char* name) override;
  bool PromptNextVolume(char* path, size_t capacity) override;
  ReplaceChoice ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) override;
  bool ShowRenamePrompt(char* name, size_t capacity) override;
  bool OfferWriteRetry(const char* name) override;
  void CountWritten(uint64_t bytes) override { written_ += bytes; }
  void CountFinishedFile(uint64_t size) override {
    finishedFiles_++;
    finishedBytes_ += size;
  }

  // StartView
  void SetDestination(const char* folder) override { destination_ = folder; }
  void GetDestination(char* out, size_t capacity) override;
  void AddDestinationChoice(const char* folder) override { choices_.push_back(folder); }
  void EnableDestination(bool enable) override { destinationEnabled_ = enable; }
  // The start loop asks for the folder again by itself.
  void SelectDestination() override {}
  void EnableBrowse(bool) override {}
  void EnableInstall(bool) override {}
  void SetInstallLabel(const char*) override {}
  void SetTitle(const char* text) override {
    title_ = text;
    titleSet_ = true;
  }
  void ShowStartText(const char* text) override { startText_ = text; }
  void PrepareLog(bool) override {}
  void SetLicenseTitle(const char* text) override { licenseTitle_ = text; }
  bool RunLicenseDialog(const char* text) override;
  bool AskYesNo(const char* question, const char* title) override;
  void ShowWarning(const char* text, const char* caption) override;
  void EndDialog(int result) override;
  void IssueInstall(bool immediately) override;
  bool HideForWait() override { return false; }
  void ShowAfterWait() override {}

 private:
  // The start screen: title and start text, printed once.
  void Show();
  void FlushHeldLog();
  // Asks for one of the answers (translated button labels of a dialog
  // template, '&' marking the letter); the first is the default. Returns
  // its index, or -1 (no terminal, end of input, Ctrl-C).
  int Choose(const char* dialog, std::initializer_list<const char*> answers);
  // Reads a line; false on end of input or Ctrl-C (which also cancels the
  // run: a break at any prompt is the Cancel button).
  bool ReadAnswer(char* out, size_t capacity, bool echo);
  // Prints a text page by page; false when paging was broken off by Ctrl-C.
  bool Page(const std::string& text);
  // Asks for the destination: a typed folder, or one of the offered ones.
  bool AskDestination();
  // The one line that ends a run: what was extracted where, a cancel, or
  // the count of errors.
  void PrintSummary();
  // A question that cannot be put (no terminal): says which, and which
  // option answers it, then stops the run as failed (not as cancelled: no
  // one pressed anything).
  [[noreturn]] void CannotAsk(const std::string& question, const char* remedy);

  Terminal terminal_;
  std::string destination_;
  std::vector<std::string> choices_;
  std::string title_, startText_, licenseTitle_;
  bool titleSet_ = false;
  bool destinationEnabled_ = true;
  bool summaryPrinted_ = false;
  bool interrupted_ = false;  // a prompt was broken off by a signal
  uint64_t written_ = 0;
  uint64_t finishedFiles_ = 0, finishedBytes_ = 0;
  unsigned errorLines_ = 0;
  bool shown_ = false;
  bool ended_ = false;
  bool inStartDialog_ = false;
  bool installPending_ = false;
  // At silent level 1 nothing is shown unless something goes wrong: the log
  // is held and printed only when the run ends with errors.
  std::vector<std::pair<std::string, bool>> heldLog_;
};

// Set by SIGINT, SIGTERM and SIGHUP; the front end turns it into the Cancel
// button at its next message pump (or at once, at a prompt).
extern volatile std::sig_atomic_t g_interrupted;

// The terminal's wording of built-in texts that speak of windows and buttons.
const char* TerminalWording(int id);

}  // namespace kav::console
