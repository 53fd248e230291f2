#include "module_finder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace kavpack {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The places one kind is looked for, best first.
std::vector<std::string> Candidates(const ModuleKind& kind, const std::string& dir) {
  std::vector<std::string> out;
  out.push_back(dir + "/../share/kavsfx/" + kind.installName);
  // A build tree: kavpack in BUILD/pack, the cache in BUILD. The Windows
  // modules come from their own build folders next to it.
  if (IsFile(dir + "/../CMakeCache.txt")) {
    std::string name = kind.name;
    if (name == "posix") out.push_back(dir + "/../src/kavsfx");
    if (name == "win64") out.push_back(dir + "/../../win-x86_64/src/kavsfx.exe");
    if (name == "win32") out.push_back(dir + "/../../win-i686/src/kavsfx.exe");
  }
  return out;
}

// "/usr/bin/../share/kavsfx/x" reads better as "/usr/share/kavsfx/x".
std::string Tidy(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  free(real);
  return out;
}

}  // namespace

const std::vector<ModuleKind>& ModuleKinds() {
  static const std::vector<ModuleKind> kinds = {
      {"posix", "kavsfx-posix", "POSIX terminal module"},
      {"win32", "kavsfx-win32.exe", "Windows module, 32-bit"},
      {"win64", "kavsfx-win64.exe", "Windows module, 64-bit"},
  };
  return kinds;
}

std::vector<FoundModule> FindModules(const std::string& programDir) {
  std::string dir = programDir.empty() ? ProgramDir() : programDir;
  std::vector<FoundModule> found;
  for (const ModuleKind& kind : ModuleKinds()) {
    FoundModule m{kind.name, ""};
    if (!dir.empty())
      for (const std::string& c : Candidates(kind, dir))
        if (IsFile(c)) {
          m.path = Tidy(c);
          break;
        }
    found.push_back(m);
  }
  return found;
}

std::string ResolveSfxModule(const std::string& argument, const std::string& programDir) {
  for (const FoundModule& m : FindModules(programDir)) {
    if (argument != m.name) continue;
    // A file of that name in the current folder could be meant as well;
    // guessing would put the wrong module in front of the archive.
    if (IsFile(argument))
      throw std::runtime_error("--sfx " + argument + " is both a module name and a file here; write ./" +
                               argument + " for the file");
    if (m.path.empty())
      throw std::runtime_error("no " + argument + " module found beside kavpack (see kavpack --help)");
    return m.path;
  }
  return argument;
}

}  // namespace kavpack
