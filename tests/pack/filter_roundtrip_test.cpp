// Filters end to end: the creator transforms data and writes filter records
// into the LZ stream, the module's decoder runs them (natively for standard
// code, on the machine otherwise) and must give back the original bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "filter_code.h"
#include "filter_plan.h"
#include "filter_transforms.h"
#include "lz_encoder.h"
#include "ppm_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_test_io.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kavpack::FilterRecord;
using kavpack::FilterRecordFields;

Bytes Packed(const Bytes& data, const std::vector<FilterRecord>& records, int level = 3) {
  kavpack::LzEncoder enc(level);
  enc.BeginEntry(false);
  enc.CompressLz(data.data(), data.size(), records);
  return enc.EndEntry();
}

Bytes Unpacked(const Bytes& packed, size_t size, bool* budgetSpent = nullptr) {
  kavtest::MemoryIo io(packed);
  kav::LzDecoder d(&io);
  kav::DecodeResult result = d.Decode(29, false, static_cast<int64_t>(size));
  if (budgetSpent) *budgetSpent = result == kav::DecodeResult::Damaged;
  return io.out;
}

FilterRecord At(size_t position, const FilterRecordFields& fields) {
  kavpack::EncodedFilterRecord r = kavpack::EncodeFilterRecord(fields);
  return FilterRecord{position, r.flags, r.body};
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& x : v) x = static_cast<uint8_t>(rng());
  return v;
}

// Code-like bytes: repeated instruction patterns with calls and jumps to a
// few hundred targets.
Bytes CodeLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v;
  while (v.size() < n) {
    uint32_t r = rng() % 8;
    if (r < 2) {
      v.push_back(r == 0 ? 0xE8 : 0xE9);
      uint32_t target = (rng() % 300) * 64;  // absolute targets recur
      uint32_t rel = target - static_cast<uint32_t>(v.size() + 4);
      for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(rel >> (8 * i)));
    } else {
      static const uint8_t ops[][3] = {{0x8B, 0x45, 0xF8}, {0x89, 0xC1, 0x90}, {0x48, 0x83, 0xEC}};
      const uint8_t* op = ops[rng() % 3];
      v.insert(v.end(), op, op + 3);
    }
  }
  v.resize(n);
  return v;
}

Bytes Smooth(size_t n, uint32_t seed, uint32_t period) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i / period * 3 + (i % period) * 7 + rng() % 3);
  return v;
}

// One block of each standard kind, between unfiltered bytes, through the LZ
// stream.
TEST(FilterRoundTrip, StandardKinds) {
  for (uint32_t kind = 1; kind <= 7; kind++) {
    const Bytes prefix = Random(777, kind);
    Bytes original;
    Bytes coded;
    FilterRecordFields f;
    f.numberField = 0;
    f.code = kavpack::StandardFilterCode(kind);
    const uint32_t filePos = static_cast<uint32_t>(prefix.size());
    switch (kind) {
      case 1:
      case 2:
        original = CodeLike(70000, kind);
        coded = original;
        ASSERT_TRUE(kavpack::ForwardX86(coded.data(), coded.size(), filePos, kind == 2));
        break;
      case 3: {
        original = Random(40000, 3);
        for (size_t p = 0; p < original.size(); p += 16) {
          original[p] = 0x10 | (p % 48 == 0 ? 6 : 0);  // templates with branch slots
          original[p + 15] = 0x50 | (original[p + 15] & 0x0F);
          original[p + 10] = 0x0A;  // slot 1 opcode field of template 0x16
        }
        coded = original;
        kavpack::ForwardIa64(coded.data(), coded.size(), filePos);
        break;
      }
      case 4:
        original = Smooth(60000, 4, 30);
        coded = kavpack::ForwardRgb(original.data(), original.size(), 30, 0);
        f.registers[0] = 33;
        break;
      case 5:
        original = Smooth(60000, 5, 1000);
        coded = kavpack::ForwardAudio(original.data(), original.size(), 2);
        f.registers[0] = 2;
        break;
      case 6:
        original = Smooth(60000, 6, 500);
        coded = kavpack::ForwardDelta(original.data(), original.size(), 3);
        f.registers[0] = 3;
        break;
      case 7: {
        std::string text;
        while (text.size() < 30000) text += "The Quick BROWN fox, \x02 Jumps Over The Lazy Dog. ";
        original.assign(text.begin(), text.end());
        coded = kavpack::ForwardCaseEscape(original.data(), original.size());
        break;
      }
    }
    ASSERT_NE(coded, original) << kind;
    f.blockLength = static_cast<uint32_t>(coded.size());
    Bytes stream = prefix;
    stream.insert(stream.end(), coded.begin(), coded.end());
    stream.insert(stream.end(), prefix.begin(), prefix.begin() + 100);
    Bytes expected = prefix;
    expected.insert(expected.end(), original.begin(), original.end());
    expected.insert(expected.end(), prefix.begin(), prefix.begin() + 100);

    Bytes out = Unpacked(Packed(stream, {At(prefix.size(), f)}), expected.size());
    ASSERT_EQ(out.size(), expected.size()) << kind;
    EXPECT_TRUE(out == expected) << "kind " << kind;
  }
}

// Records just before, at and after the edges of the segments that large
// data is searched in: no match crosses them, each goes out before its
// byte, and search threads give the same stream.
TEST(FilterRoundTrip, RecordsAtSegmentEdgesWithAnyThreadCount) {
  constexpr size_t kSegment = 4 << 20;
  // Noise around the filtered blocks keeps the search short.
  Bytes expected = Random(2 * kSegment + 300000, 61);
  Bytes stream = expected;
  std::vector<FilterRecord> records;
  for (size_t at : {kSegment - 3, kSegment + 8000, 2 * kSegment}) {
    const size_t n = 6000;
    Bytes smooth = Smooth(n, static_cast<uint32_t>(at), 700);
    std::copy(smooth.begin(), smooth.end(), expected.begin() + static_cast<ptrdiff_t>(at));
    Bytes coded = kavpack::ForwardDelta(expected.data() + at, n, 3);
    std::copy(coded.begin(), coded.end(), stream.begin() + static_cast<ptrdiff_t>(at));
    FilterRecordFields f;  // the first record brings the filter, the others reuse it
    f.numberField = records.empty() ? 0 : 1;
    if (records.empty()) f.code = kavpack::StandardFilterCode(6);
    f.registers[0] = 3;
    f.blockLength = static_cast<uint32_t>(n);
    records.push_back(At(at, f));
  }
  kavpack::ParsePool threads(2);
  for (int level : {1, 4}) {
    Bytes alone = Packed(stream, records, level);
    kavpack::LzEncoder enc(level, &threads);
    enc.BeginEntry(false);
    enc.CompressLz(stream.data(), stream.size(), records);
    EXPECT_TRUE(enc.EndEntry() == alone) << level;
    EXPECT_TRUE(Unpacked(alone, expected.size()) == expected) << level;
  }
}

// A run-length expander: pairs (count, byte) in, the runs written behind the
// block as the output, so both the output position and its size change.
const char* kRunLengthExpander = R"(
      mov r0, 0           ; input
      mov r1, r4          ; output, right behind the block
  pair:
      cmp r0, r4
      jae done
      movzx r2, [r0]
      movzx r5, [r0+1]
      add r0, 2
  fill:
      test r2, r2
      jz pair
      mov.b [r1], r5
      inc r1
      dec r2
      jmp fill
  done:
      mov [r3+0x20], r4
      sub r1, r4
      mov [r3+0x1C], r1
)";

// Flips every byte through a subroutine: one call and return per byte.
const char* kCallPerByte = R"(
      mov r0, 0
  next:
      cmp r0, r4
      jae end
      call flip
      inc r0
      jmp next
  flip:
      xor.b [r0], 0x5A
      ret
  end:
)";

TEST(FilterRoundTrip, InterpretedProgramChangesOutputPositionAndSize) {
  Bytes original;
  std::mt19937 rng(9);
  while (original.size() < 20000) original.insert(original.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 5));
  Bytes runs;
  for (size_t i = 0; i < original.size();) {
    size_t j = i;
    while (j < original.size() && original[j] == original[i] && j - i < 255) j++;
    runs.push_back(static_cast<uint8_t>(j - i));
    runs.push_back(original[i]);
    i = j;
  }
  FilterRecordFields f;
  f.numberField = 1;
  f.blockLength = static_cast<uint32_t>(runs.size());
  f.code = kavpack::AssembleFilter(kRunLengthExpander);
  Bytes out = Unpacked(Packed(runs, {At(0, f)}), original.size());
  EXPECT_TRUE(out == original);
}

TEST(FilterRoundTrip, InterpretedProgramWithCallsOverSeveralRecords) {
  Bytes original = Random(30000, 11);
  Bytes coded = original;
  for (auto& b : coded) b ^= 0x5A;
  FilterRecordFields first;
  first.numberField = 1;
  first.blockLength = 10000;
  first.code = kavpack::AssembleFilter(kCallPerByte);
  FilterRecordFields reuse;  // the same filter and block length
  std::vector<FilterRecord> records{At(0, first), At(10000, reuse), At(20000, reuse)};
  Bytes out = Unpacked(Packed(coded, records), original.size());
  EXPECT_TRUE(out == original);
}

TEST(FilterRoundTrip, ProgramsThatNeverEndSpendTheEntrysStepBudget) {
  // One program that loops, and then many distinct ones (a program that
  // hits the step limit is disabled, so each costs a full run only once):
  // the entry's budget ends them all after far fewer steps than one limit
  // per program, decoding stops, and the entry is damaged. Before the
  // budget, 200 such programs took 200 step limits, some 19 s.
  Bytes original = Random(5000, 12);
  FilterRecordFields first;
  first.numberField = 1;
  first.blockLength = 1000;
  first.code = kavpack::AssembleFilter("not [0]\n again: jmp again");
  FilterRecordFields reuse;
  bool spent = false;
  Bytes out = Unpacked(Packed(original, {At(0, first), At(2000, reuse)}), original.size(), &spent);
  EXPECT_TRUE(spent);
  EXPECT_FALSE(out == original);

  std::vector<FilterRecord> records;
  for (uint32_t i = 0; i < 200; i++) {
    FilterRecordFields f;
    f.numberField = i + 1;
    f.blockLength = 20;
    f.code = kavpack::AssembleFilter("mov [0], " + std::to_string(i) + "\n again: jmp again");
    records.push_back(At(i * 20, f));
  }
  out = Unpacked(Packed(original, records), original.size(), &spent);
  EXPECT_TRUE(spent);
  EXPECT_FALSE(out == original);
}

TEST(FilterRoundTrip, BudgetLeavesLegitimateInterpretedWorkAlone) {
  // A program that spends some 7 steps a byte over 200 KB of blocks: inside
  // the budget, whatever the number of blocks.
  Bytes original = Random(200000, 13);
  Bytes coded = original;
  for (auto& b : coded) b ^= 0x5A;
  std::vector<FilterRecord> records;
  FilterRecordFields first;
  first.numberField = 1;
  first.blockLength = 10000;
  first.code = kavpack::AssembleFilter(kCallPerByte);
  records.push_back(At(0, first));
  for (size_t at = 10000; at < coded.size(); at += 10000) records.push_back(At(at, FilterRecordFields{}));
  bool spent = true;
  Bytes out = Unpacked(Packed(coded, records), original.size(), &spent);
  EXPECT_FALSE(spent);
  EXPECT_TRUE(out == original);
}

TEST(FilterRoundTrip, CreatorPlansForDetectedAndRequestedFilters) {
  struct Case {
    const char* name;
    Bytes data;
    std::vector<std::string> requested;
    kavpack::FilterSpec::Kind kind;
  };
  Bytes pe = CodeLike(300000, 21);
  pe[0] = 'M';
  pe[1] = 'Z';
  kav::StoreLe32(&pe[0x3C], 0x80);
  std::memcpy(&pe[0x80], "PE\0\0", 4);
  Bytes elf = CodeLike(100000, 22);
  std::memcpy(elf.data(), "\x7F" "ELF\x02\x01\x01", 7);
  elf[0x12] = 62;
  elf[0x13] = 0;
  auto bmp = [](uint32_t width, uint32_t height) {
    uint32_t stride = (width * 3 + 3) & ~3u;
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    kav::StoreLe32(&b[10], 54);
    kav::StoreLe32(&b[14], 40);
    kav::StoreLe32(&b[18], width);
    kav::StoreLe32(&b[22], height);
    b[26] = 1;
    b[28] = 24;
    Bytes pixels = Smooth(stride * height, width, stride);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  };
  Bytes wav(44, 0);
  std::memcpy(&wav[0], "RIFF", 4);
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  kav::StoreLe32(&wav[16], 16);
  wav[20] = 1;   // PCM
  wav[22] = 2;   // stereo
  wav[32] = 4;   // bytes per frame
  wav[34] = 16;  // bits
  std::memcpy(&wav[36], "data", 4);
  Bytes samples = Smooth(200000, 7, 800);
  kav::StoreLe32(&wav[40], static_cast<uint32_t>(samples.size()));
  wav.insert(wav.end(), samples.begin(), samples.end());
  wav.push_back(0x42);  // a trailing chunk byte outside the samples

  // Programs inside other data (an archive of them): the filter starts at
  // the first header, past bytes that only begin like one.
  Bytes before = Random(70000, 23);
  before[100] = 'M';
  before[101] = 'Z';
  std::memcpy(&before[200], "\x7F" "ELF", 4);
  auto after = [&](const Bytes& program) {
    Bytes v = before;
    v.insert(v.end(), program.begin(), program.end());
    return v;
  };

  using K = kavpack::FilterSpec;
  std::vector<Case> cases = {
      {"pe", pe, {}, K::kX86},
      {"elf", elf, {}, K::kX86},
      {"pe inside other data", after(pe), {}, K::kX86},
      {"elf inside other data", after(elf), {}, K::kX86},
      {"bmp whole pixels", bmp(100, 300), {}, K::kRgb},   // stride 300
      {"bmp padded rows", bmp(101, 200), {}, K::kDelta},  // stride 304
      {"wave", wav, {}, K::kAudio},
      {"plain", Random(50000, 1), {}, K::kNone},
      {"x86 requested", CodeLike(400000, 3), {"x86"}, K::kX86},
      {"delta requested", Smooth(150000, 4, 90), {"delta:5"}, K::kDelta},
      {"rgb requested", Smooth(150000, 5, 120), {"rgb:120"}, K::kRgb},
      {"audio requested", Smooth(150000, 6, 300), {"audio:3"}, K::kAudio},
  };
  // All entries go into one solid stream: every entry restarts its filters.
  kavpack::LzEncoder enc(3);
  kavtest::MemoryIo io;
  kav::LzDecoder d(&io);
  bool solid = false;
  for (const Case& c : cases) {
    kavpack::FilterPlan plan = kavpack::PlanFilters(c.data.data(), c.data.size(), c.requested);
    EXPECT_EQ(plan.spec.kind, c.kind) << c.name;
    if (std::strstr(c.name, "inside")) {
      EXPECT_EQ(plan.spec.regionStart, before.size()) << c.name;
    }
    EXPECT_EQ(plan.records.empty(), c.kind == K::kNone) << c.name;
    enc.BeginEntry(solid);
    const Bytes& coded = plan.records.empty() ? c.data : plan.data;
    enc.CompressLz(coded.data(), coded.size(), plan.records);
    Bytes packed = enc.EndEntry();
    io.SetPacked(packed);
    io.out.clear();
    EXPECT_EQ(d.Decode(29, solid, static_cast<int64_t>(c.data.size())), kav::DecodeResult::Ok) << c.name;
    EXPECT_TRUE(io.out == c.data) << c.name;
    solid = true;
  }
}

// A record carried by a PPMd block (escape, 3, the record's bytes), here with
// a 16-bit length field, in front of the block it filters.
TEST(FilterRoundTrip, RecordInsideAPpmdBlock) {
  const uint8_t kEscape = 2;
  Bytes original = Smooth(20000, 8, 400);
  Bytes coded = kavpack::ForwardDelta(original.data(), original.size(), 2);
  FilterRecordFields f;
  f.numberField = 0;
  f.blockLength = static_cast<uint32_t>(coded.size());
  f.registers[0] = 2;
  f.code = kavpack::StandardFilterCode(6);
  f.globalData = Bytes(300, 0x77);  // makes the record long enough for a 16-bit length
  Bytes record = kavpack::FilterRecordStreamBytes(kavpack::EncodeFilterRecord(f));
  ASSERT_EQ(record[0] & 7, 7);

  kavpack::PpmSymbolEncoder model;
  ASSERT_TRUE(model.StartModel(6, 1));
  Bytes packed{static_cast<uint8_t>(0x80 | 0x20 | kavpack::PpmOrderCode(6)), 0};  // restart, 1 MB
  model.BeginRange(&packed);
  model.EncodeSymbol(kEscape);
  model.EncodeSymbol(3);
  for (uint8_t b : record) model.EncodeSymbol(b);
  for (uint8_t b : coded) {
    model.EncodeSymbol(b);
    if (b == kEscape) model.EncodeSymbol(1);  // the escape byte as a literal
  }
  model.EncodeSymbol(kEscape);
  model.EncodeSymbol(2);  // end of entry
  model.EndRange();
  EXPECT_TRUE(Unpacked(packed, original.size()) == original);
}

TEST(FilterRoundTrip, FilterNamesAreChecked) {
  for (const char* bad : {"x87", "delta", "delta:0", "delta:x", "rgb:10", "audio:65", "rgb:"})
    EXPECT_THROW(kavpack::ParseFilterName(bad), std::invalid_argument) << bad;
}

// The x86 filter must pay on real machine code: this test program itself.
TEST(FilterRoundTrip, X86FilterShrinksRealExecutables) {
#if defined(__SANITIZE_ADDRESS__)
#define KAV_INSTRUMENTED_TEST 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAV_INSTRUMENTED_TEST 1
#endif
#endif
#ifdef KAV_INSTRUMENTED_TEST
  // Instrumented code is not the machine code the filter is made for.
  GTEST_SKIP() << "this program is instrumented";
#endif
  std::ifstream f("/proc/self/exe", std::ios::binary);
  Bytes exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(exe.size(), 100000u);
  if (exe.size() > 3000000) exe.resize(3000000);
  kavpack::FilterPlan plan = kavpack::PlanFilters(exe.data(), exe.size(), {"x86"});
  Bytes plain = Packed(exe, {});
  Bytes filtered = Packed(plan.data, plan.records);
  std::printf("x86 filter on %zu bytes of this executable: %zu -> %zu bytes (%.1f%% smaller)\n", exe.size(),
              plain.size(), filtered.size(), 100.0 * (1.0 - double(filtered.size()) / double(plain.size())));
  EXPECT_LT(filtered.size(), plain.size());
  EXPECT_TRUE(Unpacked(filtered, exe.size()) == exe);
}

}  // namespace
