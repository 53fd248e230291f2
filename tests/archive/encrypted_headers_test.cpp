// Archives whose headers are encrypted: the password prompt, whole AES runs,
// wrong passwords, and the end block that is accepted with a zero tail.
#include <gtest/gtest.h>

#include "archive_builder.h"

using namespace kavtest;
using kav::ArchiveReader;

namespace {

const Bytes kSaltA = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kSaltB = {9, 9, 8, 8, 7, 7, 6, 6};

// Marker, a main header with cipher version 36 and flag 0x0080, then every
// block encrypted under its own salt (data left as it is).
Bytes EncryptedArchive(const std::vector<Entry>& entries, const std::string& password,
                       const Bytes* endBlock = nullptr) {
  Bytes a = kMarker;
  Append(a, MainBlock(0x0080, 36).Build());
  int i = 0;
  for (const Entry& e : entries) {
    Append(a, EncryptHeader(e.HeaderBlock().Build(), password, i++ % 2 ? kSaltB : kSaltA));
    Append(a, e.data);
  }
  if (endBlock) {
    Append(a, *endBlock);
  } else {
    Append(a, EncryptHeader(EndBlock().Build(), password, kSaltA));
  }
  return a;
}

class EncryptedHeaders : public ReaderTest {};

TEST_F(EncryptedHeaders, TestEncryptorMatchesTheModulesDecryptor) {
  uint8_t key[16], iv[16];
  ASSERT_TRUE(kav::DeriveKeyFromPassword("pw", kSaltA.data(), true, key, iv));
  Bytes plain(48);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 7);
  Bytes data = plain;
  AesEncryptor(key, iv).CbcEncrypt(data.data(), data.size());
  kav::AesDecryptor aes;
  aes.SetKey(key, iv);
  aes.CbcDecryptInPlace(data.data(), data.size());
  EXPECT_EQ(data, plain);
}

TEST_F(EncryptedHeaders, PasswordFromThePromptOpensEveryHeader) {
  Entry file = FileEntry("inside/secret.txt", "0123456789");
  Entry service = ServiceEntry("CMT", "note");
  TempFile f(EncryptedArchive({service, file}, "secret"));
  ui.password = "secret";
  ArchiveReader r;
  ASSERT_TRUE(r.OpenExisting(f.path()));
  ASSERT_TRUE(r.ValidateArchive(false));
  EXPECT_TRUE(r.Block().encryptedHeaders);
  EXPECT_TRUE(r.Block().hasComment);  // the leading scan already reads through the key
  EXPECT_EQ(ui.passwordAsks, 1);
  EXPECT_EQ(ui.lastKind, kav::PasswordKind::EncryptedHeaders);
  EXPECT_EQ(ui.askedFor, f.path());
  EXPECT_STREQ(kav::Password().View(), "secret");

  ASSERT_NE(r.LoadNextHeader(), 0u);
  EXPECT_EQ(r.Block().type, 0x7A);
  r.SkipToBlockEnd();
  uint64_t start = r.Position();
  size_t size = r.LoadNextHeader();
  ASSERT_EQ(size, 32u + 17);
  EXPECT_STREQ(r.Block().file.name, "inside\\secret.txt");
  // Salt, the header padded to whole AES blocks, then the data.
  EXPECT_EQ(r.Block().end, start + 8 + 64 + 10);
  EXPECT_EQ(r.Position(), r.Block().end - 10);
  char data[10];
  ASSERT_EQ(r.File().ReadInto(data, 10), 10);
  EXPECT_EQ(std::string(data, 10), "0123456789");
  r.SkipToBlockEnd();
  ASSERT_NE(r.LoadNextHeader(), 0u);
  EXPECT_EQ(r.Block().type, 0x7B);
  r.SkipToBlockEnd();
  EXPECT_EQ(r.LoadNextHeader(), 0u);
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(Code(), 0);
  EXPECT_EQ(ui.passwordAsks, 1);
}

TEST_F(EncryptedHeaders, WrongPasswordStopsAtTheFirstEncryptedHeader) {
  TempFile f(EncryptedArchive({FileEntry("a", "x"), FileEntry("b", "y")}, "right"));
  ArchiveReader r;
  ASSERT_TRUE(GivePassword(r, "wrong"));
  ASSERT_TRUE(r.OpenExisting(f.path()));
  r.ValidateArchive(false);
  EXPECT_EQ(ui.passwordAsks, 0);  // a password was already there
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], std::string("CRC failed in the encrypted file ") + f.path() +
                              " (wrong password ?)");
  EXPECT_EQ(Code(), 3);
  EXPECT_TRUE(r.Block().headerDamaged);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.LoadNextHeader(), 0u);
}

// A typed password that does not open the headers is asked for again, three
// times in all; only then is the archive given up.
TEST_F(EncryptedHeaders, WrongTypedPasswordIsAskedAgain) {
  TempFile f(EncryptedArchive({FileEntry("a", "x"), FileEntry("b", "y")}, "right"));
  {
    ui.answers = {"wrong", "still wrong", "right"};
    ArchiveReader r;
    ASSERT_TRUE(r.OpenExisting(f.path()));
    ASSERT_TRUE(r.ValidateArchive(false));
    EXPECT_EQ(ui.passwordAsks, 3);
    EXPECT_TRUE(ui.errors.empty()) << ui.errors.front();
    EXPECT_STREQ(kav::Password().View(), "right");
    ASSERT_NE(r.LoadNextHeader(), 0u);
    EXPECT_EQ(r.Block().type, 0x74);
    EXPECT_STREQ(r.Block().file.name, "a");
    EXPECT_EQ(Code(), 0);
  }
  ui.passwordAsks = 0;
  ui.password = "wrong";
  kav::Password().Clear();  // the run forgets the right one
  ArchiveReader r;
  ASSERT_TRUE(r.OpenExisting(f.path()));
  r.ValidateArchive(false);
  EXPECT_EQ(ui.passwordAsks, 3);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], std::string("CRC failed in the encrypted file ") + f.path() +
                              " (wrong password ?)");
  EXPECT_EQ(Code(), 3);
  EXPECT_FALSE(r.IsOpen());
}

TEST_F(EncryptedHeaders, NoPasswordEndsTheRunWithUserBreak) {
  TempFile f(EncryptedArchive({FileEntry("a", "x")}, "right"));
  EXPECT_EXIT(
      {
        ArchiveReader r;
        if (r.OpenExisting(f.path())) r.ValidateArchive(false);
      },
      ::testing::ExitedWithCode(255), "");
}

// An end block whose stored bytes end in seven zeros and that decrypts to an
// end block with flag 0x0004 is accepted even though its CRC cannot match.
TEST_F(EncryptedHeaders, EndBlockWithZeroTailIsAccepted) {
  uint8_t key[16], iv[16];
  ASSERT_TRUE(kav::DeriveKeyFromPassword("pw", kSaltB.data(), true, key, iv));
  Bytes cipher(16, 0);
  bool found = false;
  for (uint32_t seed = 0; seed < 1000000 && !found; ++seed) {
    for (int i = 0; i < 4; ++i) cipher[i] = uint8_t(seed >> (8 * i));
    Bytes plain = cipher;
    kav::AesDecryptor aes;
    aes.SetKey(key, iv);
    aes.CbcDecryptInPlace(plain.data(), 16);
    uint16_t size = uint16_t(plain[5] | plain[6] << 8);
    found = plain[2] == 0x7B && (plain[3] & 0x04) && size >= 7;
  }
  ASSERT_TRUE(found);
  Bytes end = kSaltB;
  Append(end, cipher);

  TempFile f(EncryptedArchive({FileEntry("a", "x")}, "pw", &end));
  ArchiveReader r;
  ASSERT_TRUE(GivePassword(r, "pw"));
  ASSERT_TRUE(r.OpenExisting(f.path()));
  ASSERT_TRUE(r.ValidateArchive(false));
  ASSERT_NE(r.LoadNextHeader(), 0u);
  r.SkipToBlockEnd();
  ASSERT_NE(r.LoadNextHeader(), 0u);
  EXPECT_EQ(r.Block().type, 0x7B);
  EXPECT_TRUE(ui.errors.empty());

  // The same block with a non-zero tail is a wrong password.
  end.back() = 1;
  TempFile g(EncryptedArchive({FileEntry("a", "x")}, "pw", &end));
  ArchiveReader s;
  ASSERT_TRUE(GivePassword(s, "pw"));
  ASSERT_TRUE(s.OpenExisting(g.path()));
  ASSERT_TRUE(s.ValidateArchive(false));
  ASSERT_NE(s.LoadNextHeader(), 0u);
  s.SkipToBlockEnd();
  EXPECT_EQ(s.LoadNextHeader(), 0u);
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(Code(), 3);
}

TEST_F(EncryptedHeaders, TruncatedEncryptedArchivesNeverReadPastTheirBytes) {
  Bytes full = EncryptedArchive({ServiceEntry("CMT", "c"), FileEntry("a", "xyz")}, "pw");
  for (size_t cut = 21; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    TempFile f(Bytes(full.begin(), full.begin() + cut));
    ArchiveReader r;
    ASSERT_TRUE(GivePassword(r, "pw"));
    ASSERT_TRUE(r.OpenExisting(f.path()));
    kav::g_errors.Reset();
    r.ValidateArchive(false);
    int headers = 0;
    while (r.LoadNextHeader() != 0) {
      ASSERT_LT(++headers, 4);
      r.SkipToBlockEnd();
    }
  }
}

}  // namespace
