/*
 * Checks the pack-side AES-128 CBC encryptor in two ways. It compares output with a fixed known
 * vector on both the portable and the instruction-based path, and round-trips random data through
 * the extraction module's decryptor. PathGuard forces one path for its scope and puts back the
 * default when it is destroyed.
 */
#include "aes_encrypt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypt/aes.h"
#include "crypt/cpu_features.h"

namespace kavpack {
namespace {

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Two hex digits make each byte; an odd trailing digit is dropped, and std::stoi throws on a
  // non-hex pair.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

struct PathGuard {
  explicit PathGuard(bool portable) { kav::ForcePortableCrypto(portable); }
  ~PathGuard() { kav::ForcePortableCrypto(false); }
};

// NIST SP 800-38A F.2.1 CBC-AES128 encryption, on both code paths and in two
// runs that carry the chain.
TEST(AesEncrypt, CbcVectorOnBothPaths) {
  const auto key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const auto cipher = FromHex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
  for (bool portable : {true, false}) {
    PathGuard guard(portable);
    auto data = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    AesEncryptor aes(key.data(), iv.data());
    // Given 20 bytes, only the whole 16-byte block is encrypted and 16 is returned. The second
    // call continues the chain at byte 16 with 48 bytes, so the two calls cover the four blocks of
    // the vector.
    EXPECT_EQ(aes.CbcEncryptInPlace(data.data(), 20), 16u);
    EXPECT_EQ(aes.CbcEncryptInPlace(data.data() + 16, 48), 48u);
    EXPECT_EQ(data, cipher) << (portable ? "portable" : "instructions");
  }
}

TEST(AesEncrypt, ModuleDecryptsWhatWeEncrypt) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 10; trial++) {
    uint8_t key[16], iv[16];
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : iv) b = uint8_t(rng());
    // Lengths are whole blocks, from 16 up to 3200 bytes.
    std::vector<uint8_t> plain(16 * (1 + rng() % 200));
    for (auto& b : plain) b = uint8_t(rng());
    auto data = plain;
    {
      // Even trials take the portable path and odd ones the instruction path. The guard ends
      // before decryption, so decryption runs on the default path.
      PathGuard guard(trial % 2 == 0);
      AesCbcEncrypt(key, iv, data.data(), data.size());
    }
    // Checks that encryption changed the buffer, so the round trip below is not passing on
    // untouched data.
    ASSERT_NE(data, plain);
    kav::AesDecryptor dec;
    dec.SetKey(key, iv);
    dec.CbcDecryptInPlace(data.data(), data.size());
    ASSERT_EQ(data, plain) << "trial " << trial;
  }
}

}  // namespace
}  // namespace kavpack
