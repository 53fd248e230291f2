// Filters: native standard filters in MB/s, the interpreter in steps per
// second (and an interpreted delta filter beside the native one), and what
// the x86 filter saves on the executables named on the command line.
// Usage: bench_filters [EXECUTABLE...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "filter_code.h"
#include "filter_plan.h"
#include "lz_encoder.h"
#include "unpack/filter_machine.h"
#include "unpack/standard_filters.h"

namespace {

// Memory the benchmark cannot run without.
void Need(bool obtained) {
  if (!obtained) {
    std::fprintf(stderr, "out of memory\n");
    std::exit(1);
  }
}

using Clock = std::chrono::steady_clock;

// Measures wall-clock time on a steady clock, so other load on the machine counts in these
// figures.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Runs a known program over a block `rounds` times, as the decoder would.
double RunRounds(kav::FilterMachine& m, kav::FilterProgram& known, const std::vector<uint8_t>& block,
                 uint32_t r0, int rounds) {
  // Each round builds a fresh program that points at the loaded instructions through
  // sharedInstructions, so `known` must stay alive for the whole call.
  auto start = Clock::now();
  for (int i = 0; i < rounds; i++) {
    kav::FilterProgram p;
    p.sharedInstructions = &known.instructions;
    p.instructionCount = known.instructionCount;
    uint32_t n = static_cast<uint32_t>(block.size());
    // Register layout for a run: r0 is the caller's parameter, r3 the global area address and r4
    // the block length; the rest start at zero.
    uint32_t regs[7] = {r0, 0, 0, kav::kFilterGlobalArea, n, 0, 0};
    std::memcpy(p.initialRegisters, regs, sizeof regs);
    // Every round gets its own global data, sized to the header, with the block length stored in
    // it as the decoder would do.
    Need(p.globalData.TryResize(kav::kFilterGlobalHeaderSize));
    kav::StoreLe32(p.globalData.Data() + kav::kGlobalBlockLength, n);
    // The block is copied into filter memory at 0 on every round, so each run starts from the same
    // input; the copy is timed along with the run.
    m.CopyIntoMemory(0, block.data(), n);
    m.RunProgram(p);
  }
  return Seconds(start);
}

void Native() {
  std::mt19937 rng(1);
  std::vector<uint8_t> block(0x1D000);
  // About one byte in seven is 0xE8, the x86 call opcode, so the x86 filter has calls to convert;
  // the other bytes are random.
  for (auto& b : block) b = static_cast<uint8_t>(rng() % 7 == 0 ? 0xE8 : rng());
  kav::FilterMachine m;
  Need(m.ObtainMemory());
  const struct {
    const char* name;
    uint32_t kind;
    uint32_t r0;
  } kinds[] = {{"x86 calls+jumps", 2, 0}, {"ia64", 3, 0}, {"delta 4", 6, 4},
               {"rgb 3x600", 4, 1803},    {"audio 4", 5, 4}, {"case escape", 7, 0}};
  // Each kind selects a standard filter program, and its r0 is passed to the run as the filter's
  // parameter.
  for (const auto& k : kinds) {
    kav::FilterProgram known;
    const std::vector<uint8_t>& code = kavpack::StandardFilterCode(k.kind);
    Need(m.LoadProgram(code.data(), static_cast<uint32_t>(code.size()), known));
    const int rounds = 400;
    double s = RunRounds(m, known, block, k.r0, rounds);
    // Throughput is total bytes over seconds: 400 rounds of 0x1D000 (118,784) bytes is 47,513,600
    // bytes, so 0.5 s prints 95.0 MB/s.
    std::printf("native %-16s %8.1f MB/s\n", k.name, rounds * block.size() / s / 1e6);
  }
}

void Interpreter() {
  kav::FilterMachine m;
  Need(m.ObtainMemory());
  kav::FilterProgram loop;
  // r1 counts down from r0, and each pass runs one dec and one jnz, so r0 = 12,000,000 gives
  // 24,000,000 steps.
  std::vector<uint8_t> code = kavpack::AssembleFilter("mov r1, r0\n again: dec r1\n jnz again\n");
  Need(m.LoadProgram(code.data(), static_cast<uint32_t>(code.size()), loop));
  // A single round over an empty block, so only the loop's steps are timed.
  double s = RunRounds(m, loop, {}, 12000000, 1);
  std::printf("interpreter: 24,000,000 steps in %.3f s (%.0f M steps/s; the step limit costs %.2f s)\n", s,
              24.0 / s, s * 25.0 / 24.0);

  // Delta over 4 channels, interpreted.
  kav::FilterProgram delta;
  // For each channel r5 below r0, this walks output indexes from r4 plus the channel in strides of
  // r0 up to 2·r4; each input byte at r6 is subtracted from a running byte, which is then stored.
  code = kavpack::AssembleFilter(R"(
      mov r2, r4          ; output position
      mov r6, 0           ; input
      mov r5, 0           ; channel
  channel:
      cmp r5, r0
      jae done
      mov r1, 0           ; running byte
      mov r7, r4
      add r7, r5          ; output index
  byte:
      mov r3, r4
      add r3, r4
      cmp r7, r3
      jae nextChannel
      sub.b r1, [r6]
      mov.b [r7], r1
      inc r6
      add r7, r0
      jmp byte
  nextChannel:
      inc r5
      jmp channel
  done:
      mov [0x3C020], r4
  )");
  Need(m.LoadProgram(code.data(), static_cast<uint32_t>(code.size()), delta));
  std::vector<uint8_t> block(0x1D000, 7);
  // Fewer rounds than the native runs, since interpreting is slower.
  const int rounds = 20;
  s = RunRounds(m, delta, block, 4, rounds);
  std::printf("interpreted delta 4     %8.1f MB/s\n", rounds * block.size() / s / 1e6);
}

void X86Gain(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // An unreadable file and an empty one both read as no bytes, and both are reported the same way.
  if (d.empty()) {
    std::printf("%s: cannot read\n", path);
    return;
  }
  // Two level-3 encoders: one packs the raw bytes, the other packs the data the x86 plan produced,
  // together with its filter records.
  kavpack::LzEncoder plainEncoder(3), filteredEncoder(3);
  std::vector<uint8_t> plain = plainEncoder.Encode(d.data(), d.size(), false);
  kavpack::FilterPlan plan = kavpack::PlanFilters(d.data(), d.size(), {"x86"});
  filteredEncoder.BeginEntry(false);
  filteredEncoder.CompressLz(plan.data.data(), plan.data.size(), plan.records);
  std::vector<uint8_t> filtered = filteredEncoder.EndEntry();
  // For example, plain 1000 bytes and filtered 900 bytes print 10.0% smaller.
  std::printf("%s: %zu bytes, -m3 %zu, with the x86 filter %zu (%.1f%% smaller)\n", path, d.size(),
              plain.size(), filtered.size(), 100.0 * (1.0 - double(filtered.size()) / double(plain.size())));
}

}  // namespace

int main(int argc, char** argv) {
  Native();
  Interpreter();
  // Each command-line argument is measured as an executable, in the order given.
  for (int i = 1; i < argc; i++) X86Gain(argv[i]);
  return 0;
}
