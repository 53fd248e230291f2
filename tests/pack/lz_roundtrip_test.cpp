// The creator's LZ encoder against the module's decoder: round trips for
// varied inputs at every level, solid streams, entries beyond the window,
// filter records and damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lz_encoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/lz_test_io.h"

namespace {

using kav::LzDecoder;
using kavpack::LzEncoder;
using kavtest::MemoryIo;

std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"struct", "return", "the", "decoder", "window", "int", "const",
                                "(", ")", ";", "\n", "    ", "uint32_t", "static", "if", "{", "}",
                                "match", "length", "distance", "=", "0x4000", "table"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 23];
    s += rng() % 3 ? " " : "";
  }
  s.resize(n);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = static_cast<uint8_t>(rng());
  return v;
}

// Blocks of random data that recur at distances spread over the whole window.
std::vector<uint8_t> FarRepeats(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    size_t len = 50 + rng() % 2000;
    if (v.size() > 10000 && rng() % 3 != 0) {
      size_t back = 1 + rng() % std::min<size_t>(v.size(), 0x3FFF00);
      size_t from = v.size() - back;
      for (size_t i = 0; i < len; i++) v.push_back(v[from + i]);
    } else {
      for (size_t i = 0; i < len; i++) v.push_back(static_cast<uint8_t>(rng()));
    }
  }
  v.resize(n);
  return v;
}

std::vector<uint8_t> DecodeEntry(LzDecoder& d, MemoryIo& io, const std::vector<uint8_t>& packed,
                                 int64_t size, bool solid) {
  io.SetPacked(packed);
  io.out.clear();
  EXPECT_EQ(d.Decode(29, solid, size), kav::DecodeResult::Ok);
  return io.out;
}

struct Named {
  const char* name;
  std::vector<uint8_t> data;
};

std::vector<Named> Inputs() {
  std::vector<Named> v;
  v.push_back({"empty", {}});
  v.push_back({"one byte", {42}});
  v.push_back({"zeros", std::vector<uint8_t>(300000, 0)});
  v.push_back({"text", Text(200000, 1)});
  v.push_back({"random", Random(100000, 2)});
  v.push_back({"far repeats", FarRepeats(600000, 3)});
  std::vector<uint8_t> mixed = Text(50000, 4);
  auto r = Random(50000, 5);
  mixed.insert(mixed.end(), r.begin(), r.end());
  auto t = Text(80000, 4);
  mixed.insert(mixed.end(), t.begin(), t.end());
  for (int i = 0; i < 20000; i++) mixed.push_back(static_cast<uint8_t>(i % 3 == 0 ? i : 7));
  v.push_back({"mixed", mixed});
  return v;
}

TEST(LzRoundTrip, EveryLevelVariedInputs) {
  auto inputs = Inputs();
  for (int level = 1; level <= 5; level++) {
    for (const auto& in : inputs) {
      LzEncoder enc(level);
      auto packed = enc.Encode(in.data.data(), in.data.size(), false);
      MemoryIo io;
      LzDecoder d(&io);
      auto out = DecodeEntry(d, io, packed, static_cast<int64_t>(in.data.size()), false);
      ASSERT_TRUE(out == in.data) << in.name << " at level " << level;
      if (std::string(in.name) == "text") {
        EXPECT_LT(packed.size(), in.data.size() / 3) << level;
      }
      if (std::string(in.name) == "random") {
        EXPECT_LT(packed.size(), in.data.size() + 1000) << level;
      }
    }
  }
}

// Words of five bytes, each followed by a random byte: every repeat is
// shorter than the chains' key at the higher levels and must still be found.
TEST(LzRoundTrip, RepeatsShorterThanTheChainKeyAreFound) {
  std::mt19937 rng(41);
  std::vector<std::vector<uint8_t>> words(200);
  for (auto& w : words)
    for (int i = 0; i < 5; i++) w.push_back(static_cast<uint8_t>(rng()));
  std::vector<uint8_t> data;
  while (data.size() < 300000) {
    const auto& w = words[rng() % words.size()];
    data.insert(data.end(), w.begin(), w.end());
    data.push_back(static_cast<uint8_t>(rng()));
  }
  for (int level = 1; level <= 5; level++) {
    LzEncoder enc(level);
    auto packed = enc.Encode(data.data(), data.size(), false);
    MemoryIo io;
    LzDecoder d(&io);
    ASSERT_TRUE(DecodeEntry(d, io, packed, static_cast<int64_t>(data.size()), false) == data) << level;
    // Found, the repeats pack this to about 0.43 of its size; missed, to 0.6.
    EXPECT_LT(packed.size(), data.size() / 2) << level;
  }
}

// Evenly spread bytes go out as plain literals, but only where they do not
// repeat: a copy of them, near or far in the window, must still be matched.
TEST(LzRoundTrip, IncompressibleStretchesAreSentPlainAndTheirRepeatsFound) {
  const std::vector<uint8_t> noise = Random(300000, 31);
  const std::vector<uint8_t> text = Text(100000, 32);
  auto cat = [](std::initializer_list<const std::vector<uint8_t>*> parts) {
    std::vector<uint8_t> v;
    for (const auto* p : parts) v.insert(v.end(), p->begin(), p->end());
    return v;
  };
  const std::vector<uint8_t> spacer = Random(2 << 20, 33);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    size_t maxPacked;
  };
  const Case cases[] = {
      {"noise", noise, noise.size() + noise.size() / 100},
      {"noise twice", cat({&noise, &noise}), noise.size() + noise.size() / 50},
      {"noise, text, noise", cat({&noise, &text, &noise}), noise.size() + text.size() / 3},
      {"repeat 2 MB back", cat({&noise, &spacer, &noise}), noise.size() + spacer.size() + 20000},
  };
  for (int level = 1; level <= 5; level++) {
    for (const Case& c : cases) {
      LzEncoder enc(level);
      auto packed = enc.Encode(c.data.data(), c.data.size(), false);
      MemoryIo io;
      LzDecoder d(&io);
      ASSERT_TRUE(DecodeEntry(d, io, packed, static_cast<int64_t>(c.data.size()), false) == c.data)
          << c.name << " at level " << level;
      EXPECT_LE(packed.size(), c.maxPacked) << c.name << " at level " << level;
      // A solid entry repeating the noise finds it in the window.
      packed = enc.Encode(noise.data(), noise.size(), true);
      ASSERT_TRUE(DecodeEntry(d, io, packed, static_cast<int64_t>(noise.size()), true) == noise);
      EXPECT_LT(packed.size(), 20000u) << c.name << " at level " << level;
    }
  }
  EXPECT_TRUE(kavpack::LooksIncompressible(noise.data(), noise.size()));
  std::vector<uint8_t> twice = cat({&noise, &noise});
  EXPECT_FALSE(kavpack::LooksIncompressible(twice.data(), twice.size()));
  EXPECT_FALSE(kavpack::LooksIncompressible(text.data(), text.size()));
}

TEST(LzRoundTrip, DecodesWithTinyRefillsAndReferencePaths) {
  auto data = FarRepeats(300000, 9);
  LzEncoder enc(3);
  auto packed = enc.Encode(data.data(), data.size(), false);
  for (bool reference : {false, true}) {
    MemoryIo io(packed, 16);
    LzDecoder d(&io);
    d.UsePlainPaths(reference);
    EXPECT_EQ(d.Decode(36, false, static_cast<int64_t>(data.size())), kav::DecodeResult::Ok);
    EXPECT_TRUE(io.out == data);
  }
}

TEST(LzRoundTrip, SolidStreamOfManySmallEntries) {
  for (int level : {1, 3, 5}) {
    LzEncoder enc(level);
    MemoryIo io;
    LzDecoder d(&io);
    std::mt19937 rng(static_cast<uint32_t>(level));
    size_t packedTotal = 0, rawTotal = 0;
    for (int i = 0; i < 1000; i++) {
      std::vector<uint8_t> data;
      switch (i % 4) {
        case 0: data = Text(rng() % 3000, static_cast<uint32_t>(i % 50)); break;
        case 1: data = Random(rng() % 200, static_cast<uint32_t>(i)); break;
        case 2: data.assign(rng() % 100, static_cast<uint8_t>(i)); break;
        default: data = Text(rng() % 10, static_cast<uint32_t>(i)); break;
      }
      bool solid = i != 0 && i != 500;  // one restart in the middle
      auto packed = enc.Encode(data.data(), data.size(), solid);
      auto out = DecodeEntry(d, io, packed, static_cast<int64_t>(data.size()), solid);
      ASSERT_TRUE(out == data) << "entry " << i << " level " << level;
      packedTotal += packed.size();
      rawTotal += data.size();
    }
    EXPECT_LT(packedTotal, rawTotal / 3) << level;
  }
}

// Entries beyond the window are searched in segments, each from the window
// before it; with search threads the stream must be the very same.
TEST(LzRoundTrip, EntriesLargerThanTheWindow) {
  auto data = FarRepeats(9 << 20, 21);
  kavpack::ParsePool threads(3);
  for (int level : {1, 3}) {
    LzEncoder enc(level), spread(level, &threads);
    MemoryIo io;
    LzDecoder d(&io);
    auto packed = enc.Encode(data.data(), data.size(), false);
    if (level == 1) {
      EXPECT_TRUE(spread.Encode(data.data(), data.size(), false) == packed);
    }
    auto out = DecodeEntry(d, io, packed, static_cast<int64_t>(data.size()), false);
    ASSERT_TRUE(out == data) << level;
    EXPECT_LT(packed.size(), data.size() / 2);
    // Solid continuation after a big entry still refers back correctly.
    std::vector<uint8_t> tail(data.end() - 700000, data.end() - 100000);
    packed = enc.Encode(tail.data(), tail.size(), true);
    if (level == 1) {
      EXPECT_TRUE(spread.Encode(tail.data(), tail.size(), true) == packed);
    }
    out = DecodeEntry(d, io, packed, static_cast<int64_t>(tail.size()), true);
    ASSERT_TRUE(out == tail);
    EXPECT_LT(packed.size(), 20000u);
  }
}

// A segment's search starts from the window before it: data repeating
// across a segment's start is still matched there, not sent again.
TEST(LzRoundTrip, SegmentsSeeTheWindowBeforeThem) {
  constexpr size_t kSegment = 1 << 20;
  std::vector<uint8_t> block = Random(200000, 41);
  std::vector<uint8_t> data = Random(kSegment - 100000, 42);
  data.insert(data.end(), block.begin(), block.end());  // straddles the first segment's end
  data.insert(data.end(), block.begin(), block.end());  // in the second segment, a repeat
  LzEncoder whole(3, nullptr, kSegment);
  auto packed = whole.Encode(data.data(), data.size(), false);
  MemoryIo io;
  LzDecoder d(&io);
  ASSERT_TRUE(DecodeEntry(d, io, packed, static_cast<int64_t>(data.size()), false) == data);
  EXPECT_LT(packed.size(), data.size() - block.size() + 20000);
}

// One thread parses a stream's segments in a row and carries its search
// state from one to the next; the pool's threads prime each segment afresh.
// Both must give the same bytes: on plain data, and with a stretch of noise
// (sent as literals) in the window of the next segment, whose repeat there
// tells the two states apart.
TEST(LzRoundTrip, OneThreadAndThePoolGiveTheSameStream) {
  constexpr size_t kSegment = 1 << 20;
  std::vector<uint8_t> plain = Text(2 * kSegment + 300000, 51);
  std::vector<uint8_t> noisy = plain;
  const std::vector<uint8_t> noise = Random(150000, 52);
  std::copy(noise.begin(), noise.end(), noisy.begin() + kSegment - 200000);
  std::copy(noise.begin(), noise.end(), noisy.begin() + kSegment + 100000);
  std::copy(noise.begin(), noise.end(), noisy.begin() + 2 * kSegment + 50000);
  kavpack::ParsePool pool(2);
  for (int level : {1, 3}) {
    for (const auto* data : {&plain, &noisy}) {
      SCOPED_TRACE("level " + std::to_string(level) + (data == &noisy ? " with noise" : ""));
      LzEncoder one(level, nullptr, kSegment), many(level, &pool, kSegment);
      auto a = one.Encode(data->data(), data->size(), false);
      auto b = many.Encode(data->data(), data->size(), false);
      EXPECT_TRUE(a == b);
      MemoryIo io;
      LzDecoder d(&io);
      ASSERT_TRUE(DecodeEntry(d, io, a, static_cast<int64_t>(data->size()), false) == *data);
    }
  }
}

TEST(LzRoundTrip, PpmBlockSwitchLeavesTheLzStateConsistent) {
  // Without a PPMd coder at hand, check the framing: the LZ block ends with
  // the "new tables" code and the stream is byte-aligned where the PPMd
  // header must go.
  LzEncoder enc(3);
  auto text = Text(5000, 8);
  enc.BeginEntry(false);
  enc.CompressLz(text.data(), text.size());
  enc.BeginPpmBlock();
  const uint8_t header = 0x80;  // continue a model that does not exist
  enc.AppendPpmBytes(&header, 1);
  auto packed = enc.EndEntry();
  MemoryIo io;
  LzDecoder d(&io);
  // The LZ part decodes, then the PPMd start finds no model: the entry ends
  // there without a verdict (DecodeEntry expects Ok), as a header asking
  // for no model is no proof of damage.
  auto out = DecodeEntry(d, io, packed, static_cast<int64_t>(text.size()), false);
  EXPECT_TRUE(out == text);
}

TEST(LzRoundTrip, DamagedStreamsTerminateAndPathsAgree) {
  auto data = FarRepeats(200000, 31);
  auto text = Text(100000, 32);
  data.insert(data.end(), text.begin(), text.end());
  std::mt19937 rng(77);
  for (int level : {1, 5}) {
    LzEncoder enc(level);
    auto valid = enc.Encode(data.data(), data.size(), false);
    for (int round = 0; round < 40; round++) {
      auto packed = valid;
      if (round % 2) {
        for (int f = 0; f < 1 + round % 5; f++) packed[rng() % packed.size()] ^= 1u << (rng() % 8);
      } else {
        packed.resize(rng() % packed.size());
      }
      std::vector<uint8_t> outs[2];
      kav::DecodeResult results[2];
      for (int r = 0; r < 2; r++) {
        MemoryIo io(packed);
        LzDecoder d(&io);
        d.UsePlainPaths(r == 1);
        results[r] = d.Decode(29, false, static_cast<int64_t>(data.size()));
        outs[r] = io.out;
      }
      ASSERT_TRUE(outs[0] == outs[1]) << round;
      ASSERT_EQ(results[0], results[1]) << round;
      ASSERT_LE(outs[0].size(), data.size());
    }
  }
}

}  // namespace
