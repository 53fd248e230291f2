// Shared pieces of the text-block tests: an in-memory pipe for the decoder,
// a deterministic text generator and a one-call decode of an entry stream.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/lz_decoder_probe.h"
#include "unpack/unpack_io.h"

namespace ppmtest {

class MemoryIo final : public kav::UnpackIo {
 public:
  void SetInput(const std::vector<uint8_t>& packed) {
    in_ = packed;
    pos_ = 0;
  }
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    size_t n = std::min<size_t>(count, in_.size() - pos_);
    std::memcpy(buffer, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override { out.insert(out.end(), data, data + count); }
  std::vector<uint8_t> out;

 private:
  std::vector<uint8_t> in_;
  size_t pos_ = 0;
};

// Text with a word structure (a vocabulary with a skewed choice), so that the
// model behaves as on real text and fills its memory at a realistic pace.
inline std::vector<uint8_t> MakeText(size_t size, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 12345;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    int len = 2 + next() % 9;
    for (int k = 0; k < len; ++k) w.push_back(static_cast<char>('a' + next() % 26));
    words.push_back(w);
  }
  std::vector<uint8_t> text;
  text.reserve(size);
  int sentence = 0;
  while (text.size() < size) {
    uint32_t r = next();
    // Squaring a uniform value favours the first words, as real text does.
    uint64_t u = r % 3000;
    const std::string& w = words[u * u / 3000];
    text.insert(text.end(), w.begin(), w.end());
    if (++sentence % 12 == 0) {
      text.push_back('.');
      text.push_back('\n');
    } else {
      text.push_back(' ');
    }
  }
  text.resize(size);
  return text;
}

// Decodes the given entries with one decoder (entry i solid when solid[i]).
struct Decoded {
  std::vector<std::vector<uint8_t>> entries;
};

inline std::vector<uint8_t> DecodeOne(kav::LzDecoder& decoder, MemoryIo& io,
                                      const std::vector<uint8_t>& packed, size_t expected,
                                      bool solid, kav::DecodeResult* result = nullptr) {
  io.SetInput(packed);
  io.out.clear();
  kav::DecodeResult r = decoder.Decode(29, solid, static_cast<int64_t>(expected));
  if (result != nullptr) {
    *result = r;
  } else {
    EXPECT_EQ(r, kav::DecodeResult::Ok);
  }
  return io.out;
}

}  // namespace ppmtest
