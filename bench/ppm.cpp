// PPMd benchmark: decoding speed of text blocks through the module's decoder
// beside `bzip2 -d` of the same text in the same run, and the packed sizes
// beside `xz -6` and `bzip2 -9`. Speeds are MB of output per CPU second
// (our process, or bzip2 as a child), the best of several repetitions taken
// in turns, so that a loaded machine hurts both sides alike.
//
//   bench_ppm [FILE] [--limit MB] [--reps N] [--only ORDER:MB] [--dump PATH]
//
// Without FILE the text is a tar of /usr/include (sorted by name, so that
// runs on different machines see the same bytes), cut to the limit (default
// 24 MB). --only measures one model configuration; --dump writes each
// packed stream to PATH.oORDER-MB: the decoder's output is always checked
// against the text, and equal packed streams from two builds show that a
// change left the model bit for bit the same.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "ppm_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double ChildCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::vector<uint8_t> ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t chunk[1 << 16];
  size_t n;
  while (data.size() < limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    data.insert(data.end(), chunk, chunk + std::min(n, limit - data.size()));
  std::fclose(f);
  return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

size_t FileSize(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fclose(f);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

class CheckingIo final : public kav::UnpackIo {
 public:
  CheckingIo(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& expected)
      : packed_(packed), expected_(expected) {}
  void Rewind() {
    pos_ = 0;
    out_ = 0;
    same_ = true;
  }
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    size_t n = std::min<size_t>(count, packed_.size() - pos_);
    std::memcpy(buffer, packed_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    if (out_ + count > expected_.size() || std::memcmp(data, expected_.data() + out_, count) != 0) same_ = false;
    out_ += count;
  }
  bool Good() const { return same_ && out_ == expected_.size(); }

 private:
  const std::vector<uint8_t>& packed_;
  const std::vector<uint8_t>& expected_;
  size_t pos_ = 0, out_ = 0;
  bool same_ = true;
};

struct PpmResult {
  int order, megabytes;
  size_t packed;
  double encodeSeconds, decodeSeconds;
  bool good;
};

// CPU seconds of the command.
double RunCommand(const std::string& cmd) {
  const double start = ChildCpuSeconds();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return ChildCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  size_t limitMb = 24;
  int reps = 3;
  int onlyOrder = 0, onlyMb = 0;
  std::string dump;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--limit" && i + 1 < argc)
      limitMb = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--reps" && i + 1 < argc)
      reps = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc)
      std::sscanf(argv[++i], "%d:%d", &onlyOrder, &onlyMb);
    else if (a == "--dump" && i + 1 < argc)
      dump = argv[++i];
    else
      path = a;
  }
  const std::string work = "/tmp/kav_bench_ppm";
  if (path.empty()) {
    path = work + "_sorted.tar";
    if (FileSize(path) == 0) RunCommand("tar cf " + path + " --sort=name -C /usr include 2>/dev/null");
  }
  std::vector<uint8_t> text = ReadFile(path, limitMb ? limitMb << 20 : SIZE_MAX);
  const std::string textPath = work + ".txt";
  WriteFile(textPath, text);
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  std::printf("text: %s, %.1f MB\n", path.c_str(), mb);

  // Reference compressors.
  RunCommand("bzip2 -9 -k -f -c " + textPath + " > " + textPath + ".bz2");
  RunCommand("xz -6 -k -f -c " + textPath + " > " + textPath + ".xz");
  const size_t bzSize = FileSize(textPath + ".bz2"), xzSize = FileSize(textPath + ".xz");

  std::vector<std::array<int, 2>> configs = {{6, 16}, {8, 16}, {8, 64}};
  if (onlyOrder && std::find(configs.begin(), configs.end(), std::array<int, 2>{onlyOrder, onlyMb}) == configs.end())
    configs.push_back({onlyOrder, onlyMb});
  std::vector<PpmResult> results;
  std::vector<std::vector<uint8_t>> packs;
  for (const auto& cfg : configs) {
    if (onlyOrder && (cfg[0] != onlyOrder || cfg[1] != onlyMb)) continue;
    kavpack::PpmWriterOptions options;
    options.order = cfg[0];
    options.megabytes = cfg[1];
    kavpack::PpmBlockWriter writer(options);
    writer.BeginEntry(false);
    std::vector<uint8_t> packed;
    const double start = CpuSeconds();
    writer.WriteBlock(text.data(), text.size(), 0, kavpack::PpmBlockWriter::BlockEnd::kEndOfEntry, packed);
    results.push_back({cfg[0], cfg[1], packed.size(), CpuSeconds() - start, 1e9, true});
    if (!dump.empty()) WriteFile(dump + ".o" + std::to_string(cfg[0]) + "-" + std::to_string(cfg[1]), packed);
    packs.push_back(std::move(packed));
  }

  double bzDecode = 1e9;
  for (int r = 0; r < reps; ++r) {
    for (size_t k = 0; k < results.size(); ++k) {
      CheckingIo io(packs[k], text);
      io.Rewind();
      kav::LzDecoder decoder(&io);
      const double start = CpuSeconds();
      kav::DecodeResult result = decoder.Decode(29, false, static_cast<int64_t>(text.size()));
      results[k].decodeSeconds = std::min(results[k].decodeSeconds, CpuSeconds() - start);
      results[k].good = results[k].good && io.Good() && result == kav::DecodeResult::Ok;
    }
    bzDecode = std::min(bzDecode, RunCommand("bzip2 -d -c " + textPath + ".bz2 > /dev/null"));
  }

  std::printf("\n%-22s %12s %8s %14s %14s\n", "coder", "packed", "ratio", "decode MB/s", "encode MB/s");
  std::printf("%-22s %12zu %8.3f %14.1f %14s\n", "bzip2 -9", bzSize, double(bzSize) / text.size(), mb / bzDecode,
              "-");
  std::printf("%-22s %12zu %8.3f %14s %14s\n", "xz -6", xzSize, double(xzSize) / text.size(), "-", "-");
  for (const PpmResult& r : results) {
    char name[64];
    std::snprintf(name, sizeof name, "ppmd o%d %d MB%s", r.order, r.megabytes, r.good ? "" : " (BAD)");
    std::printf("%-22s %12zu %8.3f %14.1f %14.1f   %.2fx bzip2 -d\n", name, r.packed, double(r.packed) / text.size(),
                mb / r.decodeSeconds, mb / r.encodeSeconds, bzDecode / r.decodeSeconds);
  }
  std::remove(textPath.c_str());
  std::remove((textPath + ".bz2").c_str());
  std::remove((textPath + ".xz").c_str());
  bool good = std::all_of(results.begin(), results.end(), [](const PpmResult& r) { return r.good; });
  return good ? 0 : 1;
}
