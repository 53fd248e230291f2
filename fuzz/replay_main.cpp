// A plain driver for the fuzz targets: runs every file of the folders (or the
// files) it is given through the target once. Builds without libFuzzer link
// it, so every build, not only the clang one, replays the seed corpora.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Targets that pause leak checking around a fatal jump call these; without a
// sanitizer runtime there is nothing to pause.
extern "C" __attribute__((weak)) void __lsan_disable() {}
extern "C" __attribute__((weak)) void __lsan_enable() {}

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int RunOne(const std::string& path) {
  std::vector<uint8_t> data;
  if (!ReadWhole(path, data)) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string root = argv[i];
    struct stat st;
    if (stat(root.c_str(), &st) != 0) {
      std::fprintf(stderr, "replay: no %s\n", root.c_str());
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      failures += RunOne(root);
      ++inputs;
      continue;
    }
    DIR* dir = opendir(root.c_str());
    if (!dir) return 1;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(root + "/" + e->d_name);
    }
    closedir(dir);
    for (const auto& name : names) {
      failures += RunOne(name);
      ++inputs;
    }
  }
  std::printf("replayed %d inputs\n", inputs);
  // A corpus that holds nothing checked nothing.
  return failures == 0 && inputs > 0 ? 0 : 1;
}
