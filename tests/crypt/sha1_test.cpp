/*
 * Tests a SHA-1 implementation through the Sha1Init, Sha1Update and Sha1Final sequence on each
 * crypto path the fixture offers. It checks that the digest does not depend on how the input is
 * split across updates or on padding near the length field. It also checks the keepInput flag:
 * when it is false, whole 64-byte blocks read straight from the caller's buffer are left
 * rewritten, while the digest stays the same. Finally it checks that Final zeroes the context.
 */
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto_paths.h"

namespace kav {
namespace {

// Sha1DigestBytes turns the five words into 20 bytes, and each byte becomes two lowercase hex
// digits, giving the 40-character form the expected strings use.
std::string Hex(const uint32_t digest[5]) {
  uint8_t bytes[20];
  Sha1DigestBytes(digest, bytes);
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    // b holds two digits plus the terminator, so a size of 3 fits each "%02x" exactly.
    snprintf(b, sizeof(b), "%02x", v);
    s += b;
  }
  return s;
}

// The text is copied into a mutable vector because, with keepInput false, Update may rewrite whole
// blocks in place. For example, 100 bytes with a chunk of 63 are fed as updates of 63 and 37.
std::string HashInChunks(const std::string& text, size_t chunk, bool keepInput) {
  std::vector<uint8_t> copy(text.begin(), text.end());
  Sha1 ctx;
  Sha1Init(ctx);
  // Empty text skips the loop, so only Final runs. A chunk of zero would never advance pos.
  for (size_t pos = 0; pos < copy.size(); pos += chunk) {
    Sha1Update(ctx, copy.data() + pos, std::min(chunk, copy.size() - pos), keepInput);
  }
  uint32_t digest[5];
  Sha1Final(ctx, digest, keepInput);
  return Hex(digest);
}

class Sha1Test : public OnCryptoPath {
 protected:
  void SetUp() override {
    OnCryptoPath::SetUp();
    // The test is skipped when Unavailable rejects the current path given the CPU's SHA
    // instruction support.
    if (Unavailable(CpuHasShaInstructions())) GTEST_SKIP() << "no SHA instructions";
  }
};
KAV_ON_BOTH_CRYPTO_PATHS(Sha1Test);

TEST_P(Sha1Test, StandardVectorsInAnyChunking) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    // Sizes 63, 64 and 65 leave a partial buffer short of, at, or just past a block. Sizes 1 and 3
    // force byte-wise buffering, and 1000000 passes most messages in one call.
    for (size_t chunk : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000000)}) {
      // Chunks of 1 and 3 on the million-byte message would take a million or about 333,334
      // updates, so only the larger sizes split it.
      if (c.message.size() > 1000 && chunk < 63) continue;
      // Both settings of keepInput must give the same digest for every split.
      for (bool keep : {true, false}) {
        EXPECT_EQ(HashInChunks(c.message, chunk, keep), c.digest)
            << "length " << c.message.size() << " chunk " << chunk << " keep " << keep;
      }
    }
  }
}

TEST_P(Sha1Test, PaddingAroundTheLengthField) {
  // Messages of 55, 56 and 64 bytes put the length in the same block, force a
  // second block, or need a block of padding alone.
  EXPECT_EQ(HashInChunks(std::string(55, 'x'), 55, true), "cef734ba81a024479e09eb5a75b6ddae62e6abf1");
  // 55 bytes plus the 0x80 marker plus the 8-byte length make 64, which is one block; 56 bytes
  // make 65, so a second block is needed.
  EXPECT_EQ(HashInChunks(std::string(56, 'x'), 56, true), "901305367c259952f4e7af8323f480d59f81335b");
  EXPECT_EQ(HashInChunks(std::string(64, 'x'), 64, true), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163");
}

// The in-place rule: of 200 bytes hashed in one update from an empty
// context, bytes 0..63 go through the context's buffer, bytes 64..191 are two
// whole blocks taken straight from the input and are left holding
// W[64]..W[79] little-endian, bytes 192..199 stay.
TEST_P(Sha1Test, WholeBlocksFromTheCallerAreRewrittenWithoutKeepInput) {
  const char expected[] =
      "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
      "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b"
      "\x2c\x2d\x2e\x2f\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3a\x3b\x3c\x3d\x3e\x3f\xbf\x4c"
      "\x1f\xec\xfd\x0e\x5d\xae\xb0\xa3\x51\x42\x4c\xdc\xa8\x38\xd6\xea\xfa\xc6\xbb\x87\x97\xab"
      "\xa1\x81\x95\xb5\x3a\x82\x1f\xa7\x98\x96\xa0\xae\xc3\xc5\xeb\xed\xa3\xa4\x8b\x8c\x70\x2f"
      "\x48\x17\xdb\xcd\x53\x45\xad\xbb\x25\x33\x44\x59\xd9\xc4\x3f\x83\xe3\x5f\x83\x70\x23\xd0"
      "\xc1\x32\x61\x92\xf4\xe7\x15\x06\xe9\x79\x0d\x9d\x58\x64\x74\x48\x35\x09\x19\x25\x2a\x0a"
      "\x1e\x3e\xd7\x6f\xf2\x4a\x91\x9f\xa9\xa7\xcc\xca\xe4\xe2\xac\xab\x84\x83\x79\x26\x41\x1e"
      "\xe8\xfe\x60\x76\x9e\x88\x16\x00\x90\x8d\x0d\x10\x93\x2f\x4f\xf3\xc0\xc1\xc2\xc3\xc4\xc5"
      "\xc6\xc7";
  uint8_t original[200];
  for (int i = 0; i < 200; i++) original[i] = uint8_t(i);

  // The digest must be identical whether or not the input blocks were rewritten.
  for (bool keep : {false, true}) {
    uint8_t data[200];
    memcpy(data, original, sizeof(data));
    Sha1 ctx;
    Sha1Init(ctx);
    Sha1Update(ctx, data, sizeof(data), keep);
    uint32_t digest[5];
    Sha1Final(ctx, digest, keep);
    EXPECT_EQ(Hex(digest), "54d11e99127d159799dbce10f51a75e697780478") << "keep " << keep;
    // With keep set, the buffer must still equal the input byte for byte; without it, it must
    // match the expected table.
    EXPECT_EQ(memcmp(data, keep ? static_cast<const void*>(original) : expected, sizeof(data)), 0) << "keep " << keep;
  }

  // A partial buffer of 1 byte: the block completing it comes from bytes
  // 0..62, so only the block at 63..126 is taken from the caller.
  uint8_t data[130];
  memcpy(data, original, sizeof(data));
  Sha1 ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, "z", 1);
  Sha1Update(ctx, data, sizeof(data), false);
  EXPECT_EQ(memcmp(data, original, 63), 0);
  EXPECT_NE(memcmp(data + 63, original + 63, 64), 0);
  // Bytes 127..129 are a 3-byte tail, shorter than a block, so they are only copied into the
  // context's buffer and stay unchanged in data.
  EXPECT_EQ(memcmp(data + 127, original + 127, 3), 0);
}

TEST_P(Sha1Test, FinalWipesTheContext) {
  Sha1 ctx;
  Sha1Init(ctx);
  Sha1Update(ctx, "secret", 6);
  uint32_t digest[5];
  Sha1Final(ctx, digest);
  // Comparing against a value-initialized Sha1 requires every byte, including the buffered
  // "secret" bytes, to be zero after Final.
  const Sha1 zero = {};
  EXPECT_EQ(memcmp(&ctx, &zero, sizeof(ctx)), 0);
}

}  // namespace
}  // namespace kav
