// Scans by block type and service name, the archive comment in its forms,
// and unpacking service data into memory or a file.
#include <gtest/gtest.h>

#include <memory>

#include "archive_builder.h"

using namespace kavtest;
using kav::ArchiveReader;
using kav::GrowArray;

namespace {

// Opens and validates an archive in one step on a shared reader, and reads its comment as a
// string.
class Service : public ReaderTest {
 protected:
  ArchiveReader& OpenValid(const Bytes& bytes) {
    file_ = std::make_unique<TempFile>(bytes);
    EXPECT_TRUE(reader.OpenExisting(file_->path()));
    EXPECT_TRUE(reader.ValidateArchive(false));
    return reader;
  }
  // Checks that LoadArchiveComment returns true exactly when it gives non-empty text.
  std::string Comment() {
    GrowArray<uint8_t> text;
    bool got = reader.LoadArchiveComment(text);
    std::string s(reinterpret_cast<const char*>(text.Data()), text.Size());
    EXPECT_EQ(got, !s.empty());
    return s;
  }
  ArchiveReader reader;
  std::unique_ptr<TempFile> file_;
};

// Attribute 0x01 on a CMT entry makes the reader read its data as UTF-16, as Utf16Comments shows.
Entry Utf16Comment(const Bytes& bytes) {
  Entry e = ServiceEntry("CMT", "");
  e.data = bytes;
  e.attributes = 0x01;
  return e;
}

TEST_F(Service, StoredCommentLeavesThePositionAlone) {
  OpenValid(Archive({ServiceEntry("CMT", ";script\r\nSilent=1").Build(), FileEntry("f", "x").Build()}));
  // Reading the comment returns the reader to where it was, so the walk still begins at the CMT
  // block.
  uint64_t before = reader.Position();
  EXPECT_EQ(Comment(), ";script\r\nSilent=1");
  EXPECT_EQ(reader.Position(), before);
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(reader.Block().type, 0x7A);
}

TEST_F(Service, Utf16Comments) {
  // Seven bytes: three characters, the odd byte is dropped.
  OpenValid(Archive({Utf16Comment({'A', 0, 'B', 0, 'C', 0, 'D'}).Build()}));
  EXPECT_EQ(Comment(), "ABC");
  // A zero character ends the text; non-ASCII goes to the ANSI code page.
  ArchiveReader& r = reader;
  // Release closes the reader, so OpenValid can open the next archive with the same object.
  r.Release();
  OpenValid(Archive({Utf16Comment({'H', 0, 0xE9, 0, 0, 0, 'X', 0}).Build()}));
  EXPECT_EQ(Comment(), "H" + kAnsiEAcute);
}

TEST_F(Service, EightBitCommentBecomesTheModulesText) {
  // 8-bit comments are ANSI text. Where the module's narrow text is UTF-8
  // (the NT family) they are converted, elsewhere taken as they are.
  OpenValid(Archive({ServiceEntry("CMT", "Title=caf\xE9").Build()}));
#ifdef _WIN32
  EXPECT_EQ(Comment(), "Title=caf" + kAnsiEAcute);
#else
  EXPECT_EQ(Comment(), "Title=caf\xE9");
#endif
}

TEST_F(Service, CommentsThatGiveNoText) {
  struct Case {
    const char* what;
    Bytes archive;
  };
  Entry empty = ServiceEntry("CMT", "");
  Entry late = ServiceEntry("CMT", "late");
  Bytes oldStyle = kMarker;
  // The main header body carries a type 0x75 block followed by text. LoadArchiveComment gives no
  // text for this form.
  Block main = MainBlock(0x0002);
  Block old;
  old.type = 0x75;
  old.body = Bytes(6, 0);
  Bytes embedded = old.Build();
  Append(embedded, std::string("old comment"));
  main.body.insert(main.body.end(), embedded.begin(), embedded.end());
  main.crcEnd = 13;  // only the fixed part is read and checked
  Append(oldStyle, main.Build());
  Append(oldStyle, FileEntry("f", "x").Build());
  Case cases[] = {
      {"packed size 0", Archive({empty.Build()})},
      {"after the first file block", Archive({FileEntry("f", "x").Build(), late.Build()})},
      {"old-style comment", oldStyle},
      {"no comment at all", Archive({FileEntry("f", "x").Build()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reuses the fixture's reader, so it is released before the next archive.
    reader.Release();
    OpenValid(c.archive);
    EXPECT_EQ(Comment(), "");
  }
  EXPECT_EQ(Code(), 0);
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Service, DamagedCommentData) {
  Entry badData = ServiceEntry("CMT", "text");
  // A content CRC that cannot match makes the comment empty and sets code 3, without any message.
  badData.contentCrc = 1234;
  OpenValid(Archive({badData.Build()}));
  EXPECT_EQ(Comment(), "");
  EXPECT_EQ(Code(), 3);
  EXPECT_TRUE(ui.errors.empty());  // comment failures are silent
}

TEST_F(Service, UnsupportedServiceDataIsRefused) {
  Entry method = ServiceEntry("CMT", "m");
  // Method '6' and needed version 37 are both refused. No text comes back, and the code stays 0,
  // so this does not count as damage.
  method.packingMethod = '6';
  Entry version = ServiceEntry("CMT", "v");
  version.neededVersion = 37;
  for (const Entry& e : {method, version}) {
    reader.Release();
    OpenValid(Archive({e.Build()}));
    EXPECT_EQ(Comment(), "");
  }
  EXPECT_EQ(Code(), 0);
}

TEST_F(Service, EncryptedServiceDataNeedsAPassword) {
  const std::string text = "encrypted comment text";
  Bytes salt = {5, 4, 3, 2, 1, 0, 1, 2};
  uint8_t key[16], iv[16];
  ASSERT_TRUE(kav::DeriveKeyFromPassword("pw", salt.data(), true, key, iv));
  Bytes data(text.begin(), text.end());
  while (data.size() % 16) data.push_back(0);
  AesEncryptor(key, iv).CbcEncrypt(data.data(), data.size());
  Entry e = ServiceEntry("CMT", "");
  // Flag 0x0004 with the salt flag 0x0400 makes the reader decrypt using the password and this
  // salt.
  e.flags = 0x0004 | 0x0400;
  e.salt = salt;
  e.neededVersion = 36;
  e.data = data;
  e.unpackedSizeLow = text.size();
  e.contentCrc = kav::Crc32(text.data(), text.size());
  OpenValid(Archive({e.Build()}));
  EXPECT_EQ(Comment(), "");  // no prompt for service data
  EXPECT_EQ(ui.passwordAsks, 0);
  // Once a password is set, the same comment decrypts and its CRC matches.
  ASSERT_TRUE(GivePassword(reader, "pw"));
  EXPECT_EQ(Comment(), text);
  EXPECT_EQ(Code(), 0);
}

TEST_F(Service, ServiceDataMustFitItsDeclaredSizeAndItsUse) {
  // Memory grows with the data and never past the limit of the block's use;
  // a size claim above it, or data short of the claim, is damage.
  struct Case {
    uint32_t limit;
    int64_t claim;  // -1: the data's own size
    bool ok;
  } cases[] = {{8, -1, true},
               {4, -1, true},
               {3, -1, false},
               {kav::kCommentLimit, kav::kCommentLimit + 1, false},
               {kav::kCommentLimit, 0xFFFFFFF0, false},
               {kav::kCommentLimit, 5, false}};
  // "text" is 4 bytes, so a limit of 4 passes and 3 fails. Claims above the limit, near 2^32, or
  // of 5, which is one past the data, all fail with code 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << " claim " << c.claim);
    Entry e = ServiceEntry("CMT", "text");
    e.unpackedSizeLow = c.claim;
    reader.Release();
    kav::g_errors.Reset();
    OpenValid(Archive({e.Build()}));
    // UnpackServiceData works on the block last loaded, so the CMT block is found first.
    ASSERT_NE(reader.ScanForServiceName("CMT"), 0u);
    GrowArray<uint8_t> data;
    EXPECT_EQ(reader.UnpackServiceData(&data, nullptr, c.limit), c.ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.Data()), data.Size()), c.ok ? "text" : "");
    EXPECT_EQ(Code(), c.ok ? 0 : 3);
    // The comment itself goes by the comment's limit.
    reader.MoveTo(0);
    ASSERT_TRUE(reader.ValidateArchive(false));
    kav::g_errors.Reset();
    // Only the data's own size, or a claim of exactly 4, gives the comment. The other claims are
    // damage under the comment limit as well.
    bool commentOk = c.claim < 0 || c.claim == 4;
    EXPECT_EQ(Comment(), commentOk ? "text" : "");
    EXPECT_EQ(Code(), commentOk ? 0 : 3);
  }
}

// With no memory buffer and a target file, the data goes to the file. The target is released
// before the file is read back.
TEST_F(Service, UnpackIntoAFile) {
  OpenValid(Archive({FileEntry("f", "x").Build(), ServiceEntry("STM", "stream bytes").Build()}));
  ASSERT_NE(reader.ScanForServiceName("STM"), 0u);
  TempFile out(Bytes{});
  kav::DiskFile target;
  ASSERT_TRUE(target.CreateFresh(out.path()));
  EXPECT_TRUE(reader.UnpackServiceData(nullptr, &target));
  target.Release();
  Bytes written = ReadWholeFile(out.path());
  EXPECT_EQ(std::string(written.begin(), written.end()), "stream bytes");
}

// ScanForServiceName passes file blocks but stops at the end block. ScanForBlockType finds the end
// block itself, and when looking for an absent type it stops with the end block loaded.
TEST_F(Service, ScansStopWhereTheyShould) {
  Bytes archive = Archive({FileEntry("a", "1").Build(), ServiceEntry("ACL", "acl").Build(),
                           FileEntry("b", "2").Build(), EndBlock().Build(),
                           ServiceEntry("STM", "after the end").Build()});
  OpenValid(archive);
  // first is where the first header begins, and later scans restart from it.
  uint64_t first = reader.Position();
  ASSERT_NE(reader.ScanForServiceName("ACL"), 0u);  // passes file blocks
  EXPECT_STREQ(reader.Block().service.name, "ACL");
  reader.SkipToBlockEnd();
  ASSERT_NE(reader.ScanForBlockType(0x74), 0u);
  EXPECT_STREQ(reader.Block().file.name, "b");
  reader.SkipToBlockEnd();
  EXPECT_EQ(reader.ScanForServiceName("STM"), 0u);  // the end block stops it

  reader.MoveTo(int64_t(first));
  EXPECT_NE(reader.ScanForBlockType(0x7B), 0u);
  reader.MoveTo(int64_t(first));
  EXPECT_EQ(reader.ScanForBlockType(0x76), 0u);
  EXPECT_EQ(reader.Block().type, 0x7B);
}

}  // namespace
