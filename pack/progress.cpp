#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace kavpack {

namespace {

// The descriptor of the line on the screen, for the signal handler; -1 when
// none is shown.
volatile std::sig_atomic_t g_shownOn = -1;

std::string Bytes(uint64_t n) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n);
  int unit = 0;
  while (v >= 1024 && unit < 4) {
    v /= 1024;
    unit++;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  else
    std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
  return buf;
}

std::string Duration(double seconds) {
  auto s = static_cast<unsigned long long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
  return buf;
}

// Columns a UTF-8 text takes, counting each character as one.
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) n++;
  return n;
}

// The last `columns` characters of a UTF-8 text, with "..." in front when cut.
std::string TailColumns(const std::string& text, size_t columns) {
  if (Columns(text) <= columns) return text;
  if (columns <= 3) return std::string(columns, '.');
  size_t keep = columns - 3;
  size_t i = text.size();
  while (i > 0 && keep > 0) {
    i--;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) keep--;
  }
  return "..." + text.substr(i);
}

}  // namespace

ProgressLine::ProgressLine(FILE* stream, bool force, int width)
    : stream_(stream), active_(force || isatty(fileno(stream))), width_(width) {
  if (width_ <= 0) {
    winsize ws{};
    width_ = ioctl(fileno(stream), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
  }
}

ProgressLine::~ProgressLine() { Clear(); }

std::string ProgressLine::Format(uint64_t done, uint64_t total, double seconds, const std::string& name,
                                 int width) {
  int percent = total ? static_cast<int>(done * 100 / total) : 100;
  // Fields by importance: each goes in only while the line still fits, so a
  // narrow terminal keeps the percentage rather than the end of the line.
  std::string fields[4] = {std::to_string(percent) + "%", " " + Bytes(done) + " of " + Bytes(total)};
  // The rate means little in the first moments.
  if (seconds >= 0.5 && done > 0) {
    double rate = done / seconds;
    fields[2] = ", " + Bytes(static_cast<uint64_t>(rate)) + "/s";
    if (total > done) fields[3] = ", " + Duration((total - done) / rate) + " left";
  }
  // One column stays free: a line that fills the terminal wraps on some.
  size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  std::string line;
  for (const std::string& field : fields) {
    if (Columns(line) + Columns(field) > room) break;
    line += field;
  }
  // A name cut to a few characters says nothing; it goes then.
  if (!name.empty() && Columns(line) + 2 + 8 <= room) line += "  " + TailColumns(name, room - Columns(line) - 2);
  return line;
}

void ProgressLine::Begin(uint64_t totalBytes) {
  total_ = totalBytes;
  done_ = working_ = 0;
  start_ = lastDraw_ = std::chrono::steady_clock::now();
}

void ProgressLine::Entry(const std::string& name) {
  // A name is the user's data: control characters in it must not steer the
  // terminal.
  name_ = name;
  for (char& c : name_)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  Draw(false);
}

void ProgressLine::Advance(uint64_t bytes) {
  done_ += bytes;
  Draw(false);
}

void ProgressLine::Working(uint64_t bytes) {
  working_ = bytes;
  Draw(false);
}

void ProgressLine::End() { Clear(); }

void ProgressLine::Clear() {
  if (!active_ || !shown_) return;
  g_shownOn = -1;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  shown_ = false;
}

void ClearProgressLineFromSignal() {
  int fd = g_shownOn;
  if (fd < 0) return;
  static const char kClear[] = "\r\033[K";
  ssize_t written = write(fd, kClear, sizeof kClear - 1);
  (void)written;  // nothing to be done about a terminal that is gone
  g_shownOn = -1;
}

void ProgressLine::Draw(bool force) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  // A few redraws a second are enough to read and cost nothing.
  if (!force && shown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  // The coders' own count may run ahead of the sizes taken at the start (a
  // file that grew): the line never claims more than the total.
  uint64_t done = std::max(done_, std::min(done_ + working_, total_));
  std::string line = Format(done, total_, seconds, name_, width_);
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
  shown_ = true;
  g_shownOn = fileno(stream_);
}

}  // namespace kavpack
