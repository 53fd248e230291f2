// Text blocks written by the creator and read back by the module's decoder:
// orders and model sizes, model restarts on long input, the escape codes,
// several blocks in one entry, solid continuation and the window margin.
#include <gtest/gtest.h>

#include <vector>

#include "filter_plan.h"
#include "ppm_encoder.h"
#include "ppm_test_support.h"

namespace {

using kavpack::PpmBlockWriter;
using kavpack::PpmWriterOptions;
using BlockEnd = kavpack::PpmBlockWriter::BlockEnd;
using ppmtest::DecodeOne;
using ppmtest::MakeText;
using ppmtest::MemoryIo;

std::vector<uint8_t> PackEntry(PpmBlockWriter& writer, const std::vector<uint8_t>& data, bool solid) {
  writer.BeginEntry(solid);
  std::vector<uint8_t> packed;
  EXPECT_TRUE(writer.WriteBlock(data.data(), data.size(), 0, BlockEnd::kEndOfEntry, packed));
  return packed;
}

std::vector<uint8_t> RoundTrip(const PpmWriterOptions& options, const std::vector<uint8_t>& data,
                               uint32_t* encoderRestarts = nullptr, uint32_t* decoderRestarts = nullptr) {
  PpmBlockWriter writer(options);
  std::vector<uint8_t> packed = PackEntry(writer, data, false);
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  std::vector<uint8_t> out = DecodeOne(decoder, io, packed, data.size(), false);
  if (encoderRestarts) *encoderRestarts = writer.restartCount();
  if (decoderRestarts) *decoderRestarts = kav::LzDecoderProbe::PpmRestarts(decoder);
  return out;
}

TEST(PpmRoundTrip, OrdersAndModelSizes) {
  struct Case {
    int order, megabytes;
  };
  const Case cases[] = {{2, 1}, {4, 1}, {6, 16}, {8, 4}, {16, 2}, {19, 1}, {64, 1}};
  std::vector<uint8_t> text = MakeText(300000, 1);
  for (const Case& c : cases) {
    PpmWriterOptions options;
    options.order = c.order;
    options.megabytes = c.megabytes;
    EXPECT_EQ(RoundTrip(options, text), text) << "order " << c.order << ", " << c.megabytes << " MB";
  }
}

TEST(PpmRoundTrip, SmallModelRestartsAtTheSamePointsOnBothSides) {
  // 1 MB holds far less than 4 MB of text at order 8: the model restarts
  // several times, and a single allocator difference would derail decoding.
  std::vector<uint8_t> text = MakeText(4 << 20, 2);
  PpmWriterOptions options;
  options.order = 8;
  options.megabytes = 1;
  uint32_t encoderRestarts = 0, decoderRestarts = 0;
  EXPECT_TRUE(RoundTrip(options, text, &encoderRestarts, &decoderRestarts) == text);
  EXPECT_GE(encoderRestarts, 3u);
  EXPECT_EQ(decoderRestarts, encoderRestarts);
}

TEST(PpmRoundTrip, RunsMatchesAndTheEscapeByteItself) {
  std::vector<uint8_t> data = MakeText(50000, 3);
  // Every byte value, so that the escape byte occurs as data.
  for (int round = 0; round < 3; ++round)
    for (int c = 0; c < 256; ++c) data.push_back(static_cast<uint8_t>(c));
  data.insert(data.end(), 300, ' ');                     // runs, the longest split
  data.insert(data.end(), data.begin() + 1000, data.begin() + 1700);  // matches
  data.insert(data.end(), 5, 'x');
  PpmWriterOptions options;
  options.minRun = 4;
  options.minMatch = 32;
  PpmBlockWriter writer(options);
  std::vector<uint8_t> packed = PackEntry(writer, data, false);
  EXPECT_GE(writer.counts().runs, 2u);
  EXPECT_GE(writer.counts().matches, 3u);
  EXPECT_GE(writer.counts().escapedLiterals, 1u);
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  EXPECT_EQ(DecodeOne(decoder, io, packed, data.size(), false), data);
}

TEST(PpmRoundTrip, FilterRecordsInsideAPpmdBlock) {
  // Four interleaved smooth channels: the delta filter's kind of data. The
  // record travels as escape code 3 and the decoder undoes the filter.
  std::vector<uint8_t> data;
  for (int i = 0; i < 40000; ++i)
    for (int ch = 0; ch < 4; ++ch) data.push_back(static_cast<uint8_t>(i * (ch + 1) / 7 + ch * 50));
  kavpack::FilterPlan plan = kavpack::PlanFilters(data.data(), data.size(), {"delta:4"});
  ASSERT_FALSE(plan.records.empty());
  PpmBlockWriter writer(PpmWriterOptions{});
  writer.BeginEntry(false);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(writer.WriteBlock(plan.data.data(), plan.data.size(), 0, BlockEnd::kEndOfEntry, packed,
                                plan.records));
  EXPECT_EQ(writer.counts().records, plan.records.size());
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  EXPECT_TRUE(DecodeOne(decoder, io, packed, data.size(), false) == data);
}

TEST(PpmRoundTrip, SeveralBlocksAndARestartInOneEntry) {
  std::vector<uint8_t> a = MakeText(40000, 4), b = MakeText(30000, 5), c = MakeText(20000, 6);
  b.push_back(0);  // changes the rarest byte: the second header names a new escape
  // The history of a block is the bytes right before it in the same buffer.
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  PpmBlockWriter writer(PpmWriterOptions{});
  writer.BeginEntry(false);
  std::vector<uint8_t> packed;
  ASSERT_TRUE(writer.WriteBlock(all.data(), a.size(), 0, BlockEnd::kNewTables, packed));
  ASSERT_TRUE(writer.WriteBlock(all.data() + a.size(), b.size(), a.size(), BlockEnd::kNewTables,
                                packed));
  writer.ForceRestart();
  ASSERT_TRUE(writer.WriteBlock(all.data() + a.size() + b.size(), c.size(), 0,
                                BlockEnd::kEndOfEntry, packed));

  MemoryIo io;
  kav::LzDecoder decoder(&io);
  EXPECT_EQ(DecodeOne(decoder, io, packed, all.size(), false), all);
  EXPECT_EQ(kav::LzDecoderProbe::PpmRestarts(decoder), writer.restartCount());
}

TEST(PpmRoundTrip, SolidEntriesContinueTheModelAndKeepTheEscapeByte) {
  // The first entry lacks byte 0x01 only, so 0x01 becomes the escape byte; the
  // later entries lack it too and their headers keep it without naming it.
  std::vector<uint8_t> first;
  for (int c = 0; c < 256; ++c)
    if (c != 1) first.push_back(static_cast<uint8_t>(c));
  std::vector<uint8_t> more = MakeText(60000, 7);
  first.insert(first.end(), more.begin(), more.end());
  std::vector<std::vector<uint8_t>> entries = {first, MakeText(50000, 8), MakeText(50000, 9)};

  PpmBlockWriter writer(PpmWriterOptions{});
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  for (size_t i = 0; i < entries.size(); ++i) {
    bool solid = i > 0;
    std::vector<uint8_t> packed = PackEntry(writer, entries[i], solid);
    ASSERT_FALSE(packed.empty());
    if (solid) {
      EXPECT_EQ(packed[0] & 0x60, 0) << "entry " << i << " continues the model and the escape";
    }
    EXPECT_EQ(DecodeOne(decoder, io, packed, entries[i].size(), solid), entries[i]) << "entry " << i;
    EXPECT_EQ(kav::LzDecoderProbe::PpmEscape(decoder), 1u);
  }
  EXPECT_EQ(kav::LzDecoderProbe::PpmRestarts(decoder), 1u);
}

TEST(PpmRoundTrip, LongMatchNeverOverwritesBytesNotYetHandedOn) {
  // Literals up to 270 bytes before the window end (the main loop keeps only
  // 260 free), then a 287-byte match: it must flush before copying.
  constexpr size_t kWindow = kav::LzDecoder::kWindowSize;
  std::vector<uint8_t> data = MakeText(kWindow - 270, 10);
  // A segment that occurs nowhere else, so the match finder picks it.
  size_t source = data.size() - 1300;
  uint32_t state = 99;
  for (size_t i = 0; i < 287; ++i) {
    state = state * 1103515245u + 12345u;
    data[source + i] = static_cast<uint8_t>('A' + (state >> 24) % 26);
  }
  data.insert(data.end(), data.begin() + source, data.begin() + source + 287);
  data.insert(data.end(), data.begin() + 9000, data.begin() + 9100);

  PpmWriterOptions options;
  options.minRun = 260;  // no runs: every step before the match is one byte
  options.minMatch = 287;
  PpmBlockWriter writer(options);
  std::vector<uint8_t> packed = PackEntry(writer, data, false);
  ASSERT_EQ(writer.counts().matches, 1u);
  ASSERT_EQ(writer.counts().escapedLiterals, 0u);
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  EXPECT_TRUE(DecodeOne(decoder, io, packed, data.size(), false) == data);
}

TEST(PpmRoundTrip, DamagedStreamsEndEarlyAndStayInBounds) {
  // Flipped bytes anywhere in a stream with every escape code: decoding ends
  // or goes astray, but never hands on more than the entry's size (the
  // sanitizer build checks the memory accesses).
  std::vector<uint8_t> data = MakeText(30000, 21);
  data.insert(data.end(), 100, '-');
  data.insert(data.end(), data.begin() + 100, data.begin() + 400);
  PpmWriterOptions options;
  options.minRun = 4;
  options.minMatch = 32;
  PpmBlockWriter writer(options);
  const std::vector<uint8_t> packed = PackEntry(writer, data, false);
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  uint32_t state = 5;
  int damagedSeen = 0;
  for (int trial = 0; trial < 150; ++trial) {
    std::vector<uint8_t> damaged = packed;
    for (int k = 0; k < 1 + trial % 4; ++k) {
      state = state * 1664525u + 1013904223u;
      damaged[2 + state % (damaged.size() - 2)] ^= static_cast<uint8_t>(1 + (state >> 24) % 255);
    }
    kav::DecodeResult result;
    std::vector<uint8_t> out = DecodeOne(decoder, io, damaged, data.size(), trial % 3 == 2, &result);
    EXPECT_LE(out.size(), data.size());
    EXPECT_TRUE(result == kav::DecodeResult::Ok || result == kav::DecodeResult::Damaged) << trial;
    // What the verdict misses, the caller's size and CRC checks catch.
    if (result == kav::DecodeResult::Damaged) damagedSeen++;
  }
  // Most flips upset the range decoder's model, which it tells.
  EXPECT_GT(damagedSeen, 0);
  // The decoder is still good for a sound entry afterwards.
  EXPECT_EQ(DecodeOne(decoder, io, packed, data.size(), false), data);
}

}  // namespace
