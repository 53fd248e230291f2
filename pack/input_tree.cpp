#include "input_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "name_encoding.h"

namespace kavpack {

namespace {

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a.back() == '/' ? a + b : a + "/" + b;
}

// Why Windows cannot create a file or folder of this name as it is, or null.
// The module repairs such names when it extracts; the publisher should know.
const char* WindowsNameProblem(const std::string& part) {
  for (unsigned char c : part) {
    if (c < 0x20) return "control character";
    if (std::strchr("<>:\"|?*", c)) return "character not allowed";
  }
  if (part.back() == '.' || part.back() == ' ') return "ends in a dot or space";
  std::string stem = part.substr(0, part.find('.'));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const reserved[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* r : reserved)
    if (stem == r) return "reserved device name";
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return "reserved device name";
  return nullptr;
}

std::string FoldCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A name that is not UTF-8 has its bytes read as Latin-1 letters: it stays
// readable, but it is not the one on disk. True when it was changed.
bool ReadAsUtf8(std::string& name) {
  bool utf8 = true;
  std::u16string wide = Utf8ToUtf16(name, &utf8);
  if (!utf8) name = Utf16ToUtf8(wide);
  return !utf8;
}

struct Scanner {
  const ScanOptions& options;
  std::vector<InputEntry> out;
  // Each archive name taken, with the file that has it.
  std::map<std::string, std::pair<std::string, std::pair<uint64_t, uint64_t>>> seen;
  std::map<std::string, std::string> folded;

  void Warn(const std::string& text) {
    if (options.warn) options.warn(text);
  }

  bool Excluded(const struct stat& st) const {
    for (const auto& [dev, ino] : options.excluded)
      if (dev == static_cast<uint64_t>(st.st_dev) && ino == static_cast<uint64_t>(st.st_ino))
        return true;
    return false;
  }

  void Add(const std::string& diskPath, const std::string& archivePath, const struct stat& st) {
    std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    auto [taken, isNew] = seen.emplace(archivePath, std::make_pair(diskPath, id));
    if (!isNew) {
      // The same file named twice is taken once; two files that come to the
      // same name (a backslash or a non-UTF-8 name replaced) cannot both be.
      if (taken->second.second != id)
        Warn("warning: skipping " + diskPath + ": it would be stored as " + archivePath + ", the name of " +
             taken->second.first);
      return;
    }
    // Refused here rather than when the entry is written, which may be after
    // an hour of packing the files before it.
    if (Utf8ToUtf16(archivePath).size() > kMaxNameChars)
      throw std::runtime_error("name longer than " + std::to_string(kMaxNameChars) + " characters: " + archivePath);
    if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, diskPath.c_str(), R_OK, AT_EACCESS) != 0)
      throw std::runtime_error("cannot read " + diskPath + ": " + std::strerror(errno));
    std::string name = archivePath.substr(archivePath.find_last_of('/') + 1);
    if (const char* why = WindowsNameProblem(name))
      Warn("warning: " + archivePath + ": " + why + "; Windows cannot create this name as it is");
    auto [it, fresh] = folded.emplace(FoldCase(archivePath), archivePath);
    if (!fresh)
      Warn("warning: " + archivePath + " and " + it->second +
           " differ only in case; on Windows one would replace the other");
    InputEntry e;
    e.diskPath = diskPath;
    e.archivePath = archivePath;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.size = e.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    e.modified.seconds = st.st_mtim.tv_sec;
    e.modified.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    e.mode = static_cast<uint32_t>(st.st_mode);
    out.push_back(std::move(e));
  }

  // topLevel: the path was named on the command line (symbolic links to
  // folders are followed there, never inside a tree, which could loop).
  void Visit(const std::string& diskPath, const std::string& archivePath, bool topLevel) {
    struct stat st;
    if (stat(diskPath.c_str(), &st) != 0) {
      std::string why = std::strerror(errno);
      struct stat lst;
      if (lstat(diskPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) why = "link that leads nowhere (" + why + ")";
      if (topLevel) throw std::runtime_error("cannot read " + diskPath + ": " + why);
      Warn("warning: skipping " + diskPath + ": " + why);
      return;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      Warn("warning: skipping " + diskPath + ": not a regular file or folder");
      return;
    }
    if (Excluded(st)) {
      Warn("warning: skipping " + diskPath + ": it is the output");
      return;
    }
    if (S_ISDIR(st.st_mode) && !topLevel) {
      struct stat lst;
      if (lstat(diskPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        Warn("warning: skipping " + diskPath + ": link to a folder");
        return;
      }
    }
    if (!archivePath.empty()) Add(diskPath, archivePath, st);
    if (!S_ISDIR(st.st_mode)) return;

    DIR* dir = opendir(diskPath.empty() ? "." : diskPath.c_str());
    if (!dir) throw std::runtime_error("cannot read folder " + diskPath + ": " + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      names.emplace_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string stored = name;
      bool renamed = false;
      if (stored.find('\\') != std::string::npos) {
        // A backslash separates folders inside the archive; keep it a plain character.
        std::replace(stored.begin(), stored.end(), '\\', '_');
        renamed = true;
      }
      bool utf8 = !ReadAsUtf8(stored);
      renamed |= !utf8;
      if (renamed)
        Warn("warning: storing " + Join(diskPath, name) + " as " + Join(archivePath, stored) +
             (utf8 ? "" : " (the name is not UTF-8)"));
      Visit(Join(diskPath.empty() ? "." : diskPath, name), Join(archivePath, stored), false);
    }
  }
};

}  // namespace

std::string ArchivePathOf(const std::string& input) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= input.size()) {
    size_t slash = input.find('/', i);
    if (slash == std::string::npos) slash = input.size();
    std::string part = input.substr(i, slash - i);
    i = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..")
      throw std::runtime_error("input " + input + " reaches outside the current folder (use -C DIR)");
    if (part.find('\\') != std::string::npos)
      throw std::runtime_error("input " + input + " has a backslash in its name");
    parts.push_back(part);
  }
  std::string out;
  for (const auto& p : parts) out = Join(out, p);
  return out;
}

std::vector<InputEntry> CollectInputs(const std::vector<std::string>& inputs,
                                      const ScanOptions& options) {
  Scanner scanner{options, {}, {}, {}};
  for (const std::string& input : inputs) {
    if (input.empty()) throw std::runtime_error("empty input name");
    std::string archivePath = ArchivePathOf(input);
    if (ReadAsUtf8(archivePath) && options.warn)
      options.warn("warning: storing " + input + " as " + archivePath + " (the name is not UTF-8)");
    if (input[0] == '/' && options.warn) options.warn("removing the leading '/' from " + input + " in the archive");
    std::string diskPath = options.baseDir.empty() ? input : Join(options.baseDir, input);
    scanner.Visit(diskPath, archivePath, true);
  }
  return std::move(scanner.out);
}

}  // namespace kavpack
