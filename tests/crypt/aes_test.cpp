/*
 * Checks CBC-mode AES decryption against known vectors on both the portable and the instruction
 * path, along with the whole-block rule of CbcDecryptInPlace and the chain it carries from one
 * call to the next. It also checks the S-box table and that the two paths agree on random data.
 * The OnCryptoPath fixture picks the path before each parameterized test and restores the default
 * afterwards; the two plain tests set the path themselves.
 */
#include "crypt/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto_paths.h"

namespace kav {
namespace {

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped because the loop
// needs i + 1 to lie inside the string.
std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class AesTest : public OnCryptoPath {
 protected:
  // The base SetUp must run first so the path is chosen; only the instruction-path run can then be
  // skipped, and the portable run always goes on.
  void SetUp() override {
    OnCryptoPath::SetUp();
    if (Unavailable(CpuHasAesInstructions())) GTEST_SKIP() << "no AES instructions";
  }
};
KAV_ON_BOTH_CRYPTO_PATHS(AesTest);

// FIPS 197 appendix C.1: with a zero IV, one CBC block is the inverse cipher.
TEST_P(AesTest, InverseCipherVector) {
  const auto key = FromHex("000102030405060708090a0b0c0d0e0f");
  auto data = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  const uint8_t iv[16] = {};
  AesDecryptor aes;
  aes.SetKey(key.data(), iv);
  EXPECT_EQ(aes.mode, AesDecryptor::kDecrypt);
  EXPECT_EQ(aes.CbcDecryptInPlace(data.data(), data.size()), 16u);
  EXPECT_EQ(data, FromHex("00112233445566778899aabbccddeeff"));
}

const char kCbcKey[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kCbcIv[] = "000102030405060708090a0b0c0d0e0f";
const char kCbcCipher[] =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// NIST SP 800-38A F.2.2, in one call and in runs that carry the chain.
TEST_P(AesTest, CbcVectorInAnySplit) {
  const auto key = FromHex(kCbcKey), iv = FromHex(kCbcIv), plain = FromHex(kCbcPlain);
  // A split at 64 puts everything in the first call and zero bytes in the second; 16, 32 and 48
  // try every inner block boundary, and each must match a single pass, which needs the chain
  // carried between the calls.
  for (size_t first : {size_t(64), size_t(16), size_t(32), size_t(48)}) {
    auto data = FromHex(kCbcCipher);
    AesDecryptor aes;
    aes.SetKey(key.data(), iv.data());
    EXPECT_EQ(aes.CbcDecryptInPlace(data.data(), first), first);
    EXPECT_EQ(aes.CbcDecryptInPlace(data.data() + first, 64 - first), 64 - first);
    EXPECT_EQ(data, plain) << "first run " << first;
    // After all 64 bytes the chain holds the last ciphertext block, bytes 48 to 63 of the input.
    EXPECT_EQ(memcmp(aes.chain, FromHex(kCbcCipher).data() + 48, 16), 0);
  }
}

TEST_P(AesTest, OnlyWholeBlocksAreDecrypted) {
  const auto key = FromHex(kCbcKey), iv = FromHex(kCbcIv), cipher = FromHex(kCbcCipher);
  auto data = cipher;
  AesDecryptor aes;
  aes.SetKey(key.data(), iv.data());
  // Lengths are rounded down to whole 16-byte blocks: 0 and 15 give 0 and leave the data as it
  // was, and 20 gives 16 and changes only the first block.
  EXPECT_EQ(aes.CbcDecryptInPlace(data.data(), 0), 0u);
  EXPECT_EQ(aes.CbcDecryptInPlace(data.data(), 15), 0u);
  EXPECT_EQ(data, cipher);
  EXPECT_EQ(aes.CbcDecryptInPlace(data.data(), 20), 16u);
  EXPECT_EQ(memcmp(data.data(), FromHex(kCbcPlain).data(), 16), 0);
  EXPECT_EQ(memcmp(data.data() + 16, cipher.data() + 16, 48), 0);
  // The chain is the last block processed, so the rest continues correctly.
  EXPECT_EQ(aes.CbcDecryptInPlace(data.data() + 16, 48), 48u);
  EXPECT_EQ(data, FromHex(kCbcPlain));
}

TEST(AesTables, BuiltFromTheField) {
  const uint8_t* s = AesSbox();
  EXPECT_EQ(s[0x00], 0x63);
  EXPECT_EQ(s[0x01], 0x7c);
  EXPECT_EQ(s[0x53], 0xed);
  EXPECT_EQ(s[0xff], 0x16);
  bool seen[256] = {};
  // Every byte value must come out somewhere, so the table is a permutation of 0 to 255.
  for (int i = 0; i < 256; i++) seen[s[i]] = true;
  for (bool b : seen) EXPECT_TRUE(b);
}

// Long runs go through the eight-block loop of the instruction path; both
// paths must agree on every length and split.
TEST(AesPaths, InstructionsAgreeWithPortableCode) {
  if (!CpuHasAesInstructions()) GTEST_SKIP() << "no AES instructions";
  std::mt19937 rng(7);
  for (int trial = 0; trial < 20; trial++) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    // The ciphertext is 1 to 300 blocks long; the split is a whole number of blocks from 0 to the
    // full length, so either call may be empty (10 blocks give a split of 0 to 10 blocks).
    std::vector<uint8_t> cipher(16 * (1 + rng() % 300));
    for (auto& b : cipher) b = uint8_t(rng());
    const size_t split = 16 * (rng() % (cipher.size() / 16 + 1));

    std::vector<uint8_t> out[2];
    for (int path = 0; path < 2; path++) {
      ForcePortableCrypto(path == 0);
      out[path] = cipher;
      AesDecryptor aes;
      aes.SetKey(key, iv);
      aes.CbcDecryptInPlace(out[path].data(), split);
      aes.CbcDecryptInPlace(out[path].data() + split, cipher.size() - split);
    }
    // The default is restored before the assertion, so a failing ASSERT cannot leave the portable
    // path forced for later tests.
    ForcePortableCrypto(false);
    ASSERT_EQ(out[0], out[1]) << "trial " << trial;
  }
}

}  // namespace
}  // namespace kav
