/*
 * Gives the console front end its terminal: log text goes to standard output, prompts go to
 * /dev/tty and answers are read from it, and a progress line is redrawn in place. The constructor
 * decides once whether standard output is a terminal and whether colour is allowed, and it opens
 * /dev/tty as a single descriptor for both prompts and answers. Print, PrintError and Prompt each
 * erase the progress line before writing, so text never lands after a half-drawn bar. A
 * hidden-answer ReadLine pairs QuietOn with QuietOff around the read, and the stop and continue
 * handlers share the g_ globals that QuietOn fills.
 */
#include "ui/console/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/console/terminal_text.h"

namespace kav::console {
namespace {

// Retries a write interrupted by a signal, since main installs its handlers without SA_RESTART.
// Any other error drops the rest of the text silently.
void WriteAll(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, text, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// While echo is off for a password, a Ctrl-Z must not leave the shell's
// terminal without echo, and after `fg` the typing must still not show
// (shells put back their own modes when a job stops, not the job's).
int g_quietFd = -1;
termios g_loudModes, g_quietModes;
struct sigaction g_stopBefore, g_continueBefore;

// SIGTSTP is blocked while this handler runs, so the raised signal stays pending and stops the
// process only after the handler returns. By then the echo modes are back for the shell.
void OnStop(int) {
  int saved = errno;
  tcsetattr(g_quietFd, TCSANOW, &g_loudModes);
  // Stopped by the default action once this handler returns.
  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  raise(SIGTSTP);
  errno = saved;
}

void CatchStop();

// TCSAFLUSH discards anything typed while the job was stopped. The handler is re-armed because
// OnStop reset it to the default action.
void OnContinue(int) {
  int saved = errno;
  tcsetattr(g_quietFd, TCSAFLUSH, &g_quietModes);
  CatchStop();
  errno = saved;
}

void CatchStop() {
  struct sigaction action = {};
  action.sa_handler = OnStop;
  action.sa_flags = SA_RESTART;  // the read goes on after `fg`
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

// Keeps the previous SIGTSTP and SIGCONT actions so that QuietOff can put them back exactly.
void QuietOn(int fd, const termios& loud, const termios& quiet) {
  g_quietFd = fd;
  g_loudModes = loud;
  g_quietModes = quiet;
  sigaction(SIGTSTP, nullptr, &g_stopBefore);
  struct sigaction action = {};
  action.sa_handler = OnContinue;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, &g_continueBefore);
  CatchStop();
}

void QuietOff() {
  sigaction(SIGTSTP, &g_stopBefore, nullptr);
  sigaction(SIGCONT, &g_continueBefore, nullptr);
  g_quietFd = -1;
}

}  // namespace

// For example, 1234567 is divided twice by 1000, giving "1.2 MB", while 999 prints as "999 bytes".
// Past TB the value keeps growing, as in "5000.0 TB".
void FormatBytes(uint64_t bytes, char* out, size_t capacity) {
  const char* units[] = {"bytes", "kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    unit++;
  }
  if (unit == 0)
    std::snprintf(out, capacity, "%llu %s", static_cast<unsigned long long>(bytes), units[0]);
  else
    std::snprintf(out, capacity, "%.1f %s", value, units[unit]);
}

// A monotonic clock keeps the rate and the redraw throttle unaffected by wall-clock changes.
uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

Terminal::Terminal() {
  outputIsTty_ = isatty(STDOUT_FILENO) != 0;
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  bool colourAllowed = (noColour == nullptr || noColour[0] == 0) && term != nullptr &&
                       term[0] != 0 && std::strcmp(term, "dumb") != 0;
  colour_ = outputIsTty_ && colourAllowed;
  // ttyOut_ shares this descriptor, so the destructor closes it only once.
  ttyIn_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  ttyOut_ = ttyIn_;
  promptColour_ = ttyOut_ >= 0 && colourAllowed;
  struct stat out, err;
  // Errors are written twice only when standard error exists and is not the same device and inode
  // as standard output, as when both go to one terminal.
  errorsApart_ = fstat(STDERR_FILENO, &err) == 0 &&
                 (fstat(STDOUT_FILENO, &out) != 0 || out.st_dev != err.st_dev ||
                  out.st_ino != err.st_ino);
  startMs_ = NowMs();
}

Terminal::~Terminal() {
  ClearProgress();
  if (ttyIn_ >= 0) close(ttyIn_);
}

int Terminal::Columns() const {
  winsize ws;
  int fd = outputIsTty_ ? STDOUT_FILENO : ttyOut_;
  if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int Terminal::Rows() const {
  winsize ws;
  int fd = ttyOut_ >= 0 ? ttyOut_ : STDOUT_FILENO;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 2) return ws.ws_row;
  return 24;
}

void Terminal::Print(const char* text) {
  ClearProgress();
  WriteText(STDOUT_FILENO, text);
}

void Terminal::PrintError(const char* text) {
  ClearProgress();
  std::string line = colour_ ? std::string("\033[1;31m") + text + "\033[0m\n"
                             : std::string("error: ") + text + "\n";
  WriteText(STDOUT_FILENO, line.c_str());
  if (errorsApart_) WriteText(STDERR_FILENO, (std::string("error: ") + text + "\n").c_str());
}

std::string Terminal::Fit(const std::string& text) const {
  return outputIsTty_ ? WrapToWidth(text, Columns() - 1) : text;
}

void Terminal::Prompt(const char* text) {
  ClearProgress();
  if (ttyOut_ >= 0)
    WriteText(ttyOut_, WrapToWidth(text, Columns() - 1).c_str());
  else
    WriteText(STDERR_FILENO, text);
}

bool Terminal::ReadLine(char* out, size_t capacity, bool echo) {
  out[0] = 0;
  if (ttyIn_ < 0) return false;
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(ttyIn_, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the Enter key, so the cursor moves on after a hidden answer.
    quiet.c_lflag |= ECHONL;
    QuietOn(ttyIn_, saved, quiet);
    restore = tcsetattr(ttyIn_, TCSAFLUSH, &quiet) == 0;
    // If echo could not be turned off, the stop handlers are removed again and the read proceeds
    // with echo.
    if (!restore) QuietOff();
  }
  size_t n = 0;
  bool ok = true;
  for (;;) {
    char c;
    ssize_t r = read(ttyIn_, &c, 1);
    if (r <= 0) {
      ok = false;  // end of input, or interrupted (Ctrl-C)
      break;
    }
    if (c == '\n') break;
    if (c == '\r') continue;
    // Characters beyond capacity - 1 are still read and then dropped, so the whole line is
    // consumed.
    if (n + 1 < capacity) out[n++] = c;
  }
  out[n] = 0;
  if (restore) {
    tcsetattr(ttyIn_, TCSAFLUSH, &saved);
    QuietOff();
  }
  if (!ok) {
    // Whatever was typed before the break does not count.
    std::memset(out, 0, capacity);
    WriteText(ttyOut_, "\n");
  }
  return ok;
}

void Terminal::Progress(unsigned percent, uint64_t written) {
  if (!outputIsTty_) return;
  uint64_t now = NowMs();
  // Redraws are skipped when the last one was less than 100 ms ago, except at 100 %, so the final
  // state always shows.
  if (progressShown_ && now - lastDrawMs_ < 100 && percent < 100) return;
  lastDrawMs_ = now;
  // Fields by importance; each goes in only while the line still fits one
  // column short of the width (a full line would wrap on some terminals).
  char percentText[8], writtenText[32], rateText[40] = "", leftText[32] = "";
  std::snprintf(percentText, sizeof percentText, "%3u%%", percent > 100 ? 100 : percent);
  FormatBytes(written, writtenText, sizeof writtenText);
  uint64_t elapsed = now - startMs_;
  if (elapsed >= 500) {
    char rate[32];
    FormatBytes(written * 1000 / elapsed, rate, sizeof rate);
    std::snprintf(rateText, sizeof rateText, "%s/s", rate);
    if (percent > 0 && percent < 100) {
      // For example, 2000 ms elapsed at 25 % gives 2000*75/25/1000 = 6 s, shown as "0:06 left".
      uint64_t remaining = elapsed * (100 - percent) / percent / 1000;
      std::snprintf(leftText, sizeof leftText, "%llu:%02llu left",
                    static_cast<unsigned long long>(remaining / 60),
                    static_cast<unsigned long long>(remaining % 60));
    }
  }
  int room = Columns() - 1;
  std::string line = percentText;
  for (const char* field : {writtenText, rateText, leftText}) {
    if (field[0] && static_cast<int>(line.size() + 2 + std::strlen(field)) <= room)
      line += std::string("  ") + field;
  }
  // Three cells are kept for "[" and "] ". For example, a 30-cell bar at 25 % fills 25*30/100 = 7
  // cells.
  int barWidth = room - static_cast<int>(line.size()) - 3;
  if (barWidth > 30) barWidth = 30;
  if (barWidth >= 10) {
    std::string bar = "[";
    int filled = static_cast<int>(percent * static_cast<unsigned>(barWidth) / 100);
    for (int i = 0; i < barWidth; i++) bar += i < filled ? '#' : '.';
    line = bar + "] " + line;
  }
  // This last cut applies when even the percent field alone is wider than the room.
  if (static_cast<int>(line.size()) > room) line.resize(room > 0 ? static_cast<size_t>(room) : 0);
  // "\r\033[K" returns to column 0 and erases the old line, so a shorter line leaves no leftovers.
  WriteText(STDOUT_FILENO, ("\r\033[K" + line).c_str());
  progressShown_ = true;
}

void Terminal::ClearProgress() {
  if (!progressShown_) return;
  WriteText(STDOUT_FILENO, "\r\033[K");
  progressShown_ = false;
}

}  // namespace kav::console
