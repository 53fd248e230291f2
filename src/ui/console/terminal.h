// The terminal as the front end sees it: the log on standard output, prompts
// on the controlling terminal (/dev/tty, so they work with redirected input),
// and a progress line kept at the bottom when standard output is a terminal.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::console {

class Terminal {
 public:
  Terminal();
  ~Terminal();

  // Standard output is a terminal: progress bar and colours are possible.
  bool OutputIsTerminal() const { return outputIsTty_; }
  bool Colour() const { return colour_; }
  // A controlling terminal to ask on.
  bool CanAsk() const { return ttyIn_ >= 0; }
  int Rows() const;

  // Writes text to standard output, clearing the progress line first.
  void Print(const char* text);
  // Writes to the terminal that prompts appear on.
  void Prompt(const char* text);
  // Reads one line from the terminal into out (without its line end).
  // False on end of input, on Ctrl-C and when there is no terminal.
  bool ReadLine(char* out, size_t capacity, bool echo);

  // Progress: redrawn at most ten times a second.
  void Progress(uint64_t total, uint64_t done, unsigned percent);
  void ClearProgress();

 private:
  bool outputIsTty_ = false;
  bool colour_ = false;
  int ttyIn_ = -1;
  int ttyOut_ = -1;
  bool progressShown_ = false;
  uint64_t startMs_ = 0;
  uint64_t lastDrawMs_ = 0;
};

uint64_t NowMs();

}  // namespace kav::console
