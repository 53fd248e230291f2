/*
 * Creates a uniquely named temporary folder for each ScratchFolder, deletes it with its contents
 * on destruction, and reads whole files as bytes.
 */
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace kav::test {

ScratchFolder::ScratchFolder() {
  // The clock count and a process-wide counter together keep two folders made in the same tick
  // apart.
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  root_ = std::filesystem::temp_directory_path() /
          ("kavplat_" + std::to_string(stamp) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(root_);
}

ScratchFolder::~ScratchFolder() {
  // The error_code overloads keep the destructor from throwing when clean-up fails.
  std::error_code ec;
  // Read-only entries left by attribute tests must not block the clean-up.
  for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(root_, ec);
}

std::string ScratchFolder::Path(const std::string& name) const { return (root_ / name).string(); }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kav::test
