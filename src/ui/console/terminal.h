// The terminal as the front end sees it: the log on standard output (error
// lines also on standard error when that goes elsewhere), prompts on the
// controlling terminal (/dev/tty, so they work with redirected input), and a
// progress line kept at the bottom when standard output is a terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kav::console {

class Terminal {
 public:
  Terminal();
  ~Terminal();

  // Standard output is a terminal: progress line and colours are possible.
  bool OutputIsTerminal() const { return outputIsTty_; }
  // Colours (the terminal's own palette) on standard output and on the
  // prompt terminal: none when NO_COLOR is set or TERM is dumb or unset.
  bool Colour() const { return colour_; }
  bool PromptColour() const { return promptColour_; }
  // A controlling terminal to ask on.
  bool CanAsk() const { return ttyIn_ >= 0; }
  int Rows() const;
  int Columns() const;

  // Text broken between words to the width of standard output when that is
  // a terminal (a pipe or file gets it as it is).
  std::string Fit(const std::string& text) const;
  // Writes text to standard output, clearing the progress line first.
  void Print(const char* text);
  // An error line: on standard output (red, or marked "error:" without
  // colour), and on standard error too when that is not the same file.
  void PrintError(const char* text);
  // Writes to the terminal that prompts appear on, broken between words.
  void Prompt(const char* text);
  // Reads one line from the terminal into out (without its line end).
  // False on end of input, on a signal (Ctrl-C) and when there is no terminal.
  bool ReadLine(char* out, size_t capacity, bool echo);

  // Progress: percent of the archive read, bytes written; redrawn at most
  // ten times a second, always within one line of the terminal's width.
  void Progress(unsigned percent, uint64_t written);
  void ClearProgress();

 private:
  bool outputIsTty_ = false;
  bool colour_ = false;
  bool promptColour_ = false;
  bool errorsApart_ = false;  // standard error is not standard output
  int ttyIn_ = -1;
  int ttyOut_ = -1;
  bool progressShown_ = false;
  uint64_t startMs_ = 0;
  uint64_t lastDrawMs_ = 0;
};

uint64_t NowMs();
// "12.3 MB" style sizes (powers of 1000, as file managers show them).
void FormatBytes(uint64_t bytes, char* out, size_t capacity);

}  // namespace kav::console
