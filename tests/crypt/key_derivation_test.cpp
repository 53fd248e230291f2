/*
 * Checks DeriveKeyFromPassword and its wide form against fixed key and IV pairs for both schemes.
 * The inputs are short ones, ones long enough for the older scheme to differ, and ones past the
 * 127-character limit. SetupDecryptor is then checked for the calls it refuses and for its cache
 * of derived pairs, seen through KeyDerivationCount. The cache matches on password, salt and
 * scheme, and a fifth distinct entry pushes the first one out.
 */
#include "crypt/key_derivation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto_paths.h"

namespace kav {
namespace {

// The 8-byte salt shared by the tests; nullptr passed in its place gives an unsalted derivation.
const uint8_t kSalt[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

struct KeyIv {
  uint8_t key[16];
  uint8_t iv[16];
};

// A refused derivation is recorded as a test failure, but r is still returned.
KeyIv Derive(const std::string& password, const uint8_t* salt, bool newScheme) {
  KeyIv r;
  EXPECT_TRUE(DeriveKeyFromPassword(password.c_str(), salt, newScheme, r.key, r.iv));
  return r;
}

// memcmp compares 16 bytes, so an embedded zero byte in an expected literal does not cut the
// comparison short.
void ExpectKeyIv(const KeyIv& got, const char* key, const char* iv, const std::string& what) {
  EXPECT_EQ(memcmp(got.key, key, 16), 0) << what << ": key";
  EXPECT_EQ(memcmp(got.iv, iv, 16), 0) << what << ": iv";
}

class KeyDerivationTest : public OnCryptoPath {
 protected:
  void SetUp() override {
    OnCryptoPath::SetUp();
    // Only the instruction-path run can be skipped here; the portable run always derives.
    if (Unavailable(CpuHasShaInstructions())) GTEST_SKIP() << "no SHA instructions";
  }
};
KAV_ON_BOTH_CRYPTO_PATHS(KeyDerivationTest);

// Inputs of at most 64 bytes are never taken a whole block at a time, so both
// schemes give a plain iterated SHA-1 (the 64-byte case is 28 characters and a
// salt). Values from an independent model of the derivation.
TEST_P(KeyDerivationTest, ShortInputsGivePlainIteratedHash) {
  struct Case {
    std::string password;
    bool salted;
    const char* key;
    const char* iv;
  };
  const Case cases[] = {
      {"password", true, "\x6d\xc5\xde\x01\xe3\xb2\xdb\xe3\xbe\x10\xbe\x0a\x04\xa6\x14\x51",
       "\x28\x57\x8a\x43\x2b\x36\x7b\x73\xdc\xcf\xd4\x39\x91\x1f\x95\x84"},
      {"password", false, "\x9b\xde\x0a\x0b\x80\x00\xe7\x32\xfe\x25\xf1\xba\x7e\x77\x01\x2c",
       "\x35\x3b\x44\x7f\x82\xc5\x86\x79\x2f\xc5\x94\xe6\x4c\x4e\x67\xf9"},
      {"abc", true, "\x46\x4d\x7c\x15\x84\xa7\x96\x9f\x05\x61\x64\xa4\xa6\xf7\x05\x8b",
       "\x83\xc0\x64\xfa\x10\xb9\xbc\x77\xff\xd6\x04\x9e\x80\x4d\x78\x45"},
      {std::string(28, 'a'), true, "\xed\x27\xcf\x55\xf1\xc4\xc7\x08\xdd\x3c\x2e\x75\xed\x07\x1e\x4a",
       "\x17\xb4\xf3\x05\x3d\xdb\xd7\xa8\xa2\xe6\x46\x83\xa7\x5b\xb9\xcc"},
  };
  for (const Case& c : cases) {
    // Each case is tried under both schemes against one expected pair, since a short input must
    // not tell the schemes apart.
    for (bool newScheme : {true, false}) {
      ExpectKeyIv(Derive(c.password, c.salted ? kSalt : nullptr, newScheme), c.key, c.iv,
                  c.password + (newScheme ? " new" : " old"));
    }
  }
}

// With the older scheme, 66 bytes or more of input are rewritten by the hash
// from the first round that takes a whole block from them; the newer scheme
// still gives the plain iterated hash.
TEST_P(KeyDerivationTest, OlderSchemeHashesItsRewrittenInput) {
  // Each character counts two bytes, so 29 characters with the 8-byte salt and 33 without both
  // make 66 bytes, just past the 64 of the short cases; 100 characters with the salt make 208.
  const std::string salted29(29, 'c'), unsalted33(33, 'd'), salted100(100, 'e');
  ExpectKeyIv(Derive(salted29, kSalt, false),
              "\x87\x97\x23\x91\xba\x81\x3c\xa5\xb1\x5e\x3b\x8d\x57\x96\xa6\xa1",
              "\xf0\xd0\x1a\xab\x63\x92\xf3\x8d\x24\x23\xc2\x4b\x25\x90\xf4\x06", "29 old");
  ExpectKeyIv(Derive(unsalted33, nullptr, false),
              "\xdc\xbe\x70\xbb\xcc\x90\xdf\x71\x9b\xb1\xb8\xc5\x03\xb6\xf2\x87",
              "\x49\x50\x99\x0a\x53\x77\x62\x0d\x37\x17\x37\xa0\x78\xd2\x77\xe1", "33 old");
  // 208 bytes: two or three whole blocks are rewritten in every round.
  ExpectKeyIv(Derive(salted100, kSalt, false),
              "\x95\x9d\xd8\x7c\xf9\x87\x3b\x66\x97\xf9\x3f\x05\x91\xec\x6b\xac",
              "\xd9\xd7\x06\x95\xf3\x3c\xdb\xb0\xef\xc4\x6b\x9d\x48\x75\xda\x13", "100 old");
  // With the same 66-byte input in both schemes the keys must differ, which shows the rewrite
  // takes effect.
  const KeyIv newer = Derive(salted29, kSalt, true);
  const KeyIv older = Derive(salted29, kSalt, false);
  EXPECT_NE(memcmp(newer.key, older.key, 16), 0);
  // IV byte 0 comes from round 0, before the first rewrite (round 38).
  EXPECT_EQ(newer.iv[0], older.iv[0]);
}

TEST_P(KeyDerivationTest, OnlyTheFirst127CharactersTakePart) {
  const std::string p127(127, 'b');
  const char* key = "\xaa\x1f\x8b\x15\x94\x35\xcc\x45\x30\x09\xf7\x47\xef\x31\xd8\x16";
  const char* iv = "\x8a\xa9\x50\x13\xbf\x40\xe7\x0e\xf2\x06\x32\x3d\x28\xfe\xb4\x65";
  ExpectKeyIv(Derive(p127, kSalt, true), key, iv, "127");
  // Characters past the 127th are ignored, so 130 characters give the 127-character pair, and the
  // 130-unit wide input must give the same pair.
  ExpectKeyIv(Derive(p127 + "xyz", kSalt, true), key, iv, "130");
  std::u16string wide(130, u'b');
  KeyIv fromWide;
  DeriveKeyFromWide(wide.data(), wide.size(), kSalt, true, fromWide.key, fromWide.iv);
  ExpectKeyIv(fromWide, key, iv, "wide 130");
}

TEST(KeyDerivation, EmptyPasswordDerivesNothing) {
  KeyIv r;
  // The 0xAB fill would show in key[0] if a refused call wrote anything.
  memset(&r, 0xAB, sizeof(r));
  EXPECT_FALSE(DeriveKeyFromPassword("", kSalt, true, r.key, r.iv));
  EXPECT_EQ(r.key[0], 0xAB);
}

// SetupDecryptor must leave the decryptor as SetKey with the derived pair
// would.
void ExpectSetUpWith(const AesDecryptor& aes, const KeyIv& expected) {
  // The reference is what SetKey alone makes from the pair, so the round keys, the chain and the
  // mode are all compared against it.
  AesDecryptor reference;
  reference.SetKey(expected.key, expected.iv);
  EXPECT_EQ(aes.mode, AesDecryptor::kDecrypt);
  EXPECT_EQ(memcmp(aes.chain, reference.chain, 16), 0);
  EXPECT_EQ(memcmp(aes.roundKeys, reference.roundKeys, sizeof(aes.roundKeys)), 0);
}

TEST(SetupDecryptor, EmptyPasswordOrOlderThan29LeavesTheDecryptorAlone) {
  AesDecryptor aes;
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {9, 8, 7};
  aes.SetKey(key, iv);
  // KeyDerivationCount keeps counting across the run, so tests compare differences from a starting
  // value.
  const uint32_t before = KeyDerivationCount();
  // An empty password, a null password and the call with flags false and true must derive nothing
  // and leave the earlier key and IV in place.
  EXPECT_FALSE(SetupDecryptor(aes, "", kSalt, true, false));
  EXPECT_FALSE(SetupDecryptor(aes, nullptr, kSalt, true, false));
  EXPECT_FALSE(SetupDecryptor(aes, "old-entry", kSalt, false, true));
  EXPECT_EQ(KeyDerivationCount(), before);
  KeyIv original;
  memcpy(original.key, key, 16);
  memcpy(original.iv, iv, 16);
  ExpectSetUpWith(aes, original);
}

TEST(SetupDecryptor, SecondSetUpComesFromTheCache) {
  AesDecryptor aes;
  const uint32_t before = KeyDerivationCount();
  ASSERT_TRUE(SetupDecryptor(aes, "password", kSalt, true, false));
  ExpectSetUpWith(aes, Derive("password", kSalt, true));
  uint8_t scratch[32] = {};
  // Decrypting moves the chain, so the second set-up must also put the IV back, not just skip the
  // derivation.
  aes.CbcDecryptInPlace(scratch, sizeof(scratch));  // moves the chain on
  ASSERT_TRUE(SetupDecryptor(aes, "password", kSalt, true, false));
  EXPECT_EQ(KeyDerivationCount(), before + 1);
  ExpectSetUpWith(aes, Derive("password", kSalt, true));
}

TEST(SetupDecryptor, EntriesMatchOnPasswordSaltAndScheme) {
  AesDecryptor aes;
  uint8_t otherSalt[8];
  memcpy(otherSalt, kSalt, 8);
  otherSalt[7] ^= 1;
  const uint32_t before = KeyDerivationCount();
  // Each call differs from the first in one part of the match, so all four derive.
  SetupDecryptor(aes, "match-me", kSalt, true, false);
  SetupDecryptor(aes, "match-me", kSalt, false, false);   // other scheme
  SetupDecryptor(aes, "match-me", nullptr, true, false);  // no salt
  SetupDecryptor(aes, "match-mf", kSalt, true, false);    // other password
  EXPECT_EQ(KeyDerivationCount(), before + 4);
  ExpectSetUpWith(aes, Derive("match-mf", kSalt, true));
  // Asked again, these come from the cache with their own pairs, and the count stays at four.
  SetupDecryptor(aes, "match-me", nullptr, true, false);
  ExpectSetUpWith(aes, Derive("match-me", nullptr, true));
  SetupDecryptor(aes, "match-me", kSalt, false, false);
  ExpectSetUpWith(aes, Derive("match-me", kSalt, false));
  EXPECT_EQ(KeyDerivationCount(), before + 4);
  SetupDecryptor(aes, "match-me", otherSalt, true, false);
  EXPECT_EQ(KeyDerivationCount(), before + 5);
  // A password that only starts like a cached one is another password.
  SetupDecryptor(aes, "match-m", kSalt, true, false);
  EXPECT_EQ(KeyDerivationCount(), before + 6);
}

TEST(SetupDecryptor, FiveSaltsPushTheFirstOut) {
  AesDecryptor aes;
  uint8_t salts[5][8];
  // The salts differ only in their first byte, so all five are distinct entries.
  for (int s = 0; s < 5; s++) {
    memcpy(salts[s], kSalt, 8);
    salts[s][0] = uint8_t(0xF0 + s);
  }
  const uint32_t before = KeyDerivationCount();
  for (auto& salt : salts) SetupDecryptor(aes, "five", salt, true, false);
  EXPECT_EQ(KeyDerivationCount(), before + 5);
  SetupDecryptor(aes, "five", salts[4], true, false);  // still cached
  SetupDecryptor(aes, "five", salts[1], true, false);  // still cached
  EXPECT_EQ(KeyDerivationCount(), before + 5);
  // The first salt was pushed out by the fifth, so it is derived again.
  SetupDecryptor(aes, "five", salts[0], true, false);  // replaced: derived again
  EXPECT_EQ(KeyDerivationCount(), before + 6);
  ExpectSetUpWith(aes, Derive("five", salts[0], true));
}

TEST(SetupDecryptor, LongPasswordsShareTheirFirst127Characters) {
  AesDecryptor aes;
  const std::string base(127, 'q');
  const uint32_t before = KeyDerivationCount();
  // Both passwords are cut to the same 127 characters, so the second is served from the cache and
  // both give the base password's pair.
  SetupDecryptor(aes, (base + "1").c_str(), kSalt, true, false);
  SetupDecryptor(aes, (base + "2").c_str(), kSalt, true, false);
  EXPECT_EQ(KeyDerivationCount(), before + 1);
  ExpectSetUpWith(aes, Derive(base, kSalt, true));
}

}  // namespace
}  // namespace kav
