#include "input_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

namespace kavpack {

namespace {

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a.back() == '/' ? a + b : a + "/" + b;
}

struct Scanner {
  const ScanOptions& options;
  std::vector<InputEntry> out;
  std::set<std::string> seen;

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
    if (!seen.insert(archivePath).second) return;
    InputEntry e;
    e.diskPath = diskPath;
    e.archivePath = archivePath;
    e.isDirectory = S_ISDIR(st.st_mode);
    e.size = e.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    e.modified.seconds = st.st_mtim.tv_sec;
    e.modified.nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    e.readOnly = (st.st_mode & S_IWUSR) == 0;
    out.push_back(std::move(e));
  }

  // topLevel: the path was named on the command line (symbolic links to
  // folders are followed there, never inside a tree, which could loop).
  void Visit(const std::string& diskPath, const std::string& archivePath, bool topLevel) {
    struct stat st;
    if (stat(diskPath.c_str(), &st) != 0) {
      std::string why = std::strerror(errno);
      if (topLevel) throw std::runtime_error("cannot read " + diskPath + ": " + why);
      Warn("skipping " + diskPath + ": " + why);
      return;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      Warn("skipping " + diskPath + ": not a regular file or folder");
      return;
    }
    if (Excluded(st)) {
      Warn("skipping " + diskPath + ": it is the output");
      return;
    }
    if (S_ISDIR(st.st_mode) && !topLevel) {
      struct stat lst;
      if (lstat(diskPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        Warn("skipping " + diskPath + ": link to a folder");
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
      if (stored.find('\\') != std::string::npos) {
        // A backslash separates folders inside the archive; keep it a plain character.
        std::replace(stored.begin(), stored.end(), '\\', '_');
        Warn("storing " + Join(diskPath, name) + " as " + Join(archivePath, stored));
      }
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
  Scanner scanner{options, {}, {}};
  for (const std::string& input : inputs) {
    if (input.empty()) throw std::runtime_error("empty input name");
    std::string archivePath = ArchivePathOf(input);
    std::string diskPath = options.baseDir.empty() ? input : Join(options.baseDir, input);
    scanner.Visit(diskPath, archivePath, true);
  }
  return std::move(scanner.out);
}

}  // namespace kavpack
