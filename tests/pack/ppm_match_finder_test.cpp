// The text-block writer's match finder: the longest repeat among its
// candidates, never one too short, too near or too far for the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ppm_match_finder.h"

namespace {

using kavpack::PpmMatchFinder;

// Bytes that repeat nowhere by chance.
std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : v) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 23);
  }
  return v;
}

// Inserts every position before `pos` and looks up `pos`.
size_t Lookup(PpmMatchFinder& finder, const std::vector<uint8_t>& text, size_t minLength, size_t pos,
              size_t limit, size_t* distance) {
  finder.Reset(text.data(), text.size(), minLength);
  for (size_t p = 0; p < pos; ++p) finder.Insert(p);
  return finder.Longest(pos, limit, distance);
}

TEST(PpmMatchFinder, LongestOfSeveralRepeatsAndNoneTooShort) {
  // At 5000 the text repeats a 300-byte piece: 40 bytes of it at 1000, 150
  // at 2000, 90 at 3000 (each followed by other bytes).
  std::vector<uint8_t> text = Noise(6000, 1);
  std::memcpy(&text[1000], &text[5000], 40);
  std::memcpy(&text[2000], &text[5000], 150);
  std::memcpy(&text[3000], &text[5000], 90);
  struct Case {
    size_t minLength, limit, length, distance;
  };
  const Case cases[] = {
      {32, 287, 150, 3000},  // the longest wins, not the most recent
      {64, 287, 150, 3000},
      {64, 100, 100, 3000},  // capped at the limit
      {200, 287, 0, 0},      // none reaches the shortest length asked for
      {32, 31, 0, 0},        // no room for a repeat worth sending
  };
  PpmMatchFinder finder;
  for (const Case& c : cases) {
    size_t distance = 0;
    size_t length = Lookup(finder, text, c.minLength, 5000, c.limit, &distance);
    EXPECT_EQ(length, c.length) << "min " << c.minLength << " limit " << c.limit;
    if (c.length) {
      EXPECT_EQ(distance, c.distance) << "min " << c.minLength << " limit " << c.limit;
    }
  }
}

TEST(PpmMatchFinder, OnlyDistancesTheReaderAccepts) {
  PpmMatchFinder finder;
  size_t distance = 0;
  // A run of one byte just begun repeats only at distance 1, which the match
  // code cannot express; distance 2 (a two-byte pattern) it can.
  std::vector<uint8_t> run(400, 'z');
  EXPECT_EQ(Lookup(finder, run, 32, 1, 287, &distance), 0u);
  std::vector<uint8_t> pairs;
  for (int i = 0; i < 200; ++i) pairs.insert(pairs.end(), {'a', 'b'});
  EXPECT_EQ(Lookup(finder, pairs, 32, 100, 287, &distance), 287u);
  EXPECT_EQ(distance, 2u);

  // A repeat from just beyond the reader's window is not offered; one from
  // just inside is.
  for (size_t back : {PpmMatchFinder::kMaxDistance + 1, PpmMatchFinder::kMaxDistance}) {
    std::vector<uint8_t> text = Noise(back + 400, 7);
    std::memcpy(&text[back], &text[0], 100);
    finder.Reset(text.data(), text.size(), 64);
    finder.Insert(0);
    size_t length = finder.Longest(back, 287, &distance);
    if (back > PpmMatchFinder::kMaxDistance) {
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(length, 100u);
      EXPECT_EQ(distance, back);
    }
  }
}

TEST(PpmMatchFinder, ARepeatNearTheEndIsFoundWithoutReadingPastIt) {
  // The key of the last positions would reach past the text: they are
  // neither inserted nor looked up (the sanitizer build checks the reads).
  std::vector<uint8_t> text = Noise(1000, 3);
  std::memcpy(&text[1000 - 70], &text[200], 70);
  PpmMatchFinder finder;
  size_t distance = 0;
  EXPECT_EQ(Lookup(finder, text, 64, 1000 - 70, 70, &distance), 70u);
  EXPECT_EQ(distance, 1000u - 70 - 200);
  for (size_t pos = 1000 - 63; pos < 1000; ++pos) EXPECT_EQ(Lookup(finder, text, 64, pos, 1000 - pos, &distance), 0u);
}

}  // namespace
