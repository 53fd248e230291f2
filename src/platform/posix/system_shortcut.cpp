// POSIX side of shortcuts: freedesktop .desktop files in the desktop folder,
// the applications menu or the autostart folder.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/posix/system_posix.h"
#include "platform/system.h"

extern char** environ;

namespace kav::sys {
namespace {

// The desktop folder as the user's XDG settings name it: the first line that
// `xdg-user-dir DESKTOP` prints. It prints $HOME when no desktop is set up,
// which is no desktop folder.
bool AskXdgDesktop(char* out, size_t capacity) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[3] = {const_cast<char*>("xdg-user-dir"), const_cast<char*>("DESKTOP"), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-user-dir", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  size_t used = 0;
  if (rc == 0) {
    ssize_t got;
    while (used + 1 < capacity && (got = read(pipeFds[0], out + used, capacity - 1 - used)) > 0)
      used += static_cast<size_t>(got);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  close(pipeFds[0]);
  if (capacity) out[used < capacity ? used : capacity - 1] = 0;
  if (char* newline = std::strchr(out, '\n')) *newline = 0;
  char home[4096];
  if (out[0] != '/' || !HomeFolder(home, sizeof home)) return false;
  size_t homeLength = std::strlen(home);
  while (homeLength > 1 && home[homeLength - 1] == '/') home[--homeLength] = 0;
  return std::strcmp(out, home) != 0;
}

// One value of a desktop entry: line ends and tabs escaped, so no text can
// start a key of its own.
void AppendEscaped(char* out, size_t capacity, const char* text) {
  char piece[3] = {};
  for (const char* p = text; *p; ++p) {
    const char* add = piece;
    piece[0] = *p;
    piece[1] = 0;
    if (*p == '\\') add = "\\\\";
    else if (*p == '\n') add = "\\n";
    else if (*p == '\r') add = "\\r";
    else if (*p == '\t') add = "\\t";
    AppendBounded(out, capacity, add);
  }
}

// One argument of Exec, quoted: inside the quotes ", `, $ and \ take a
// backslash, and % is doubled (field codes). The value escaping of
// AppendEscaped is applied on top by the caller.
void AppendExecWord(char* out, size_t capacity, const char* word, size_t length) {
  AppendBounded(out, capacity, "\"");
  for (size_t i = 0; i < length; ++i) {
    char c = word[i];
    char piece[3] = {c, 0, 0};
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      piece[0] = '\\';
      piece[1] = c;
    } else if (c == '%') {
      piece[1] = '%';
    }
    AppendBounded(out, capacity, piece);
  }
  AppendBounded(out, capacity, "\"");
}

}  // namespace

bool SpecialFolder(int id, char* out, size_t capacity) {
  switch (id) {
    case kPrograms:
    case kStartMenu:
      return XdgFolder("XDG_DATA_HOME", "/.local/share", out, capacity) &&
             AppendBounded(out, capacity, "/applications");
    case kStartup:
      return XdgFolder("XDG_CONFIG_HOME", "/.config", out, capacity) &&
             AppendBounded(out, capacity, "/autostart");
    default:
      if (AskXdgDesktop(out, capacity)) return true;
      return HomeFolder(out, capacity) && AppendBounded(out, capacity, "/Desktop");
  }
}

const char* ShortcutExtension() { return ".desktop"; }

bool WriteShortcut(const char* target, const char* linkPath, const char* description,
                   const char* arguments, const char* iconLocation, const char* workingFolder) {
  char name[1024];
  const char* slash = std::strrchr(linkPath, '/');
  CopyBounded(name, sizeof name, slash ? slash + 1 : linkPath);
  size_t nameLength = std::strlen(name);
  if (nameLength > 8 && std::strcmp(name + nameLength - 8, ".desktop") == 0)
    name[nameLength - 8] = 0;

  // Exec: the target, then the arguments split into words as the target
  // would have read them on its command line, each quoted.
  static char exec[8192];
  exec[0] = 0;
  // A launcher runs programs only: a document or folder is opened by the
  // desktop's program for it.
  struct stat info;
  bool program = stat(target, &info) != 0 ||
                 (S_ISREG(info.st_mode) && access(target, X_OK) == 0);
  if (!program) AppendBounded(exec, sizeof exec, "xdg-open ");
  AppendExecWord(exec, sizeof exec, target, std::strlen(target));
  for (const char* p = program && arguments ? arguments : ""; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    char word[4096];
    size_t length = 0;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"') quoted = !quoted;
      else if (length + 1 < sizeof word) word[length++] = *p;
    }
    AppendBounded(exec, sizeof exec, " ");
    AppendExecWord(exec, sizeof exec, word, length);
  }

  static char entry[16384];
  CopyBounded(entry, sizeof entry, "[Desktop Entry]\nType=Application\nName=");
  AppendEscaped(entry, sizeof entry, name);
  AppendBounded(entry, sizeof entry, "\nExec=");
  AppendEscaped(entry, sizeof entry, exec);
  if (workingFolder && *workingFolder) {
    AppendBounded(entry, sizeof entry, "\nPath=");
    AppendEscaped(entry, sizeof entry, workingFolder);
  }
  if (description && *description) {
    AppendBounded(entry, sizeof entry, "\nComment=");
    AppendEscaped(entry, sizeof entry, description);
  }
  if (iconLocation && *iconLocation) {
    // An icon file of the installation is named by its full path; anything
    // else is taken as an icon name of the desktop's theme.
    char iconPath[4096];
    if (iconLocation[0] != '/' && Exists(iconLocation) &&
        FullPath(iconLocation, iconPath, sizeof iconPath))
      iconLocation = iconPath;
    AppendBounded(entry, sizeof entry, "\nIcon=");
    AppendEscaped(entry, sizeof entry, iconLocation);
  }
  if (!AppendBounded(entry, sizeof entry, "\n")) return false;
  // Launchers on the desktop are only trusted when executable.
  return WriteFileAtomically(linkPath, entry, std::strlen(entry), 0755);
}

void NotifyFolderChanged(const char*) {}

}  // namespace kav::sys
