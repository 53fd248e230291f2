/*
 * Tests the message table that translates the program's texts. LoadMessageTable scans a module
 * file for a block that starts with a marker and must come before the archive signature. In that
 * block each line pairs an eight-hex-digit key, derived from kind, context and text, with a quoted
 * translation. TranslateText looks a text up by its key, and LoadText passes every text through
 * it.
 */
#include "driver/translation.h"

#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"
#include "platform/messages.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

// Formats the 32-bit key as eight lowercase hex digits, the form the table's lines use; the buffer
// holds the eight digits and the terminator.
std::string Key(int kind, const char* context, const char* text) {
  char key[9];
  snprintf(key, sizeof key, "%08x", TranslationKey(kind, context, text));
  return key;
}

// Fixed values pin the key function, including for an empty text and for the "LTR" context and
// text pair used as the layout key.
TEST(TranslationKeys, KnownKeys) {
  EXPECT_EQ(Key(kStringText, nullptr, "Close"), "28968711");
  EXPECT_EQ(Key(kDialogText, "STARTDLG", "Install"), "077e53df");
  EXPECT_EQ(Key(kDialogText, "STARTDLG", ""), "3478d231");
  EXPECT_EQ(Key(kDialogText, "LTR", "LTR"), "50a17ae8");
}

class Translation : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    test::ResetRunState();  // a run of the module translates what LoadText loads
  }
  void TearDown() override {
    ReleaseMessageTable();
    ScratchTest::TearDown();
  }
  // A module file: some code bytes, the block, then (optionally) an archive.
  fs::path Module(const std::string& before, const std::string& block, const std::string& after) {
    fs::path path = root_ / "module.bin";
    // A NUL byte separates the block from whatever follows it in the file.
    test::WriteFile(path, before + block + std::string(1, '\0') + after);
    return path;
  }
  std::string Translate(const char* text, const char* context = nullptr,
                        int kind = kStringText) {
    char out[256];
    TranslateText(text, out, sizeof out, context, kind);
    return out;
  }
  // The length is given because the literal holds a zero byte, which would otherwise end the
  // string at six characters.
  const std::string kSignature = std::string("Kav!\x1a\x07\x00", 7);
};

TEST_F(Translation, BlockIsFoundAndDecoded) {
  std::string block =
      "***messages***\r\n"
      "28968711=\"Schliessen\"\r\n"
      "; a note line\n"
      "077e53df=\"In\\\"stall\\\\er\\n2\\t\\x\"\n"
      "3478d231=\"125*110\"\n"
      "2896871=\"short key\"\n"
      "c1e3b5f2=\"no closing quote\n";
  // Far enough in to need several overlapping scan blocks.
  LoadMessageTable(Module(std::string(20000, 'x'), block, kSignature).string().c_str());
  EXPECT_EQ(Translate("Close"), "Schliessen");
  EXPECT_EQ(Translate("Install", "STARTDLG", kDialogText), "In\"stall\\er\n2\t\\x");
  EXPECT_EQ(Translate("", "STARTDLG", kDialogText), "125*110");
  // A text with no entry comes back unchanged.
  EXPECT_EQ(Translate("Untranslated"), "Untranslated");
  EXPECT_FALSE(g_messageTable.rightToLeft);
  // LoadText passes every text through the table.
  EXPECT_STREQ(LoadText(MsgClose), "Schliessen");
  // In place, as LoadText does it.
  char text[64] = "Close";
  // Input and output may be the same buffer.
  TranslateText(text, text, sizeof text, nullptr, kStringText);
  EXPECT_STREQ(text, "Schliessen");
}

TEST_F(Translation, TranslationWithoutClosingQuoteKeepsItsLine) {
  std::string key = Key(kStringText, nullptr, "Error");
  LoadMessageTable(Module("", "***messages***\n" + key + "=\"Fehler\nnext", "").string().c_str());
  // With no closing quote the value runs to the end of its line, and the line break comes back as
  // a form feed.
  EXPECT_EQ(Translate("Error"), "Fehler\f");
}

TEST_F(Translation, UppercaseKeysAndBlocksAfterTheArchiveAreNotFound) {
  // Keys match only in lowercase, so 077E53DF is not found and Install stays untranslated.
  LoadMessageTable(Module("", "***messages***\n28968711=\"x\"\n077E53DF=\"y\"\n", "").string().c_str());
  EXPECT_EQ(Translate("Close"), "x");
  EXPECT_EQ(Translate("Install", "STARTDLG", kDialogText), "Install");
  ReleaseMessageTable();

  // A signature before the marker ends the scan, so no table is loaded and every text passes
  // through unchanged.
  LoadMessageTable(Module("code" + kSignature, "***messages***\n28968711=\"x\"\n", "").string().c_str());
  EXPECT_EQ(g_messageTable.text, nullptr);
  EXPECT_EQ(Translate("Close"), "Close");
  EXPECT_STREQ(LoadText(MsgClose), "Close");
  ReleaseMessageTable();

  // A file that cannot be opened leaves the table empty, without failing.
  LoadMessageTable((root_ / "missing").string().c_str());
  EXPECT_EQ(g_messageTable.text, nullptr);
}

TEST_F(Translation, MarkerAcrossScanBlocksAndTheLayoutKey) {
  // The marker straddles the end of the first 8192-byte block.
  LoadMessageTable(Module(std::string(8185, 'x'), "***messages***\n50a17ae8=\"RTL\"\n", "").string().c_str());
  ASSERT_NE(g_messageTable.text, nullptr);
  EXPECT_TRUE(g_messageTable.rightToLeft);
}

}  // namespace
}  // namespace kav
