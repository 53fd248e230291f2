// The text model against fixed answers: a known symbol sequence must code to
// exactly these bytes, and decode back from them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "ppm_encoder.h"
#include "ppm_test_support.h"
#include "unpack/ppm_model.h"

namespace {

class MemorySource final : public kav::PpmByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint8_t NextByte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }
  size_t pos() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

std::vector<uint8_t> EncodeSymbols(const std::string& text, int order, int megabytes) {
  kavpack::PpmSymbolEncoder enc;
  EXPECT_TRUE(enc.StartModel(order, megabytes));
  std::vector<uint8_t> out;
  enc.BeginRange(&out);
  for (unsigned char c : text) enc.EncodeSymbol(c);
  enc.EndRange();
  return out;
}

const char kAbra[] = "abracadabra abracadabra abracadabra";

TEST(PpmKnownAnswer, EncodesAbracadabraAtOrder4) {
  std::vector<uint8_t> expected = {0x61, 0x03, 0x7c, 0x12, 0x0c, 0xe5, 0x94,
                                   0xfd, 0xcb, 0x3b, 0xf2, 0x95, 0x5c, 0x00};
  EXPECT_EQ(EncodeSymbols(kAbra, 4, 1), expected);
}

TEST(PpmKnownAnswer, EmptyInputIsFourZeroBytes) {
  for (int order : {2, 6, 64}) EXPECT_EQ(EncodeSymbols("", order, 1), std::vector<uint8_t>(4, 0));
}

TEST(PpmKnownAnswer, DecodesAbracadabraAndStopsAtTheFlush) {
  // Header: PPMd, restart, order code 3 (order 4), 1 MB.
  std::vector<uint8_t> bytes = {0xA3, 0x00, 0x61, 0x03, 0x7c, 0x12, 0x0c, 0xe5,
                                0x94, 0xfd, 0xcb, 0x3b, 0xf2, 0x95, 0x5c, 0x00};
  MemorySource src(bytes);
  kav::PpmModel model;
  uint32_t escape = 2;
  ASSERT_TRUE(model.Start(src, escape));
  EXPECT_EQ(model.order(), 4);
  std::string text;
  for (size_t i = 0; i < std::strlen(kAbra); ++i) text.push_back(static_cast<char>(model.DecodeByte()));
  EXPECT_EQ(text, kAbra);
  EXPECT_EQ(src.pos(), bytes.size());
}

TEST(PpmKnownAnswer, RestartingStreamIsTheSameWhateverTheCompiler) {
  // A 1 MB model on 1.5 MB of text restarts several times, so these figures
  // depend on every allocator rule. The same pinned values in every build
  // (g++, clang, sanitizers, MinGW) catch code whose result depends on the
  // compiler, e.g. on the order in which a call's arguments are evaluated.
  std::vector<uint8_t> text = ppmtest::MakeText(1536 << 10, 5);
  kavpack::PpmSymbolEncoder enc;
  ASSERT_TRUE(enc.StartModel(8, 1));
  std::vector<uint8_t> out;
  enc.BeginRange(&out);
  for (uint8_t c : text) enc.EncodeSymbol(c);
  enc.EndRange();
  EXPECT_EQ(enc.restartCount(), 28u);  // the start and 27 restarts
  EXPECT_EQ(out.size(), 536695u);
  EXPECT_EQ(kav::Crc32(out.data(), out.size()), 3369049162u);
}

}  // namespace
