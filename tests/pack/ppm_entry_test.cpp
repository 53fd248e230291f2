// Whole entries from the creator's encoder with PPMd switched on: PPMd and LZ
// blocks mixed in one entry, solid streams across both kinds, and the
// automatic choice at the best level.
#include <gtest/gtest.h>

#include <vector>

#include "codec.h"
#include "ppm_entry_encoder.h"
#include "ppm_test_support.h"

namespace {

using kavpack::EncoderOptions;
using ppmtest::DecodeOne;
using ppmtest::MakeText;
using ppmtest::MemoryIo;

std::vector<uint8_t> Binary(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Compressible but not text: small values with zeros among them.
    v[i] = static_cast<uint8_t>((seed >> 24) & 0x0F);
  }
  return v;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PpmEntry, TextStretchesFollowTheContent) {
  std::vector<uint8_t> data = Concat({MakeText(200000, 1), Binary(200000, 2), MakeText(150000, 3)});
  std::vector<kavpack::TextStretch> s = kavpack::FindTextStretches(data.data(), data.size());
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].text);
  EXPECT_FALSE(s[1].text);
  EXPECT_TRUE(s[2].text);
  EXPECT_EQ(s[2].start + s[2].size, data.size());
}

TEST(PpmEntry, SolidStreamMixesBlockKindsWithinAndAcrossEntries) {
  EncoderOptions options;
  options.level = 5;
  options.solid = true;
  options.ppmdAuto = true;
  options.ppmdOrder = 0;
  auto encoder = kavpack::MakeEncoder(options);
  ASSERT_TRUE(encoder);
  const std::vector<std::vector<uint8_t>> entries = {
      Concat({MakeText(150000, 4), Binary(150000, 5), MakeText(100000, 6)}),  // PPMd, LZ, PPMd
      Binary(120000, 7),                                                      // LZ after PPMd
      MakeText(90000, 8),                                                     // PPMd after LZ
      Concat({Binary(130000, 9), MakeText(130000, 10)}),                      // LZ, PPMd
      MakeText(70000, 11),                                                    // PPMd continues
  };
  MemoryIo io;
  kav::LzDecoder decoder(&io);
  for (size_t i = 0; i < entries.size(); ++i) {
    bool solid = i > 0;
    std::vector<uint8_t> packed = encoder->Encode(entries[i].data(), entries[i].size(), solid, "x");
    EXPECT_TRUE(DecodeOne(decoder, io, packed, entries[i].size(), solid) == entries[i]) << "entry " << i;
  }
  // One model for the whole stream: only the first entry restarted it.
  EXPECT_EQ(kav::LzDecoderProbe::PpmRestarts(decoder), 1u);
}

TEST(PpmEntry, ForcedPpmdAndTheAutomaticChoiceRoundTrip) {
  const std::vector<uint8_t> text = MakeText(300000, 12);
  const std::vector<uint8_t> mixed = Concat({Binary(100000, 13), MakeText(200000, 14)});
  struct Case {
    int order, megabytes;
    bool automatic;
  };
  for (const Case& c : {Case{6, 16, false}, Case{8, 2, false}, Case{0, 0, true}}) {
    EncoderOptions options;
    options.level = c.automatic ? 5 : 3;
    options.ppmdOrder = c.order;
    options.ppmdMemoryMb = c.megabytes;
    options.ppmdAuto = c.automatic;
    auto encoder = kavpack::MakeEncoder(options);
    MemoryIo io;
    kav::LzDecoder decoder(&io);
    for (const auto* data : {&text, &mixed}) {
      std::vector<uint8_t> packed = encoder->Encode(data->data(), data->size(), false, "x");
      EXPECT_TRUE(DecodeOne(decoder, io, packed, data->size(), false) == *data) << c.order;
    }
  }
}

TEST(PpmEntry, AutomaticChoicePaysOnText) {
  const std::vector<uint8_t> text = MakeText(400000, 15);
  EncoderOptions lzOnly;
  lzOnly.level = 5;
  EncoderOptions automatic = lzOnly;
  automatic.ppmdAuto = true;
  // The plain LZ encoder, for comparison (no PPMd options).
  std::vector<uint8_t> lz = kavpack::MakeEncoder(lzOnly)->Encode(text.data(), text.size(), false, "x");
  std::vector<uint8_t> chosen = kavpack::MakeEncoder(automatic)->Encode(text.data(), text.size(), false, "x");
  EXPECT_LT(chosen.size(), lz.size() * 9 / 10);
  // Binary data stays with LZ: nothing is lost by the choice.
  std::vector<uint8_t> bin = Binary(200000, 16);
  EXPECT_EQ(kavpack::MakeEncoder(automatic)->Encode(bin.data(), bin.size(), false, "x"),
            kavpack::MakeEncoder(lzOnly)->Encode(bin.data(), bin.size(), false, "x"));
}

}  // namespace
