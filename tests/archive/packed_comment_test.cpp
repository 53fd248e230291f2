// Packed comments and service data: unpacked by the reader's own decoder.
// Packed data comes from the creator's LZ encoder (not built for Windows).
#if __has_include("lz_encoder.h")
#include <gtest/gtest.h>

#include <memory>

#include "archive_builder.h"
#include "lz_encoder.h"

using namespace kavtest;

namespace {

// Builds a CMT entry whose data is the LZ-encoded text, while the unpacked size and CRC describe
// the plain text, so the comment only matches after the reader decodes it. The needed version
// comes from the caller, so both 29 and 36 can be tried.
Entry PackedCommentEntry(const std::string& text, int version) {
  Entry e = ServiceEntry("CMT", "");
  kavpack::LzEncoder encoder(3);
  e.data = encoder.Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), false);
  e.unpackedSizeLow = text.size();
  e.contentCrc = kav::Crc32(text.data(), text.size());
  e.packingMethod = '3';
  e.neededVersion = uint8_t(version);
  return e;
}

class PackedComment : public ReaderTest {
 protected:
  // Puts the entry in front of one file block, then opens and validates the archive, and returns
  // the comment bytes as a string. An empty string means LoadArchiveComment gave no text.
  std::string Load(const Entry& e) {
    TempFile f(Archive({e.Build(), FileEntry("f", "x").Build()}));
    kav::ArchiveReader r;
    EXPECT_TRUE(r.OpenExisting(f.path()));
    EXPECT_TRUE(r.ValidateArchive(false));
    kav::GrowArray<uint8_t> text;
    r.LoadArchiveComment(text);
    return std::string(reinterpret_cast<const char*>(text.Data()), text.Size());
  }
};

TEST_F(PackedComment, IsUnpacked) {
  std::string text = ";The comment is the script\r\nPath=Program\r\n";
  for (int i = 0; i < 200; ++i) text += "Setup=setup.exe /quiet " + std::to_string(i % 7) + "\r\n";
  for (int version : {29, 36}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Load(PackedCommentEntry(text, version)), text);
  }
  EXPECT_EQ(Code(), 0);
}

TEST_F(PackedComment, DamagedPackedDataGivesNoComment) {
  Entry e = PackedCommentEntry(std::string(3000, 'q') + "tail", 29);
  // Flips every third byte from offset 4 on, so the decoder sees damaged input. The reader must
  // then give no comment at all and exit code 3, not partial text.
  for (size_t i = 4; i < e.data.size(); i += 3) e.data[i] ^= 0x5A;
  EXPECT_EQ(Load(e), "");
  EXPECT_EQ(Code(), 3);
}

}  // namespace
#endif
