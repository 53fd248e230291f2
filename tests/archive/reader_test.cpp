// ArchiveReader: finding the archive, the main header, the header walk and
// its failures, on hand-built archives.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "archive_builder.h"

using namespace kavtest;
using kav::ArchiveReader;

namespace {

// Keeps one reader and the temporary file it reads alive for the whole test, so Walk and path()
// work on whatever Open last loaded.
class Reader : public ReaderTest {
 protected:
  // Opens bytes (kept alive in file_) with a plain OpenExisting.
  bool Open(const Bytes& bytes) {
    file_ = std::make_unique<TempFile>(bytes);
    return reader.OpenExisting(file_->path());
  }
  // Walks every header, collecting the block types seen.
  std::vector<int> Walk() {
    std::vector<int> types;
    // The cap of 100 keeps a walk that never ends from hanging the test. Each type is recorded
    // before SkipToBlockEnd moves past the block's data.
    while (types.size() < 100 && reader.LoadNextHeader() != 0) {
      types.push_back(reader.Block().type);
      reader.SkipToBlockEnd();
    }
    return types;
  }
  const char* path() const { return file_->path(); }

  ArchiveReader reader;
  std::unique_ptr<TempFile> file_;
};

// The marker is placed after runs of filler bytes. It is found with up to 524272 bytes before it
// and not with 524273, so the boundary is pinned to one byte.
TEST_F(Reader, MarkerSearchRange) {
  struct Case {
    size_t offset;
    bool found;
  } cases[] = {{0, true}, {1, true}, {1000, true}, {524272, true}, {524273, false}};
  Bytes tail = Archive({FileEntry("a", "x").Build()});
  // Archive output starts with the 7-byte marker. Erasing it leaves the main header and file
  // block, so each case can put the marker at its own offset.
  tail.erase(tail.begin(), tail.begin() + 7);
  for (const Case& c : cases) {
    Bytes bytes(c.offset, 'M');
    Append(bytes, kMarker);
    Append(bytes, tail);
    ArchiveReader r;
    TempFile f(bytes);
    ASSERT_TRUE(r.OpenExisting(f.path()));
    EXPECT_EQ(r.ValidateArchive(false), c.found) << c.offset;
    if (c.found) {
      EXPECT_EQ(r.Block().markerOffset, c.offset);
      // Position lands after the 7-byte marker and the 13-byte main header. For offset 1000 that
      // is 1020.
      EXPECT_EQ(r.Position(), c.offset + 7 + 13);
    }
  }
}

// With two complete archives after 50 zero bytes, the reader takes the marker at 50 and the first
// archive's file.
TEST_F(Reader, FirstOfTwoMarkersWinsAndShortFilesFail) {
  Bytes bytes(50, 0);
  Append(bytes, Archive({FileEntry("first", "1").Build()}));
  Append(bytes, Archive({FileEntry("second", "2").Build()}));
  ASSERT_TRUE(Open(bytes));
  ASSERT_TRUE(reader.ValidateArchive(false));
  EXPECT_EQ(reader.Block().markerOffset, 50u);
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_STREQ(reader.Block().file.name, "first");

  // n is clipped to 7, so 7 and 19 both give the bare marker. With no main header, validation
  // fails even with true, the argument under which a bad header CRC is let through below.
  for (size_t n : {0, 3, 6, 7, 19}) {
    ArchiveReader r;
    TempFile f(Bytes(kMarker.begin(), kMarker.begin() + std::min<size_t>(n, 7)));
    ASSERT_TRUE(r.OpenExisting(f.path()));
    EXPECT_FALSE(r.ValidateArchive(true)) << n;
  }
}

// The main header's CRC is wrong, so validation with false fails. With true it succeeds, still
// reads the flags and still leaves one message.
TEST_F(Reader, BadMainHeaderCrc) {
  Bytes bytes = kMarker;
  Block main = MainBlock(0x0008);
  main.corruptCrc = true;
  Append(bytes, main.Build());
  Append(bytes, FileEntry("a", "x").Build());

  ASSERT_TRUE(Open(bytes));
  EXPECT_FALSE(reader.ValidateArchive(false));
  EXPECT_EQ(OnlyError(), "The archive header is corrupt");

  ui.errors.clear();
  // Moving back to 0 lets ValidateArchive search for the marker again on the file that is already
  // open.
  reader.MoveTo(0);
  EXPECT_TRUE(reader.ValidateArchive(true));  // extraction goes on
  EXPECT_TRUE(reader.Block().isSolid);
  EXPECT_EQ(ui.errors.size(), 1u);

  ui.errors.clear();
  ArchiveReader other;
  // OpenArchiveFile fails on the same bytes, adds a second, general message and leaves the reader
  // closed.
  EXPECT_FALSE(other.OpenArchiveFile(path(), nullptr));
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.errors[1], "The archive is either in unknown format or damaged");
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(Reader, OpenArchiveFileReportsMissingFile) {
  EXPECT_FALSE(reader.OpenArchiveFile("/tmp/kav-no-such-archive.kav", nullptr));
  EXPECT_EQ(OnlyError(), "Cannot open /tmp/kav-no-such-archive.kav");
}

// Flags 0x0008 and 0x0010 with cipher version 36 are accepted. The stored flags come back with
// 0x0200 added, and neither a comment nor encrypted headers are reported.
TEST_F(Reader, MainFlagsAndCipherVersion) {
  Bytes ok = kMarker;
  Append(ok, MainBlock(0x0008 | 0x0010, 36).Build());
  ASSERT_TRUE(Open(ok));
  ASSERT_TRUE(reader.ValidateArchive(false));
  EXPECT_TRUE(reader.Block().isSolid);
  EXPECT_FALSE(reader.Block().hasComment);
  EXPECT_FALSE(reader.Block().encryptedHeaders);
  EXPECT_EQ(reader.Block().main.cipherVersion, 36);
  EXPECT_EQ(reader.Block().main.blockFlags, 0x0008 | 0x0010 | 0x0200);
  EXPECT_EQ(Code(), 0);

  // Cipher version 37 is refused even with true. No message is given, the code becomes 1, and the
  // version is still recorded in the block.
  Bytes newer = kMarker;
  Append(newer, MainBlock(0, 37).Build());
  ArchiveReader r;
  TempFile f(newer);
  ASSERT_TRUE(r.OpenExisting(f.path()));
  EXPECT_FALSE(r.ValidateArchive(true));
  EXPECT_EQ(r.Block().main.cipherVersion, 37);
  EXPECT_EQ(Code(), 1);
  EXPECT_TRUE(ui.errors.empty());
}

// The leading scan passes the ACL service block and finds CMT because no file block comes before
// it.
TEST_F(Reader, LeadingServiceScanFindsCommentOnlyBeforeFiles) {
  Bytes before = Archive({ServiceEntry("ACL", "a").Build(), ServiceEntry("CMT", "hi").Build(),
                          FileEntry("f", "x").Build()});
  ASSERT_TRUE(Open(before));
  ASSERT_TRUE(reader.ValidateArchive(false));
  EXPECT_TRUE(reader.Block().hasComment);
  // The scan leaves everything where it was.
  EXPECT_EQ(reader.Position(), 20u);
  // Start 7 and end 20 are the main header's own span after the marker, so the scan restores the
  // block state as well as the position.
  EXPECT_EQ(reader.Block().start, 7u);
  EXPECT_EQ(reader.Block().end, 20u);

  // Here the file block comes first, so the scan stops before the CMT block and no comment is
  // reported.
  Bytes after = Archive({FileEntry("f", "x").Build(), ServiceEntry("CMT", "hi").Build()});
  ArchiveReader r;
  TempFile f(after);
  ASSERT_TRUE(r.OpenExisting(f.path()));
  ASSERT_TRUE(r.ValidateArchive(false));
  EXPECT_FALSE(r.Block().hasComment);
}

TEST_F(Reader, FileHeaderFields) {
  Entry e = FileEntry("dir/sub/name.txt", "hello world");
  e.flags = 0x0100 | 0x0400 | 0x0010;
  e.packedSizeHigh = 0;
  e.unpackedSizeHigh = 2;
  e.unpackedSizeLow = 7;
  e.creatorSystem = 2;
  e.attributes = 0x21;
  e.neededVersion = 36;
  e.packingMethod = '3';
  e.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes bytes = Archive({e.Build(), EndBlock(0x0002 | 0x0008).Build()});
  ASSERT_TRUE(Open(bytes));
  ASSERT_TRUE(reader.ValidateArchive(false));
  size_t size = reader.LoadNextHeader();
  const kav::EntryHeader& h = reader.Block().file;
  ASSERT_EQ(reader.Block().type, 0x74);
  // 32 fixed bytes, 8 for the two high size words, 16 for the name and 8 for the salt: 64 in all.
  EXPECT_EQ(size, 32u + 8 + 16 + 8);
  // Slashes in the stored name come back as backslashes, and no Unicode name is set because the
  // Unicode flag is absent.
  EXPECT_STREQ(h.name, "dir\\sub\\name.txt");
  EXPECT_EQ(h.wideName[0], 0);
  EXPECT_EQ(h.packedSize, 11u);
  // High 2 and low 7 combine as 2 << 32 | 7 = 8589934599.
  EXPECT_EQ(h.unpackedSize, (uint64_t{2} << 32) | 7);
  EXPECT_EQ(h.contentCrc, kav::Crc32("hello world", 11));
  EXPECT_EQ(h.neededVersion, 36);
  EXPECT_EQ(h.packingMethod, '3');
  EXPECT_EQ(h.attributes, 0x21u);
  EXPECT_EQ(0, memcmp(h.entrySalt, e.salt.data(), 8));
  // The year is the top seven bits of the DOS modification time the builder stores: 0x5A8E6B3C >>
  // 25 = 45, added to 1980.
  EXPECT_EQ(h.modifiedAt.year, 1980u + (0x5A8E6B3Cu >> 25));
  // No extended times were stored, so the creation time stays zero.
  EXPECT_EQ(h.createdAt.year, 0u);
  // 20 bytes of marker and main header, the 64-byte header and 11 data bytes give an end of 95.
  EXPECT_EQ(reader.Block().end, 20u + size + 11);
  EXPECT_EQ(reader.Block().end - h.packedSize, reader.Position());  // data follows the header
  EXPECT_EQ(Code(), 0);
  EXPECT_FALSE(reader.Block().headerDamaged);

  reader.SkipToBlockEnd();
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(reader.Block().type, 0x7B);
  // The end block's flags make the reader take the data CRC and the volume index the builder
  // writes.
  EXPECT_EQ(reader.Block().endBlock.archiveDataCrc, 0xDEADBEEFu);
  EXPECT_EQ(reader.Block().endBlock.volumeIndex, 7);
  reader.SkipToBlockEnd();
  EXPECT_EQ(reader.LoadNextHeader(), 0u);  // end of file exactly: no message
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Reader, UnknownUnpackedSizeAndFolderRules) {
  Entry unknown = FileEntry("big", "");
  // A low size of 0xFFFFFFFF without high size fields is read as unknown. Low becomes 0 and high
  // becomes 0x7FFFFFFF.
  unknown.unpackedSizeLow = 0xFFFFFFFF;
  Entry oldFolder = FileEntry("olddir", "");
  // Needed version 15 with attribute 0x10 is enough for IsDirectoryEntry to call this entry a
  // folder.
  oldFolder.neededVersion = 15;
  oldFolder.attributes = 0x10;
  Entry unixFile = FileEntry("u", "");
  // For creatorSystem 3 the raw mode is kept until PrepareFileEntry moves it to unixMode and sets
  // attributes to 0x20.
  unixFile.creatorSystem = 3;
  unixFile.attributes = 0x81A4;
  Entry foreign = FileEntry("g", "");
  // For creatorSystem 6 with flags 0x00E0, attribute 0x1234 is read back as 0x10.
  foreign.creatorSystem = 6;
  foreign.flags = 0x00E0;
  foreign.attributes = 0x1234;
  ASSERT_TRUE(Open(Archive({unknown.Build(), oldFolder.Build(), unixFile.Build(), foreign.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  // h refers into the reader's block, so it shows each header as it is loaded.
  auto& h = reader.Block().file;

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(h.unpackedSizeLow, 0u);
  EXPECT_EQ(h.unpackedSizeHigh, 0x7FFFFFFFu);
  EXPECT_EQ(h.unpackedSize, uint64_t{0x7FFFFFFF} << 32);
  reader.SkipToBlockEnd();

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_TRUE(kav::IsDirectoryEntry(h));
  reader.SkipToBlockEnd();

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(h.attributes, 0x81A4u);  // kept until the driver normalises
  reader.PrepareFileEntry();
  EXPECT_EQ(h.attributes, 0x20u);
  EXPECT_EQ(h.unixMode, 0x81A4u);
  reader.SkipToBlockEnd();

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(h.attributes, 0x10u);
  EXPECT_EQ(Code(), 0);
}

// Attribute 0x08 counts as a volume label for creatorSystem 2 but not for 3.
TEST_F(Reader, VolumeLabelPredicate) {
  kav::EntryHeader h;
  h.creatorSystem = 2;
  h.attributes = 0x08;
  EXPECT_TRUE(kav::IsVolumeLabelEntry(h));
  h.creatorSystem = 3;
  EXPECT_FALSE(kav::IsVolumeLabelEntry(h));
}

TEST_F(Reader, ExtendedTimes) {
  Entry e = FileEntry("t", "");
  e.flags = 0x1000;
  // mtime: bit 8, +1 s, 3 bytes of ticks; ctime: bit 8, 1 byte; atime: bit 8,
  // no ticks; archive time: absent.
  uint16_t flags = (0x8 | 0x4 | 3) << 12 | (0x8 | 1) << 8 | 0x8 << 4;
  // One nibble per time, mtime in the top nibble: 0xF, 0x9, 0x8 and 0x0 give 0xF980. Only ctime
  // and atime bring their own 4-byte DOS values.
  PutU16(e.extendedTimes, flags);
  Append(e.extendedTimes, Bytes{0x11, 0x22, 0x33});  // mtime ticks 0x332211
  PutU32(e.extendedTimes, 0x5A8E6B3C);                // ctime
  e.extendedTimes.push_back(0x44);                     // ctime ticks 0x44 << 16
  PutU32(e.extendedTimes, 0x4A210000);                // atime
  ASSERT_TRUE(Open(Archive({e.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  const auto& h = reader.Block().file;
  kav::TimeRecord plain;
  kav::DosToTime(0x5A8E6B3C, plain);
  // mtime keeps the header's DOS time. Its +1 bit adds one second, and its three tick bytes give
  // 0x332211.
  EXPECT_EQ(h.modifiedAt.second, plain.second + 1);
  EXPECT_EQ(h.modifiedAt.subSecond, 0x332211u);
  EXPECT_EQ(h.createdAt.year, plain.year);
  // A single tick byte is the most significant of three, so 0x44 becomes 0x440000.
  EXPECT_EQ(h.createdAt.subSecond, 0x440000u);
  // The year offset comes from the high half of the atime DOS value: 0x4A21 >> 9 = 37.
  EXPECT_EQ(h.accessedAt.year, 1980u + (0x4A21u >> 9));
  EXPECT_EQ(h.accessedAt.subSecond, 0u);
  EXPECT_EQ(h.archivedAt.year, 0u);
  EXPECT_EQ(Code(), 0);
}

// The last trailing byte is changed after Build, yet the header is not damaged. The size is 32
// fixed bytes, a 1-byte name and 3 trailing bytes: 36.
TEST_F(Reader, ExtraBytesOutsideTheCrc) {
  Entry e = FileEntry("x", "");
  e.flags = 0x0008;
  e.trailing = {9, 9, 9};
  Bytes block = e.Build();
  block[block.size() - 1] = 0x77;  // not covered by the CRC
  ASSERT_TRUE(Open(Archive({block})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  EXPECT_EQ(reader.LoadNextHeader(), 32u + 1 + 3);
  EXPECT_FALSE(reader.Block().headerDamaged);
  EXPECT_TRUE(ui.errors.empty());
}

// Type 0x77 with flag 0x8000 carries 5 in its body, and 5 data bytes follow. The walk only reaches
// the next block if it skips those bytes too.
TEST_F(Reader, UnknownBlocksAreSkipped) {
  Block withData;
  withData.type = 0x77;
  withData.flags = 0x8000;
  PutU32(withData.body, 5);
  Bytes b1 = withData.Build();
  Append(b1, Bytes(5, 0xEE));
  Block plain;
  plain.type = 0x76;
  plain.body = {1, 2, 3};
  Block oldComment;
  // Type 0x75 is skipped like the other unknown types and raises no message.
  oldComment.type = 0x75;
  oldComment.body = Bytes(6, 0);
  ASSERT_TRUE(Open(Archive({b1, plain.Build(), oldComment.Build(), FileEntry("f", "z").Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  EXPECT_EQ(Walk(), (std::vector<int>{0x77, 0x76, 0x75, 0x74}));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Reader, Utf8AndPackedUnicodeNames) {
  Entry utf8 = FileEntry("caf\xC3\xA9/\xE2\x82\xAC", "");  // café/€
  utf8.flags = 0x0200;

  // OEM "abcdef", then the packed form: high byte 0x04, flags 0b00'01'10'11:
  // 'X'; 0x0441; 0x20AC; then copy 2 (+0) from the OEM name at positions 3,4.
  Entry packed = FileEntry("", "");
  packed.flags = 0x0200;
  packed.storedName = std::string("abcdef") + '\0';
  packed.storedName += std::string("\x04\x1B" "X" "\x41" "\xAC\x20" "\x00", 7);

  // A zero right after "abc" with nothing after it leaves an empty Unicode part.
  Entry empty = FileEntry(std::string("abc") + '\0', "");
  empty.flags = 0x0200;

  ASSERT_TRUE(Open(Archive({utf8.Build(), packed.Build(), empty.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  auto& h = reader.Block().file;

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  // The UTF-8 name is converted to UTF-16, and its slash becomes a backslash in the wide name and
  // in the narrow one.
  EXPECT_EQ(std::u16string(h.wideName), u"caf\u00E9\\\u20AC");
  EXPECT_TRUE(h.blockFlags & 0x0200);
  EXPECT_NE(std::string(h.name).find('\\'), std::string::npos);
  EXPECT_EQ(std::string(h.name).find('/'), std::string::npos);
  reader.SkipToBlockEnd();

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_STREQ(h.name, "abcdef");
  EXPECT_EQ(std::u16string(h.wideName), u"X\u0441\u20ACde");
  reader.SkipToBlockEnd();

  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_STREQ(h.name, "abc");
  EXPECT_EQ(h.wideName[0], 0);
  EXPECT_FALSE(h.blockFlags & 0x0200);  // an empty Unicode name is no Unicode name
  EXPECT_EQ(Code(), 0);
}

// Calls the name decoder directly to check one copy form, operands that are cut off, and the
// output limit.
TEST(PackedUnicodeName, CodesAndLimits) {
  char16_t out[1024];
  const char oem[1024] = "ABCDEFGH";
  // Code 3 with bit 0x80: high byte + (OEM byte + delta).
  const uint8_t copyDelta[] = {0x01, 0xC0, 0x80 | 1, 0x02};
  kav::DecodePackedUnicodeName(oem, copyDelta, sizeof copyDelta, out, 1024);
  EXPECT_EQ(std::u16string(out), u"\u0143\u0144\u0145");
  // Operands cut off: decoding stops without reading past the bytes.
  const uint8_t cut[] = {0x00, 0x80, 0x41};
  kav::DecodePackedUnicodeName(oem, cut, sizeof cut, out, 1024);
  EXPECT_EQ(out[0], 0);
  // The limit: the last position becomes the terminator.
  std::vector<uint8_t> many = {0x00};
  // Each group is a flag byte 0x00, four literal codes, then four 'z' bytes. With a limit of 10,
  // only nine characters fit before the terminator.
  for (int i = 0; i < 400; ++i) {
    many.push_back(0x00);
    for (int j = 0; j < 4; ++j) many.push_back('z');
  }
  kav::DecodePackedUnicodeName(oem, many.data(), many.size(), out, 10);
  EXPECT_EQ(std::u16string(out), u"zzzzzzzzz");
}

// The 5000-byte name is cut to 1023 characters, but the salt after it is still found. The reader
// places the following fields by the stored length, not by the kept one.
TEST_F(Reader, LongNamesKeepTheirFieldsInPlace) {
  Entry e = FileEntry(std::string(5000, 'n'), "data");
  e.flags = 0x0400;
  e.salt = {8, 7, 6, 5, 4, 3, 2, 1};
  ASSERT_TRUE(Open(Archive({e.Build(), FileEntry("next", "").Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_EQ(strlen(reader.Block().file.name), 1023u);
  EXPECT_EQ(0, memcmp(reader.Block().file.entrySalt, e.salt.data(), 8));
  EXPECT_FALSE(reader.Block().headerDamaged);
  reader.SkipToBlockEnd();
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_STREQ(reader.Block().file.name, "next");
}

TEST_F(Reader, ServiceBlockFields) {
  // The extra service bytes and the salt are kept next to the name in Block().service.
  Entry s = ServiceEntry("STM", "stream");
  s.serviceData = {0xAA, 0xBB, 0xCC};
  s.flags = 0x0400 | 0x0100;
  s.salt = {1, 1, 2, 2, 3, 3, 4, 4};
  ASSERT_TRUE(Open(Archive({s.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  const auto& h = reader.Block().service;
  EXPECT_STREQ(h.name, "STM");
  ASSERT_EQ(h.serviceData.Size(), 3u);
  EXPECT_EQ(h.serviceData[2], 0xCC);
  EXPECT_EQ(0, memcmp(h.entrySalt, s.salt.data(), 8));
  EXPECT_EQ(Code(), 0);
}

TEST_F(Reader, DamagedEntryHeadersAreReportedAndReturned) {
  Entry file = FileEntry("dam\x82ged.txt", "x");  // OEM é
  file.corruptCrc = true;
  Entry service = ServiceEntry("CMT", "y");
  service.corruptCrc = true;
  ASSERT_TRUE(Open(Archive({file.Build(), service.Build(), FileEntry("ok", "z").Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ui.errors.clear();  // the leading scan does not reach them: a file comes first
  // Damaged headers are still returned, so the walk passes both and reaches the good file. Each
  // one adds a message, and the code ends at 1.
  EXPECT_EQ(Walk(), (std::vector<int>{0x74, 0x7A, 0x74}));
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_EQ(ui.errors[0], "The file \"dam" + kAnsiEAcute + "ged.txt\" header is corrupt");
  EXPECT_EQ(ui.errors[1], "The file \"CMT- ???\" header is corrupt");
  EXPECT_TRUE(reader.Block().headerDamaged);
  EXPECT_EQ(Code(), 1);
}

TEST_F(Reader, LongServiceNameWithBadCrcStaysInItsBuffer) {
  Entry s = ServiceEntry(std::string(1500, 's'), "");
  s.corruptCrc = true;
  ASSERT_TRUE(Open(Archive({s.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  std::string name = reader.Block().service.name;
  EXPECT_EQ(name.size(), 1023u);
  EXPECT_EQ(name.substr(name.size() - 5), "- ???");
}

TEST_F(Reader, WalkFailures) {
  struct Case {
    const char* what;
    Bytes blocks;
    std::string message;
    int code;
  };
  Block tiny;
  tiny.type = 0x74;
  tiny.headerSizeOverride = 6;
  Entry huge = FileEntry("huge", "");
  huge.flags = 0x0100;
  // A packed size of all ones with the high size fields makes the block end overflow. The reader
  // reports this as a corrupt header.
  huge.packedSizeHigh = 0xFFFFFFFF;
  huge.packedSizeLow = 0xFFFFFFFF;
  Bytes cutData = FileEntry("cut", "0123456789").Build();
  // Removing 4 of the 10 data bytes leaves the header whole but the data short.
  cutData.resize(cutData.size() - 4);
  Case cases[] = {
      {"header size below 7", tiny.Build(), "The file \"???\" header is corrupt", 3},
      {"block end overflows", huge.Build(), "The file \"???\" header is corrupt", 3},
      {"cut inside the data", cutData, "Unexpected end of archive", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.errors.clear();
    kav::g_errors.Reset();
    ArchiveReader r;
    TempFile f(Archive({c.blocks}));
    ASSERT_TRUE(r.OpenExisting(f.path()));
    ASSERT_TRUE(r.ValidateArchive(false));
    // Messages from validation are cleared again, so only the walk's message is counted.
    ui.errors.clear();
    kav::g_errors.Reset();
    int headers = 0;
    // The limit of 10 stops the loop if a bad header keeps being returned.
    while (r.LoadNextHeader() != 0 && headers < 10) {
      ++headers;
      r.SkipToBlockEnd();
    }
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], c.message);
    EXPECT_EQ(Code(), c.code);
  }
}

TEST_F(Reader, TruncationAtEveryByte) {
  Entry salted = FileEntry("salted", "abcdef");
  // Salt, extended times and a Unicode name make cuts fall inside each optional field.
  salted.flags = 0x0400 | 0x1000 | 0x0200;
  salted.salt = Bytes(8, 3);
  // 0xF000 asks for mtime with +1 and three tick bytes, which are the three bytes pushed next.
  PutU16(salted.extendedTimes, 0xF000);
  salted.extendedTimes.push_back(1);
  salted.extendedTimes.push_back(2);
  salted.extendedTimes.push_back(3);
  Entry svc = ServiceEntry("CMT", "comment");
  svc.serviceData = {1, 2};
  Bytes blocks[] = {svc.Build(), salted.Build(), EndBlock(0x0002).Build()};
  Bytes full = Archive({blocks[0], blocks[1], blocks[2]});
  // Offsets where one block ends and the next begins. A cut there leaves a shorter archive that is
  // not reported as damaged.
  std::set<size_t> boundaries = {20, 20 + blocks[0].size(), 20 + blocks[0].size() + blocks[1].size()};
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    ArchiveReader r;
    TempFile f(Bytes(full.begin(), full.begin() + cut));
    ASSERT_TRUE(r.OpenExisting(f.path()));
    kav::g_errors.Reset();
    bool valid = r.ValidateArchive(false);
    // Fewer than 20 bytes lack the complete marker or main header, so validation fails.
    EXPECT_EQ(valid, cut >= 20) ;
    if (!valid) continue;
    int headers = 0;
    while (r.LoadNextHeader() != 0) {
      // Only three headers exist, so a fourth one means the walk is reading the same data again.
      ASSERT_LT(++headers, 4);
      // Every returned block must end after it starts, so that SkipToBlockEnd moves forward.
      ASSERT_GT(r.Block().end, r.Block().start);
      r.SkipToBlockEnd();
    }
    // Cut anywhere but between blocks, the archive says it is damaged.
    if (!boundaries.count(cut)) {
      EXPECT_NE(Code(), 0);
    }
  }
}

}  // namespace

namespace {

TEST_F(Reader, LengthsThatReachPastTheHeaderReadZeros) {
  // The name claims 200 bytes of a 38-byte header: the rest reads as zeros,
  // and the service data count, which would underflow, is empty.
  Entry s = ServiceEntry("CMT", "");
  s.nameLengthOverride = 200;
  s.serviceData = {0x41, 0x42, 0x43};
  Entry f = FileEntry("after", "");
  ASSERT_TRUE(Open(Archive({s.Build(), f.Build()})));
  ASSERT_TRUE(reader.ValidateArchive(false));
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  // The 200-byte name runs over "CMT" and the service bytes "ABC", and the zeros that follow end
  // it.
  EXPECT_STREQ(reader.Block().service.name, "CMTABC");
  EXPECT_EQ(reader.Block().service.serviceData.Size(), 0u);
  EXPECT_FALSE(reader.Block().headerDamaged);
  reader.SkipToBlockEnd();
  ASSERT_NE(reader.LoadNextHeader(), 0u);
  EXPECT_STREQ(reader.Block().file.name, "after");
}

}  // namespace
