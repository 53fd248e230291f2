// The operations through which the core talks to whichever front end runs it
// (Win32 dialogs or the terminal). The core never includes a window or
// terminal header; it calls these through the one installed UserInterface.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

// Result of the replace prompt. 0 means no answer was obtained.
enum class ReplaceChoice : int {
  None = 0,
  Yes = 1,
  No = 2,
  YesToAll = 3,
  Rename = 4,
  Cancel = 5,
  NoToAll = 6,
};

// Password prompt kinds.
enum class PasswordKind : int { File = 1, EncryptedHeaders = 2 };

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // One finished line for the log. Error lines are shown bold dark red.
  virtual void AppendLog(const char* text, bool isError) = 0;
  // One line (without its end) of what a command of the module prints: the
  // usage, the list. isError: a complaint about the command line.
  virtual void WriteOutput(const char* line, bool isError) { AppendLog(line, isError); }
  // Progress bar: total and done, as the pipe computes them.
  virtual void SetProgress(uint64_t total, uint64_t done) = 0;
  // Processes at most one pending user-input event (a window message, a
  // key, a signal). Cancel shows up in Status().cancel.
  virtual void PumpOneMessage() = 0;
  // The user-interface side of a fatal stop: show the log with Close and wait
  // (or, without a window, print the summary). Called by ErrorSink::Abort.
  virtual void FatalStop() = 0;

  // Prompts. Each returns what the calling code expects; a front end without
  // any way to ask answers as Cancel does. The password goes straight into
  // the run's holder (Password()); true when the user gave one.
  virtual bool AskPassword(PasswordKind kind, const char* name) = 0;
  virtual bool PromptNextVolume(char* path, size_t capacity) = 0;
  virtual ReplaceChoice ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) = 0;
  virtual bool ShowRenamePrompt(char* name, size_t capacity) = 0;
  // The write-retry box: true for Retry.
  virtual bool OfferWriteRetry(const char* name) = 0;

  // Counts for a front end that reports them (the terminal's progress line
  // and final summary): bytes written to an output, each file finished with
  // its size.
  virtual void CountWritten(uint64_t) {}
  virtual void CountFinishedFile(uint64_t) {}
  // A folder entry was tested or extracted (its line said so): a tool's
  // summary counts files and folders apart.
  virtual void CountFolder() {}
};

// A front end that shows nothing and answers every prompt as Cancel: the one
// of a run that was given none, so that the core can run in tests and tools.
class SilentInterface : public UserInterface {
 public:
  void AppendLog(const char*, bool) override {}
  void SetProgress(uint64_t, uint64_t) override {}
  void PumpOneMessage() override {}
  void FatalStop() override {}
  bool AskPassword(PasswordKind, const char*) override { return false; }
  bool PromptNextVolume(char*, size_t) override { return false; }
  ReplaceChoice ShowReplacePrompt(const char*, uint64_t, uint32_t) override {
    return ReplaceChoice::Cancel;
  }
  bool ShowRenamePrompt(char*, size_t) override { return false; }
  bool OfferWriteRetry(const char*) override { return false; }
};

// The run's front end (Services().ui); never null.
UserInterface& Ui();

// The share of total that done is, in whole percent (0..100), for any sizes
// up to 2^64: a set over 4 GiB must not be cut to 32 bits first.
unsigned ProgressPercent(uint64_t total, uint64_t done);

}  // namespace kav
