// LZ decoder on hand-built streams: every main symbol kind, the distance
// rules, window wrap, block ends and solid continuation, size clipping and
// damaged input.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "unpack/lz_decoder.h"
#include "unpack/lz_stream_builder.h"
#include "unpack/lz_test_io.h"

namespace {

using kav::LzDecoder;
using kavtest::MemoryIo;
using kavtest::OutputModel;
using kavtest::SimpleLengths;
using kavtest::StreamBuilder;

using kav::DecodeResult;

struct Result {
  std::vector<uint8_t> out;
  DecodeResult result;
};

Result DecodeOnce(const std::vector<uint8_t>& packed, int64_t expected, bool reference = false,
                  uint32_t piece = 0) {
  MemoryIo io(packed, piece);
  LzDecoder d(&io);
  d.UsePlainPaths(reference);
  DecodeResult result = d.Decode(29, false, expected);
  return {io.out, result};
}

// Decodes with the fast and the reference paths, with whole and with tiny
// refills, and checks that all agree before returning the output.
std::vector<uint8_t> DecodeChecked(const std::vector<uint8_t>& packed, int64_t expected) {
  Result fast = DecodeOnce(packed, expected);
  Result ref = DecodeOnce(packed, expected, true);
  Result pieces = DecodeOnce(packed, expected, false, 16);
  EXPECT_EQ(fast.out, ref.out);
  EXPECT_EQ(fast.result, DecodeResult::Ok);
  EXPECT_EQ(ref.result, DecodeResult::Ok);
  EXPECT_EQ(pieces.result, DecodeResult::Ok);
  EXPECT_EQ(fast.out, pieces.out);
  return fast.out;
}

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

TEST(LzDecoder, EveryMainSymbolKind) {
  StreamBuilder b;
  OutputModel m;
  b.TableSet(SimpleLengths());
  b.Main(258);  // repeat before any match: nothing
  for (int i = 0; i < 300; i++) {
    b.Literal(static_cast<uint8_t>(i * 5 + 1));
    m.Literal(static_cast<uint8_t>(i * 5 + 1));
  }
  b.LongMatch(10, 20);  // slot with direct bits only
  m.Copy(10, 20);
  b.LongMatch(10, 1);   // distance 1, length 10: the last byte ten times
  m.Copy(10, 1);
  for (uint32_t d : {1u, 4u, 5u, 9u, 17u, 33u, 65u, 129u, 193u, 256u}) {
    b.ShortMatch(d);
    m.Copy(2, d);
  }
  // Recent distances now, newest first: 256, 193, 129, 65.
  b.RepMatch(2, 7);  // 129 moves to the front: 129, 256, 193, 65
  m.Copy(7, 129);
  b.RepMatch(3, 2);  // 65: 65, 129, 256, 193
  m.Copy(2, 65);
  b.RepMatch(0, 257);
  m.Copy(257, 65);
  b.Main(258);  // the most recent match again
  m.Copy(257, 65);
  b.RepMatch(1, 30);  // 129
  m.Copy(30, 129);
  b.LongMatch(258, 40);
  m.Copy(258, 40);
  b.EndOfEntry();
  auto out = DecodeChecked(b.Bytes(), 1 << 20);
  ASSERT_EQ(out.size(), m.out.size());
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], m.out[i]) << i;
}

TEST(LzDecoder, LengthGrowsWithDistance) {
  struct Case {
    uint32_t distance;
    size_t added;
  };
  for (Case c : {Case{8191, 3}, Case{8192, 4}, Case{262143, 4}, Case{262144, 5}, Case{4194303, 5}}) {
    StreamBuilder b;
    b.TableSet(SimpleLengths());
    b.Literal('x');
    b.LongMatch(258, 1);
    size_t size = 1 + 258;
    while (size < c.distance + 10) {
      b.Main(258);
      size += 258;
    }
    b.LongMatch(3, c.distance);
    b.EndOfEntry();
    auto out = DecodeOnce(b.Bytes(), 1 << 23).out;
    EXPECT_EQ(out.size(), size + c.added) << c.distance;
  }
}

TEST(LzDecoder, LowDistanceBitsAndTheirRepeatCode) {
  StreamBuilder b;
  OutputModel m;
  b.TableSet(SimpleLengths());
  for (int i = 0; i < 600; i++) {
    b.Literal(static_cast<uint8_t>((i * 7) ^ (i >> 3)));
    m.Literal(static_cast<uint8_t>((i * 7) ^ (i >> 3)));
  }
  // Slot 10 (distances 33..48) has exactly four extra bits: all of them come
  // from the low-distance code.
  b.LongMatch(5, 33 + 5);
  m.Copy(5, 38);
  // Value 16: this match and the next fifteen with a slot above 9 take the
  // last low value (5); matches with small slots do not count.
  uint32_t d = 0;
  for (int i = 0; i < 16; i++) {
    d = 64 + 16 * static_cast<uint32_t>(i) + 5 + 1;  // low bits of d - 1 - base are 5
    b.LongMatch(4, d, i == 0);
    m.Copy(4, d);
    b.LongMatch(3, 3);
    m.Copy(3, 3);
  }
  // The seventeenth reads a low value again.
  b.LongMatch(6, 300);
  m.Copy(6, 300);
  // A new table set resets the remembered low value to 0.
  b.NewTablesFollow();
  b.TableSet(SimpleLengths(), true);
  b.LongMatch(4, 33, true);  // 16: low bits from the reset value 0 -> distance 33
  m.Copy(4, 33);
  b.EndOfEntry();
  auto out = DecodeChecked(b.Bytes(), 1 << 20);
  EXPECT_EQ(out, m.out);
}

TEST(LzDecoder, MatchAcrossTheWindowEnd) {
  StreamBuilder b;
  OutputModel m;
  b.TableSet(SimpleLengths());
  for (int i = 0; i < 300; i++) {
    b.Literal(static_cast<uint8_t>(i));
    m.Literal(static_cast<uint8_t>(i));
  }
  b.LongMatch(257, 299);
  m.Copy(257, 299);
  while (m.out.size() + 257 <= LzDecoder::kWindowSize - 2) {
    b.Main(258);
    m.Copy(257, 299);
  }
  while (m.out.size() < LzDecoder::kWindowSize - 2) {
    b.Literal(0x5A);
    m.Literal(0x5A);
  }
  b.LongMatch(5, 1000);  // 2 bytes at the end of the window, 3 at its start
  m.Copy(5, 1000);
  for (int i = 0; i < 3; i++) {
    b.Literal(static_cast<uint8_t>(0xE0 + i));
    m.Literal(static_cast<uint8_t>(0xE0 + i));
  }
  b.EndOfEntry();
  auto out = DecodeChecked(b.Bytes(), 1 << 23);
  ASSERT_EQ(out.size(), m.out.size());
  EXPECT_TRUE(out == m.out);
}

// A 260-byte copy (258 plus both distance adjustments) that starts with
// exactly 260 free bytes ahead fills the window to the last byte. The
// window must be handed on before it is written again, not be taken as empty.
TEST(LzDecoder, CopyThatFillsTheWholeWindowLosesNothing) {
  StreamBuilder b;
  OutputModel m;
  b.TableSet(SimpleLengths());
  b.Literal('x');
  m.Literal('x');
  b.LongMatch(258, 1);
  m.Copy(258, 1);
  const size_t fillTo = LzDecoder::kWindowSize - 260;
  while (m.out.size() + 258 <= fillTo) {
    b.Main(258);
    m.Copy(258, 1);
  }
  for (int i = 0; m.out.size() < fillTo; i++) {
    b.Literal(static_cast<uint8_t>(i));
    m.Literal(static_cast<uint8_t>(i));
  }
  b.LongMatch(258, 300000);
  m.Copy(260, 300000);
  for (int i = 0; i < 5; i++) {
    b.Literal(static_cast<uint8_t>(0xA0 + i));
    m.Literal(static_cast<uint8_t>(0xA0 + i));
  }
  b.EndOfEntry();
  auto out = DecodeChecked(b.Bytes(), static_cast<int64_t>(m.out.size()));
  ASSERT_EQ(out.size(), m.out.size());
  EXPECT_TRUE(out == m.out);
}

TEST(LzDecoder, BlockEndsAndSolidContinuation) {
  // Entry 1 ends keeping its tables; entry 2 goes on without a table set.
  // Entry 2 ends asking for new tables; entry 3 starts with a delta-coded set.
  auto lengths2 = SimpleLengths();
  lengths2['q'] = 4;  // a different table set
  StreamBuilder b1, b2, b3;
  b1.TableSet(SimpleLengths());
  for (char c : std::string("hello ")) b1.Literal(static_cast<uint8_t>(c));
  b1.NewTablesFollow();  // new tables inside the entry
  b1.TableSet(lengths2, true);
  b1.Literal('q');
  b1.EndOfEntry(false);
  b2.SetTables(lengths2);
  b2.Literal('q');
  b2.LongMatch(4, 7);  // reaches into entry 1
  b2.EndOfEntry(true);
  b3.SetTables(lengths2);
  b3.TableSet(SimpleLengths(), true);
  b3.Literal('!');
  b3.RepMatch(0, 3);  // recent distances carry over: 7
  b3.EndOfEntry();

  for (bool reference : {false, true}) {
    MemoryIo io;
    LzDecoder d(&io);
    d.UsePlainPaths(reference);
    std::vector<std::vector<uint8_t>> outs;
    for (auto* b : {&b1, &b2, &b3}) {
      io.SetPacked(b->Bytes());
      io.out.clear();
      EXPECT_EQ(d.Decode(36, b != &b1, 100), DecodeResult::Ok);
      outs.push_back(io.out);
    }
    EXPECT_EQ(outs[0], Bytes("hello q"));
    EXPECT_EQ(outs[1], Bytes("qello"));
    EXPECT_EQ(outs[2], Bytes("!qqe"));
  }
}

TEST(LzDecoder, NonSolidEntryForgetsDistancesAndTables) {
  StreamBuilder b1, b2;
  b1.TableSet(SimpleLengths());
  b1.Literal('a');
  b1.LongMatch(3, 1);
  b1.EndOfEntry();
  b2.TableSet(SimpleLengths());
  b2.Literal('b');
  b2.Main(258);  // no match since the reset: nothing
  b2.Literal('c');
  b2.EndOfEntry();
  MemoryIo io;
  LzDecoder d(&io);
  for (auto* b : {&b1, &b2}) {
    io.SetPacked(b->Bytes());
    io.out.clear();
    EXPECT_EQ(d.Decode(29, false, 100), DecodeResult::Ok);
  }
  EXPECT_EQ(io.out, Bytes("bc"));
}

TEST(LzDecoder, OutputIsClippedToTheExpectedSize) {
  StreamBuilder b;
  b.TableSet(SimpleLengths());
  for (int i = 0; i < 20; i++) b.Literal(static_cast<uint8_t>('a' + i));
  b.EndOfEntry();
  Result r = DecodeOnce(b.Bytes(), 10);
  EXPECT_EQ(r.out, Bytes("abcdefghij"));
  EXPECT_EQ(r.result, DecodeResult::Ok);
}

TEST(LzDecoder, OtherVersionsReadAndProduceNothingAndAreDamaged) {
  StreamBuilder b;
  b.TableSet(SimpleLengths());
  b.Literal('a');
  b.EndOfEntry();
  for (int version : {15, 20, 26, 30, 50}) {
    MemoryIo io(b.Bytes());
    LzDecoder d(&io);
    EXPECT_EQ(d.Decode(version, false, 10), DecodeResult::Damaged);
    EXPECT_TRUE(io.requests.empty());
    EXPECT_TRUE(io.out.empty());
  }
}

TEST(LzDecoder, BitLengthEscapesAndRunCodes) {
  // A bit-length code with a 15-bit symbol (escape 15, 0) and zero runs, and
  // a table set that uses the run codes 16..19.
  std::vector<uint8_t> bitLengths(20, 0);
  for (int i = 0; i < 15; i++) bitLengths[i] = 4;  // 0..14: 0000..1110
  bitLengths[15] = 15;                               // 15: a long code
  bitLengths[16] = bitLengths[17] = bitLengths[18] = bitLengths[19] = 0;
  auto lengths = SimpleLengths();
  lengths[100] = 15;
  lengths[101] = 15;  // needs symbol 15 of the bit-length code
  StreamBuilder b;
  b.TableSet(lengths, false, bitLengths);
  b.Literal(100);
  b.Literal(101);
  b.Literal(7);
  b.EndOfEntry();
  EXPECT_EQ(DecodeChecked(b.Bytes(), 10), (std::vector<uint8_t>{100, 101, 7}));

  // Run codes: lengths 9 x 256 as "9, 17(245)" etc. Built by hand.
  kavpack::LzBitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 20; i++) w.Put(5, 4);  // all 20 symbols 5 bits: code = symbol
  auto put = [&](unsigned sym, unsigned extraBits = 0, unsigned extra = 0) {
    w.Put(sym, 5);
    w.Put(extra, extraBits);
  };
  put(9);                  // length of symbol 0
  put(17, 7, 127);         // 138 more nines: literals 1..138
  put(17, 7, 106);         // 117 more: 139..255
  put(7);                  // 256
  put(16, 3, 7);           // ten more sevens: 257..266
  put(19, 7, 127);         // 138 zeros: 267..404 (runs stop at the 404th)
  // Main code now: literals 9 bits (codes 0..255), 256..266 7 bits.
  std::vector<uint8_t> l(404, 0);
  for (int i = 0; i < 256; i++) l[i] = 9;
  for (int i = 256; i < 267; i++) l[i] = 7;
  auto codes = kavtest::CanonicalCodes(l.data(), 299);
  w.Put(codes['Z'], 9);
  w.Put(codes[256], 7);
  w.Put(0, 2);
  w.AlignToByte();
  EXPECT_EQ(DecodeChecked(w.Bytes(), 10), Bytes("Z"));
}

TEST(LzDecoder, RepeatAsFirstLengthEndsTheEntryAsDamaged) {
  kavpack::LzBitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 20; i++) w.Put(5, 4);
  w.Put(16, 5);
  w.Put(0, 3);
  for (int i = 0; i < 600; i++) w.Put(9, 5);
  w.AlignToByte();
  for (bool reference : {false, true}) {
    Result r = DecodeOnce(w.Bytes(), 100, reference);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.result, DecodeResult::Damaged);
  }
}

TEST(LzDecoder, ReadFailureEndsTheEntryAsDamaged) {
  StreamBuilder b;
  b.TableSet(SimpleLengths());
  b.Literal('a');
  b.EndOfEntry();
  MemoryIo io(b.Bytes());
  io.failReads = true;
  LzDecoder d(&io);
  EXPECT_EQ(d.Decode(29, false, 10), DecodeResult::Damaged);
  EXPECT_TRUE(io.out.empty());
}

TEST(LzDecoder, StopRequestEndsTheEntryAsCancelled) {
  // About 64 KB of packed literals, read in 4 KB pieces: a decoder that
  // ignored the request would read them all and end Ok.
  StreamBuilder b;
  b.TableSet(SimpleLengths());
  std::mt19937 rng(5);
  for (int i = 0; i < 60000; i++) b.Literal(static_cast<uint8_t>(rng()));
  b.EndOfEntry();
  for (bool reference : {false, true}) {
    MemoryIo io(b.Bytes(), 4096);
    io.stopAfterReads = 2;
    LzDecoder d(&io);
    d.UsePlainPaths(reference);
    EXPECT_EQ(d.Decode(29, false, 60000), DecodeResult::Cancelled);
    EXPECT_LE(io.requests.size(), 3u);
    EXPECT_LT(io.out.size(), 60000u);
  }
}

TEST(LzDecoder, DamagedStreamsTerminateAndPathsAgree) {
  // A valid stream with matches of every kind, then damaged copies of it.
  StreamBuilder b;
  b.TableSet(SimpleLengths());
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; i++) {
    switch (rng() % 6) {
      case 0: b.LongMatch(3 + rng() % 256, 1 + rng() % 4000); break;
      case 1: b.ShortMatch(1 + rng() % 256); break;
      case 2: b.RepMatch(rng() % 4, 2 + rng() % 256); break;
      case 3: b.Main(258); break;
      default: b.Literal(static_cast<uint8_t>(rng())); break;
    }
  }
  b.EndOfEntry();
  auto valid = b.Bytes();
  for (int round = 0; round < 150; round++) {
    std::vector<uint8_t> packed;
    switch (round % 3) {
      case 0:  // random bytes
        packed.resize(rng() % 20000);
        for (auto& x : packed) x = static_cast<uint8_t>(rng());
        break;
      case 1:  // bit flips
        packed = valid;
        for (int f = 0; f < 1 + round % 7; f++) packed[rng() % packed.size()] ^= 1u << (rng() % 8);
        break;
      default:  // truncated
        packed.assign(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(rng() % valid.size()));
        break;
    }
    Result fast = DecodeOnce(packed, 1 << 22);
    Result ref = DecodeOnce(packed, 1 << 22, true);
    ASSERT_EQ(fast.out, ref.out) << round;
    ASSERT_EQ(fast.result, ref.result) << round;
  }
}

}  // namespace
