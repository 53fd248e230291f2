// LZ benchmark: the creator's encoder at -m1/-m3/-m5 beside gzip and xz, and
// the module's decoder beside zlib's and libdeflate's inflate, on one corpus
// (bench/lz_corpus.sh). Throughputs are MB (10^6 bytes) of unpacked data per
// CPU second of the process or child; the decoders run in turns, so that a
// busy machine shifts all figures alike.
//   bench_lz CORPUS [levels...]
#include <libdeflate.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "crypt/crc32.h"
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
  MemoryPipe pipe;
  kav::LzDecoder decoder(&pipe);

  // Every stream is made first; the decoders are then timed in turns (one
  // run of each per round, best round counts), so a machine whose load
  // changes during the benchmark slows them all alike.
  std::vector<std::vector<uint8_t>> packed(levels.size());
  for (size_t i = 0; i < levels.size(); i++) {
    int level = levels[i];
    std::string cachePath = corpusPath + ".m" + std::to_string(level);
    double t = 0;
    if (cache) {
      if (FILE* c = std::fopen(cachePath.c_str(), "rb")) {
        while ((got = std::fread(chunk, 1, sizeof(chunk), c)) > 0) packed[i].insert(packed[i].end(), chunk, chunk + got);
        std::fclose(c);
      }
    }
    if (packed[i].empty()) {
      t = BestOf(1, [&] {
        kavpack::LzEncoder enc(level);
        packed[i] = enc.Encode(data.data(), data.size(), false);
      });
      if (cache) {
        if (FILE* c = std::fopen(cachePath.c_str(), "wb")) {
          std::fwrite(packed[i].data(), 1, packed[i].size(), c);
          std::fclose(c);
        }
      }
    }
    rows.push_back({"kavpack -m" + std::to_string(level), packed[i].size(), t > 0 ? mb / t : 0, 0});
  }
  uLongf zlen = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> z(zlen);
  double zt = 0;
  if (tools) {
    zt = BestOf(1, [&] { compress2(z.data(), &zlen, data.data(), static_cast<uLong>(data.size()), 6); });
  }

  // The decoders: ours per level (with the CRC-32 the extraction pipe keeps,
  // and once more at -m3 without it), zlib's and libdeflate's inflate.
  struct Decoder {
    std::function<bool()> run;  // false: output differs from the corpus
    double best = 1e30;
  };
  std::vector<Decoder> decoders;
  auto ours = [&](size_t i, bool crc) {
    return [&, i, crc] {
      pipe.in = packed[i].data();
      pipe.inSize = packed[i].size();
      pipe.inPos = 0;
      pipe.out = out.data();
      pipe.outSize = out.size();
      pipe.outPos = 0;
      pipe.crc = crc;
      kav::DecodeResult result = decoder.Decode(29, false, static_cast<int64_t>(data.size()));
      return result == kav::DecodeResult::Ok && pipe.outPos == data.size();
    };
  };
  int noCrcIndex = -1;
  for (size_t i = 0; i < levels.size(); i++) {
    decoders.push_back({ours(i, true)});
    if (levels[i] == 3) {
      noCrcIndex = static_cast<int>(decoders.size());
      decoders.push_back({ours(i, false)});
    }
  }
  libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
  size_t zlibIndex = decoders.size();
  if (tools) {
    decoders.push_back({[&] {
      uLongf n = static_cast<uLongf>(out.size());
      return uncompress(out.data(), &n, z.data(), zlen) == Z_OK && n == data.size();
    }});
    decoders.push_back({[&] {
      size_t n = 0;
      return libdeflate_zlib_decompress(ld, z.data(), zlen, out.data(), out.size(), &n) == LIBDEFLATE_SUCCESS &&
             n == data.size();
    }});
  }
  for (int round = 0; round < reps; round++) {
    for (size_t d = 0; d < decoders.size(); d++) {
      std::memset(out.data(), 0, out.size());
      double t0 = CpuNow();
      bool ok = decoders[d].run();
      decoders[d].best = std::min(decoders[d].best, CpuNow() - t0);
      if (!ok || std::memcmp(out.data(), data.data(), data.size()) != 0) {
        std::fprintf(stderr, "decoder %zu: round trip FAILED\n", d);
        return 1;
      }
    }
  }
  libdeflate_free_decompressor(ld);
  size_t next = 0;
  for (size_t i = 0; i < levels.size(); i++) {
    rows[i].unpackMBs = mb / decoders[next++].best;
    if (levels[i] == 3) next++;
  }
  double decodeNoCrc = noCrcIndex >= 0 ? mb / decoders[static_cast<size_t>(noCrcIndex)].best : 0;
  if (tools) {
    rows.push_back({"zlib -6", zlen, mb / zt, mb / decoders[zlibIndex].best});
    rows.push_back({"libdeflate (zlib -6 data)", zlen, 0, mb / decoders[zlibIndex + 1].best});
    for (const char* tool : {"gzip -6", "gzip -9", "xz -6 -T1"}) {
      double sec = 0;
      size_t n = ToolSize(tool, corpusPath, &sec);
      rows.push_back({tool, n, sec > 0 ? mb / sec : 0, 0});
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
