#include "ui/console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kav::console {
namespace {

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

// "12.3 MB" style sizes.
void FormatBytes(uint64_t bytes, char* out, size_t capacity) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    unit++;
  }
  if (unit == 0)
    std::snprintf(out, capacity, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(out, capacity, "%.1f %s", value, units[unit]);
}

}  // namespace

uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

Terminal::Terminal() {
  outputIsTty_ = isatty(STDOUT_FILENO) != 0;
  const char* noColour = std::getenv("NO_COLOR");
  colour_ = outputIsTty_ && (noColour == nullptr || noColour[0] == 0);
  ttyIn_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  ttyOut_ = ttyIn_;
  startMs_ = NowMs();
}

Terminal::~Terminal() {
  ClearProgress();
  if (ttyIn_ >= 0) close(ttyIn_);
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

void Terminal::Prompt(const char* text) {
  ClearProgress();
  WriteText(ttyOut_ >= 0 ? ttyOut_ : STDERR_FILENO, text);
}

bool Terminal::ReadLine(char* out, size_t capacity, bool echo) {
  out[0] = 0;
  if (ttyIn_ < 0) return false;
  termios saved;
  bool restore = false;
  if (!echo && tcgetattr(ttyIn_, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    restore = tcsetattr(ttyIn_, TCSAFLUSH, &quiet) == 0;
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
    if (n + 1 < capacity) out[n++] = c;
  }
  out[n] = 0;
  if (restore) tcsetattr(ttyIn_, TCSAFLUSH, &saved);
  if (!ok) {
    // Whatever was typed before the break does not count.
    std::memset(out, 0, capacity);
    WriteText(ttyOut_, "\n");
  }
  return ok;
}

void Terminal::Progress(uint64_t total, uint64_t done, unsigned percent) {
  if (!outputIsTty_) return;
  uint64_t now = NowMs();
  if (progressShown_ && now - lastDrawMs_ < 100 && percent < 100) return;
  lastDrawMs_ = now;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  int filled = static_cast<int>(percent * kWidth / 100);
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = 0;
  char doneText[32], rateText[32], left[32] = "";
  FormatBytes(done, doneText, sizeof doneText);
  double seconds = static_cast<double>(now - startMs_) / 1000.0;
  uint64_t rate = seconds > 0.2 ? static_cast<uint64_t>(static_cast<double>(done) / seconds) : 0;
  FormatBytes(rate, rateText, sizeof rateText);
  if (rate > 0 && total > done) {
    uint64_t remaining = (total - done) / rate;
    std::snprintf(left, sizeof left, "  %llu:%02llu left",
                  static_cast<unsigned long long>(remaining / 60),
                  static_cast<unsigned long long>(remaining % 60));
  }
  char line[160];
  std::snprintf(line, sizeof line, "\r\033[K[%s] %3u%%  %s  %s/s%s", bar, percent, doneText,
                rateText, left);
  WriteText(STDOUT_FILENO, line);
  progressShown_ = true;
}

void Terminal::ClearProgress() {
  if (!progressShown_) return;
  WriteText(STDOUT_FILENO, "\r\033[K");
  progressShown_ = false;
}

}  // namespace kav::console
