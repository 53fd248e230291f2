// POSIX side of the run's process services: the rebuilt command line, the
// module path, the environment and the setup programs. Programs are started
// with posix_spawn and an argument vector, never through a shell, so nothing
// from the archive is interpreted a second time.
#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/system_posix.h"
#include "platform/system.h"

extern char** environ;

namespace kav::sys {
namespace {

char g_commandLine[4096];

void Append(char* out, size_t capacity, size_t& used, const char* text, size_t count) {
  for (size_t i = 0; i < count && used + 1 < capacity; ++i) out[used++] = text[i];
  out[used] = 0;
}

}  // namespace

void NormaliseSeparators(char* path) {
  for (; *path; ++path)
    if (*path == '\\') *path = '/';
}

void SetProcessArguments(int argc, char** argv) {
  size_t used = 0;
  g_commandLine[0] = 0;
  Append(g_commandLine, sizeof g_commandLine, used, "\"", 1);
  if (argc > 0 && argv[0]) {
    // A quote inside the program path would end the quoted path early and
    // hand the rest of the path to the tail.
    for (const char* p = argv[0]; *p; ++p)
      if (*p != '"') Append(g_commandLine, sizeof g_commandLine, used, p, 1);
  }
  Append(g_commandLine, sizeof g_commandLine, used, "\"", 1);
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    bool quote = std::strchr(arg, ' ') != nullptr || std::strchr(arg, '\t') != nullptr;
    Append(g_commandLine, sizeof g_commandLine, used, " ", 1);
    if (quote) Append(g_commandLine, sizeof g_commandLine, used, "\"", 1);
    Append(g_commandLine, sizeof g_commandLine, used, arg, std::strlen(arg));
    if (quote) Append(g_commandLine, sizeof g_commandLine, used, "\"", 1);
  }
}

void RawCommandLine(char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t used = 0;
  out[0] = 0;
  Append(out, capacity, used, g_commandLine, std::strlen(g_commandLine));
}

bool ModulePath(char* out, size_t capacity) {
  if (capacity == 0) return false;
  ssize_t got = readlink("/proc/self/exe", out, capacity - 1);
  if (got <= 0 || static_cast<size_t>(got) >= capacity - 1) {
    out[0] = 0;
    return false;
  }
  out[got] = 0;
  return true;
}

void SleepMilliseconds(unsigned ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool SetEnvironment(const char* name, const char* value) { return setenv(name, value, 1) == 0; }

void ExpandEnvironment(const char* text, char* out, size_t capacity) {
  if (capacity == 0) return;
  size_t used = 0;
  out[0] = 0;
  const char* p = text;
  while (*p) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    if (!close) {
      Append(out, capacity, used, p, 1);
      ++p;
      continue;
    }
    // As on Windows: a known name is replaced; an unknown one is kept with
    // both percent signs and the scan goes on after the closing one.
    char name[256];
    size_t length = static_cast<size_t>(close - p - 1);
    const char* value = nullptr;
    if (length > 0 && length < sizeof name) {
      std::memcpy(name, p + 1, length);
      name[length] = 0;
      value = std::getenv(name);
    }
    if (value) Append(out, capacity, used, value, std::strlen(value));
    else Append(out, capacity, used, p, length + 2);
    p = close + 1;
  }
}

// ---- Programs -------------------------------------------------------------

namespace {

// Splits a parameter text into words as a Windows program would read its
// command line: blanks separate, double quotes group and are dropped.
size_t SplitWords(const char* text, char* storage, size_t storageSize, char** words,
                  size_t maxWords) {
  size_t count = 0, used = 0;
  const char* p = text;
  while (*p && count < maxWords) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    words[count++] = storage + used;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (used + 1 < storageSize) {
        storage[used++] = *p;
      }
      ++p;
    }
    if (used < storageSize) storage[used++] = 0;
  }
  words[count] = nullptr;
  return count;
}

bool FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  char candidate[4096];
  while (*path) {
    const char* end = std::strchr(path, ':');
    size_t length = end ? static_cast<size_t>(end - path) : std::strlen(path);
    if (length > 0 && length + std::strlen(program) + 2 < sizeof candidate) {
      std::memcpy(candidate, path, length);
      candidate[length] = '/';
      std::strcpy(candidate + length + 1, program);
      if (access(candidate, X_OK) == 0) return true;
    }
    if (!end) break;
    path = end + 1;
  }
  return false;
}

bool IsExecutableFile(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

}  // namespace

bool SpawnProgram(const char* program, char* const* argv, bool searchPath, pid_t* pid) {
  int rc = searchPath ? posix_spawnp(pid, program, nullptr, nullptr, argv, environ)
                      : posix_spawn(pid, program, nullptr, nullptr, argv, environ);
  return rc == 0;
}

bool Launch(const char* file, const char* parameters, const char*, bool, ProcessHandle* process,
            bool* directProgram) {
  *process = kNoProcess;
  *directProgram = false;
  if (!file || !*file) return false;
  static char storage[8192];
  char* argv[258];
  pid_t pid = 0;
  bool hasSlash = std::strchr(file, '/') != nullptr;
  struct stat info;
  bool exists = stat(file, &info) == 0;
  if (IsExecutableFile(file) || (!exists && !hasSlash)) {
    // A program: by its path, or (a bare name that is no file here) from PATH.
    argv[0] = const_cast<char*>(file);
    SplitWords(parameters ? parameters : "", storage, sizeof storage, argv + 1, 256);
    if (!SpawnProgram(file, argv, !hasSlash, &pid)) return false;
    *directProgram = true;
  } else if (exists && FindInPath("xdg-open")) {
    // A document, folder or setup information file: the desktop opens it.
    char* openArgv[3] = {const_cast<char*>("xdg-open"), const_cast<char*>(file), nullptr};
    if (!SpawnProgram("xdg-open", openArgv, true, &pid)) return false;
  } else {
    return false;
  }
  *process = static_cast<ProcessHandle>(pid);
  return true;
}

void WaitForProcess(ProcessHandle process) {
  if (process == kNoProcess) return;
  int status = 0;
  while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
  }
}

void CloseProcess(ProcessHandle process) {
  if (process == kNoProcess) return;
  // Started from a terminal, a program is waited for: its output must not
  // land after the shell's prompt, nor may it compete with the shell for
  // the keyboard. Without a terminal it keeps running; it is collected if
  // it has already ended, so no zombie is left behind.
  if (isatty(STDIN_FILENO) || isatty(STDOUT_FILENO) || isatty(STDERR_FILENO)) {
    WaitForProcess(process);
    return;
  }
  int status = 0;
  waitpid(static_cast<pid_t>(process), &status, WNOHANG);
}

bool HasRightToLeftResource() { return false; }

}  // namespace kav::sys
