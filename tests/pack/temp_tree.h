// A temporary folder for one test, with helpers to build input trees.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavpack_test {

class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/kavpack-test.XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~TempTree() { std::filesystem::remove_all(root_); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

  void Dir(const std::string& rel) { std::filesystem::create_directories(Path(rel)); }
  void File(const std::string& rel, const std::string& content) {
    std::filesystem::path p(Path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // Sets the modification time (and access time) of rel.
  void Stamp(const std::string& rel, int64_t seconds, long nanoseconds = 0) {
    timespec t[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    utimensat(AT_FDCWD, Path(rel).c_str(), t, 0);
  }
  // Names of the files directly in the root, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string root_;
};

// Pseudo-random but fixed content.
inline std::string Noise(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

}  // namespace kavpack_test
