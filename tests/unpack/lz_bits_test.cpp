// The bit readers (every reader of the family reads the same fields, the
// input's refill rules) and Huffman table decoding, including the lookup
// table against the plain bound comparisons for every 16-bit window.
#include <gtest/gtest.h>

#include <random>
#include <type_traits>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/huff_table.h"
#include "unpack/lz_test_io.h"

namespace {

using kav::HuffTable;
using kav::InputReader;

// Decodes the window `w` (at bit 0 of a fresh reader) and reports symbol and
// bits consumed.
struct Decoded {
  uint32_t symbol;
  int32_t bits;
  bool operator==(const Decoded&) const = default;
};

Decoded DecodeWindow(const HuffTable& t, uint32_t w, bool reference) {
  uint32_t bits;
  uint32_t s = reference ? t.LookupReference(w, &bits) : t.Lookup(w, &bits);
  return {s, static_cast<int32_t>(bits)};
}

TEST(LzHuffTable, SmallCodesFromTheirLengths) {
  HuffTable t;
  // All-zero lengths: every window is symbol 0 after 15 bits.
  uint8_t zeros[20] = {};
  t.BuildFromLengths(zeros, 20);
  for (uint32_t w : {0x0000u, 0x1234u, 0xFFFFu}) {
    EXPECT_EQ(DecodeWindow(t, w, false), (Decoded{0, 15}));
  }
  // One symbol of length 1: a leading 0 takes 1 bit, a leading 1 takes 15
  // and, with an index beyond the alphabet, still yields the symbol.
  uint8_t one[5] = {0, 0, 0, 1, 0};
  t.BuildFromLengths(one, 5);
  EXPECT_EQ(DecodeWindow(t, 0x0000, false), (Decoded{3, 1}));
  EXPECT_EQ(DecodeWindow(t, 0xC000, false), (Decoded{3, 15}));
  // ...unless the index lands in an unfilled slot, which holds 0.
  EXPECT_EQ(DecodeWindow(t, 0x8000, false), (Decoded{0, 15}));
  // Equal lengths in increasing symbol order: {2,1,2} -> 0:1, 10:0, 11:2.
  uint8_t three[3] = {2, 1, 2};
  t.BuildFromLengths(three, 3);
  EXPECT_EQ(DecodeWindow(t, 0x0000, false), (Decoded{1, 1}));
  EXPECT_EQ(DecodeWindow(t, 0x8000, false), (Decoded{0, 2}));
  EXPECT_EQ(DecodeWindow(t, 0xC000, false), (Decoded{2, 2}));
}

TEST(LzHuffTable, LookupTableMatchesBoundComparisonsForEveryWindow) {
  std::mt19937 rng(7);
  HuffTable t;
  const uint32_t sizes[] = {17, 20, 28, 60, 299};
  for (int round = 0; round < 60; round++) {
    uint32_t count = sizes[round % 5];
    std::vector<uint8_t> lengths(count);
    int style = round % 4;
    for (auto& l : lengths) {
      switch (style) {
        case 0: l = static_cast<uint8_t>(rng() % 16); break;           // over-full
        case 1: l = rng() % 3 ? 0 : static_cast<uint8_t>(12 + rng() % 4); break;  // sparse, long
        case 2: l = static_cast<uint8_t>(rng() % 2 ? 0 : 1 + rng() % 9); break;
        default: l = static_cast<uint8_t>(0xF0 | (rng() % 16)); break;  // high nibble ignored
      }
    }
    // The decoder's per-symbol entries, filled alongside, must follow the
    // quick table exactly.
    std::vector<uint32_t> entries(count), fast(1u << HuffTable::kQuickBits);
    for (uint32_t s = 0; s < count; s++) entries[s] = (s + 1) << 12;
    t.BuildFromLengths(lengths.data(), count, entries.data(), fast.data());
    for (uint32_t w = 0; w < 0x10000; w++) {
      ASSERT_EQ(DecodeWindow(t, w, false), DecodeWindow(t, w, true))
          << "round " << round << " window " << w;
    }
    for (uint32_t i = 0; i < fast.size(); i++) {
      uint32_t q = t.quick[i];
      ASSERT_EQ(fast[i], q == 0 ? 0 : entries[q >> 4] | (q & 15)) << "round " << round << " entry " << i;
    }
  }
}

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) count[l]++;
  count[0] = 0;
  uint32_t code = 0;
  for (int l = 1; l < 16; l++) next[l] = code = (code + count[l - 1]) << 1;
  std::vector<uint32_t> codes;
  for (uint8_t l : lengths) codes.push_back(l ? next[l]++ : 0);
  return codes;
}

TEST(LzHuffTable, EverySymbolDecodesFromItsCanonicalCode) {
  // Complete codes with lengths up to 15 and unused symbols in between.
  std::vector<uint8_t> lengths = {0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 0};
  std::mt19937 rng(3);
  for (int round = 0; round < 20; round++) {
    HuffTable t;
    t.BuildFromLengths(lengths.data(), static_cast<uint32_t>(lengths.size()));
    auto codes = CanonicalCodes(lengths);
    for (uint32_t s = 0; s < lengths.size(); s++) {
      if (lengths[s] == 0) continue;
      uint32_t w = (codes[s] << (16 - lengths[s])) | (rng() & ((1u << (16 - lengths[s])) - 1));
      EXPECT_EQ(DecodeWindow(t, w, false), (Decoded{s, lengths[s]})) << s;
    }
    std::shuffle(lengths.begin(), lengths.end(), rng);
  }
}

// The same operations on every reader of the family, over the same bytes
// (held by the checked reader, and in a guarded buffer for the others):
// all must read the same values, zeros past the data included.
struct Op {
  enum Kind { kRead, kPeek, kSkip, kAlign, kNumber } kind;
  uint32_t n;
};

template <typename Bits>
std::vector<uint64_t> RunOps(Bits& bits, const std::vector<Op>& ops) {
  std::vector<uint64_t> seen;
  for (const Op& op : ops) {
    if constexpr (std::is_same_v<Bits, kav::FastBits>) bits.Refill();
    switch (op.kind) {
      case Op::kRead: seen.push_back(bits.Read(op.n)); break;
      case Op::kPeek: seen.push_back(bits.Peek16()); break;
      case Op::kSkip: bits.Skip(op.n); break;
      case Op::kAlign: bits.AlignToByte(); break;
      case Op::kNumber: seen.push_back(bits.ReadNumber()); break;
    }
    seen.push_back(bits.Pos());
  }
  return seen;
}

TEST(LzBitReader, EveryReaderReadsTheSameFields) {
  const std::vector<uint8_t> bytes = {0b10110011, 0b01011100, 0xFF, 0x28, 0x4F, 0xC0, 0xC4, 0x8D, 0x15, 0x9E,
                                      0x00, 0x81, 0x23, 0x40, 0x5A};
  const std::vector<Op> ops = {
      {Op::kRead, 3},   {Op::kPeek, 0},   {Op::kRead, 7},  {Op::kAlign, 0},  {Op::kRead, 16},
      {Op::kNumber, 0}, {Op::kNumber, 0}, {Op::kSkip, 5},  {Op::kAlign, 0},  {Op::kNumber, 0},
      {Op::kRead, 1},   {Op::kAlign, 0},  {Op::kNumber, 0}, {Op::kRead, 16}, {Op::kRead, 16},  // past the end
      {Op::kNumber, 0}, {Op::kPeek, 0}};
  kav::CheckedBits checked(bytes.data(), static_cast<uint32_t>(bytes.size()));
  std::vector<uint64_t> want = RunOps(checked, ops);
  ASSERT_EQ(want[0], 0b101u);
  ASSERT_EQ(want[2], 0b1001101011100111u);
  ASSERT_GT(want.back(), bytes.size() * 8);
  ASSERT_EQ(want[want.size() - 2], 0u);  // zeros past the data

  std::vector<uint8_t> guarded(bytes);
  guarded.resize(bytes.size() + 64, 0);
  kav::PlainBits plain;
  plain.Set(guarded.data(), 0);
  EXPECT_EQ(RunOps(plain, ops), want);
  kav::FastBits fast;
  fast.Set(guarded.data(), 0);
  EXPECT_EQ(RunOps(fast, ops), want);

  kavtest::MemoryIo io(bytes);
  InputReader in;
  ASSERT_TRUE(in.Create());
  in.io = &io;
  ASSERT_TRUE(in.Refill());
  EXPECT_EQ(RunOps(in, ops), want);

  // Starting at an odd bit position gives the same as skipping to it.
  for (uint32_t start : {1u, 7u, 13u}) {
    kav::CheckedBits c(bytes.data(), static_cast<uint32_t>(bytes.size()));
    c.Skip(start);
    kav::FastBits f;
    f.Set(guarded.data(), start);
    kav::PlainBits p;
    p.Set(guarded.data(), start);
    std::vector<uint64_t> expect = RunOps(c, ops);
    EXPECT_EQ(RunOps(f, ops), expect) << start;
    EXPECT_EQ(RunOps(p, ops), expect) << start;
  }
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  return v;
}

TEST(LzBitReader, RefillAppendsUpToHalfAndMovesBeyond) {
  auto data = Pattern(100000);
  for (int32_t pos : {0x4000, 0x4001}) {
    kavtest::MemoryIo io(data);
    InputReader in;
    ASSERT_TRUE(in.Create());
    in.io = &io;
    ASSERT_TRUE(in.Refill());
    EXPECT_EQ(in.dataEnd, 0x8000);
    EXPECT_EQ(in.refillMark, 0x8000 - 30);
    in.bytePos = pos;
    ASSERT_TRUE(in.Refill());
    if (pos == 0x4000) {
      EXPECT_EQ(in.bytePos, 0x4000);  // nothing moved, nothing fitted
      EXPECT_EQ(in.dataEnd, 0x8000);
    } else {
      EXPECT_EQ(in.bytePos, 0);
      EXPECT_EQ(in.dataEnd, 0x8000 - 0x4001 + ((0x4001) & ~15));
      EXPECT_EQ(in.buffer[0], data[0x4001]);
    }
    for (uint32_t req : io.requests) EXPECT_EQ(req % 16, 0u);
  }
}

TEST(LzBitReader, DryPipeSucceedsUntilTheDataIsOverrun) {
  auto data = Pattern(100);
  kavtest::MemoryIo io(data);
  InputReader in;
  ASSERT_TRUE(in.Create());
  in.io = &io;
  ASSERT_TRUE(in.Refill());
  EXPECT_EQ(in.dataEnd, 100);
  EXPECT_EQ(in.buffer[100], 0);  // zeros past the valid data
  in.bytePos = 100;
  EXPECT_TRUE(in.Refill());
  in.bytePos = 101;
  EXPECT_FALSE(in.Refill());
  EXPECT_EQ(in.bytePos, 101);

  kavtest::MemoryIo failing(data);
  failing.failReads = true;
  InputReader bad;
  ASSERT_TRUE(bad.Create());
  bad.io = &failing;
  EXPECT_FALSE(bad.Refill());
}

TEST(LzBitReader, ReadByteDirectRefillsOnlyPastTheMark) {
  auto data = Pattern(70000);
  kavtest::MemoryIo io(data);
  InputReader in;
  ASSERT_TRUE(in.Create());
  in.io = &io;
  ASSERT_TRUE(in.Refill());
  in.bytePos = 32738;
  EXPECT_EQ(in.ReadByteDirect(), data[32738]);
  EXPECT_EQ(io.requests.size(), 1u);
  EXPECT_EQ(in.ReadByteDirect(), data[32739]);  // refilled (and moved) first
  EXPECT_EQ(io.requests.size(), 2u);
  EXPECT_EQ(in.bytePos, 1);

  // A reader that has overrun its data never reads outside its buffer.
  kavtest::MemoryIo small(Pattern(10));
  InputReader tail;
  ASSERT_TRUE(tail.Create());
  tail.io = &small;
  ASSERT_TRUE(tail.Refill());
  tail.bytePos = InputReader::kBufferSize - 1;
  EXPECT_EQ(tail.ReadByteDirect(), 0u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(tail.ReadByteDirect(), 0u);
  EXPECT_LE(tail.bytePos, InputReader::kBufferSize);
}

}  // namespace
