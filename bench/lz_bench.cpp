// LZ benchmark: the creator's encoder at -m1/-m3/-m5 beside gzip and xz, and
// the module's decoder beside zlib's and libdeflate's inflate, on one corpus
// (bench/lz_corpus.sh). Throughputs are MB (10^6 bytes) of unpacked data per
// CPU second of the process or child, so that a busy machine shifts all
// figures alike.
//   bench_lz CORPUS [levels...]
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "archive/crc32.h"
#include "lz_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ChildCpu() {
  rusage ru;
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

// Packed bytes from memory, unpacked bytes into a memory sink, with the
// CRC-32 that the extraction pipe keeps of every byte.
class MemoryPipe : public kav::UnpackIo {
 public:
  const uint8_t* in = nullptr;
  size_t inSize = 0, inPos = 0;
  uint8_t* out = nullptr;
  size_t outSize = 0, outPos = 0;
  bool crc = true;
  uint32_t crcValue = 0xFFFFFFFF;
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    size_t n = std::min<size_t>(count, inSize - inPos);
    std::memcpy(buffer, in + inPos, n);
    inPos += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    size_t n = std::min(count, outSize - outPos);
    std::memcpy(out + outPos, data, n);
    outPos += n;
    if (crc) crcValue = kav::Crc32Update(crcValue, data, count);
  }
};

struct Row {
  std::string name;
  size_t size;
  double packMBs;
  double unpackMBs;
};

template <typename F>
double BestOf(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; i++) {
    double t0 = CpuNow();
    f();
    best = std::min(best, CpuNow() - t0);
  }
  return best;
}

size_t ToolSize(const std::string& cmd, const std::string& corpus, double* seconds) {
  std::string line = cmd + " < '" + corpus + "' | wc -c";
  double c0 = ChildCpu();
  FILE* p = popen(line.c_str(), "r");
  size_t n = 0;
  if (p == nullptr || std::fscanf(p, "%zu", &n) != 1) n = 0;
  if (p != nullptr) pclose(p);
  *seconds = ChildCpu() - c0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_lz CORPUS [levels...]\n");
    return 2;
  }
  std::string corpusPath = argv[1];
  FILE* f = std::fopen(corpusPath.c_str(), "rb");
  if (!f) {
    std::perror(corpusPath.c_str());
    return 1;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) data.insert(data.end(), chunk, chunk + got);
  std::fclose(f);
  const double mb = static_cast<double>(data.size()) / 1e6;
  std::vector<int> levels;
  bool tools = true;  // --no-tools: only the kavpack rows (for runs split over processes)
  // --cache: keep each level's packed stream beside the corpus and reuse it
  // (decoder work: skips the slow encoders; pack speed then shows as "-").
  bool cache = false;
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--no-tools") == 0) {
      tools = false;
    } else if (std::strcmp(argv[i], "--cache") == 0) {
      cache = true;
    } else {
      levels.push_back(std::atoi(argv[i]));
    }
  }
  if (levels.empty()) levels = {1, 3, 5};
  std::printf("corpus %s: %zu bytes\n", corpusPath.c_str(), data.size());

  // Decode runs per figure (best one counts); more give steadier figures on
  // a busy machine.
  const char* repsText = std::getenv("KAV_BENCH_REPS");
  const int reps = repsText != nullptr && std::atoi(repsText) > 0 ? std::atoi(repsText) : 5;
  std::vector<Row> rows;
  std::vector<uint8_t> out(data.size());
  std::vector<uint8_t> m3;
  MemoryPipe pipe;
  kav::LzDecoder decoder(&pipe);
  decoder.InitWindow();
  double decodeNoCrc = 0;
  for (int level : levels) {
    std::vector<uint8_t> packed;
    std::string cachePath = corpusPath + ".m" + std::to_string(level);
    double t = 0;
    if (cache) {
      if (FILE* c = std::fopen(cachePath.c_str(), "rb")) {
        while ((got = std::fread(chunk, 1, sizeof(chunk), c)) > 0) packed.insert(packed.end(), chunk, chunk + got);
        std::fclose(c);
      }
    }
    if (packed.empty()) {
      t = BestOf(1, [&] {
        kavpack::LzEncoder enc(level);
        packed = enc.Encode(data.data(), data.size(), false);
      });
      if (cache) {
        if (FILE* c = std::fopen(cachePath.c_str(), "wb")) {
          std::fwrite(packed.data(), 1, packed.size(), c);
          std::fclose(c);
        }
      }
    }
    auto decodeOnce = [&](bool crc) {
      pipe.in = packed.data();
      pipe.inSize = packed.size();
      pipe.inPos = 0;
      pipe.out = out.data();
      pipe.outSize = out.size();
      pipe.outPos = 0;
      pipe.crc = crc;
      decoder.expectedSize = static_cast<int64_t>(data.size());
      decoder.Decode(29, false);
    };
    double d = BestOf(reps, [&] { decodeOnce(true); });
    if (pipe.outPos != data.size() || std::memcmp(out.data(), data.data(), data.size()) != 0) {
      std::fprintf(stderr, "level %d: round trip FAILED\n", level);
      return 1;
    }
    if (level == 3) {
      m3 = packed;
      decodeNoCrc = mb / BestOf(reps, [&] { decodeOnce(false); });
    }
    rows.push_back({"kavpack -m" + std::to_string(level), packed.size(), t > 0 ? mb / t : 0, mb / d});
    std::fflush(stdout);
  }

  if (tools) {
    // zlib level 6, decoded by zlib and by libdeflate.
    uLongf zlen = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> z(zlen);
    double zt = BestOf(1, [&] {
      compress2(z.data(), &zlen, data.data(), static_cast<uLong>(data.size()), 6);
    });
    double zd = BestOf(reps, [&] {
      uLongf n = static_cast<uLongf>(out.size());
      uncompress(out.data(), &n, z.data(), zlen);
    });
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    double ldd = BestOf(reps, [&] {
      size_t n = 0;
      libdeflate_zlib_decompress(ld, z.data(), zlen, out.data(), out.size(), &n);
    });
    libdeflate_free_decompressor(ld);
    if (std::memcmp(out.data(), data.data(), data.size()) != 0) std::fprintf(stderr, "libdeflate mismatch\n");
    rows.push_back({"zlib -6", zlen, mb / zt, mb / zd});
    rows.push_back({"libdeflate (zlib -6 data)", zlen, 0, mb / ldd});
    for (const char* tool : {"gzip -6", "gzip -9", "xz -6 -T1"}) {
      double s = 0;
      size_t n = ToolSize(tool, corpusPath, &s);
      rows.push_back({tool, n, s > 0 ? mb / s : 0, 0});
    }
  }

  std::printf("\n| coder | size | ratio | pack MB/s | unpack MB/s |\n|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    std::printf("| %s | %zu | %.4f | %s | %s |\n", r.name.c_str(), r.size,
                static_cast<double>(r.size) / static_cast<double>(data.size()),
                r.packMBs > 0 ? std::to_string(static_cast<int>(r.packMBs * 10 + 0.5) / 10.0).substr(0, 6).c_str() : "-",
                r.unpackMBs > 0 ? std::to_string(static_cast<int>(r.unpackMBs + 0.5)).c_str() : "-");
  }
  if (decodeNoCrc > 0) std::printf("\nkavpack -m3 decode without the CRC-32 in the sink: %.0f MB/s\n", decodeNoCrc);
  return 0;
}
