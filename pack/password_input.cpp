/*
 * Reads a password line from a file, from standard input or from the terminal, converts it to
 * UTF-16 through Utf8ToUtf16 and wipes the UTF-8 copy. Finish is the shared last step and refuses
 * an empty line. ReadLine reads one byte at a time, so nothing past the first line is taken from
 * the descriptor.
 */
#include "password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "name_encoding.h"

namespace kavpack {

void WipePassword(std::string& text) {
  // Writes through volatile, so the zeroing is not dropped as dead stores before clear.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); i++) p[i] = 0;
  text.clear();
}

namespace {

// Reads one line from fd, without the line end. False at the end of input
// with nothing read.
bool ReadLine(int fd, std::string& line) {
  line.clear();
  char c;
  bool any = false;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // On an error or the end of input, the result tells whether any byte came, so a last line
    // without a newline still counts.
    if (n <= 0) return any;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  // One trailing CR is dropped, so a file with CRLF line ends gives the same password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

std::u16string Finish(std::string& line) {
  if (line.empty()) {
    WipePassword(line);
    throw std::runtime_error("the password is empty");
  }
  std::u16string wide = Utf8ToUtf16(line);
  WipePassword(line);
  return wide;
}

}  // namespace

std::u16string ReadPasswordFile(const std::string& path) {
  // "-" uses descriptor 0, which is not closed afterwards.
  int fd = path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open password file " + path + ": " + std::strerror(errno));
  std::string line;
  line.reserve(256);
  // errno is cleared so that the message below can tell a read error from an empty first line.
  errno = 0;
  ReadLine(fd, line);
  int error = errno;
  if (fd != 0) close(fd);
  if (line.empty()) {
    std::string name = path == "-" ? "standard input" : "password file " + path;
    throw std::runtime_error(error ? "cannot read " + name + ": " + std::strerror(error)
                                   : name + " gives an empty password (its first line is the password)");
  }
  return Finish(line);
}

std::u16string PromptPassword(bool confirm) {
  int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no terminal to ask for the password (use --password-file)");
  termios saved{};
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    // Echo is turned off but ECHONL stays on, so the typed newline still shows and the next prompt
    // starts on its own line. TCSAFLUSH discards input typed ahead of time.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  auto ask = [&](const char* prompt, std::string& out) {
    (void)!write(fd, prompt, std::strlen(prompt));
    out.reserve(256);
    ReadLine(fd, out);
  };
  std::string first, second;
  ask("Password: ", first);
  if (confirm) ask("Repeat password: ", second);
  // The terminal settings are restored before any of the throws below.
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  if (confirm && first != second) {
    WipePassword(first);
    WipePassword(second);
    throw std::runtime_error("the passwords do not match");
  }
  WipePassword(second);
  return Finish(first);
}

}  // namespace kavpack
