#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/messages.h"

namespace kav {
namespace {

TEST(Messages, BuiltinTexts) {
  EXPECT_STREQ(LoadText(100), "Select destination folder");
  EXPECT_STREQ(LoadText(104), "The file \"%s\" header is corrupt");
  EXPECT_STREQ(LoadText(116), "Write error in the file %s. Probably the disk is full");
  EXPECT_STREQ(LoadText(127),
               "Errors encountered while performing the operation\nLook at the information "
               "window for more details");
  EXPECT_STREQ(LoadText(153), "manually.</lI><br><br>");
  EXPECT_STREQ(LoadText(155), "created automatically before extraction.</lI></ul>");
  for (int id : {99, 122, 134, 149, 156}) EXPECT_STREQ(LoadText(id), "") << id;
}

TEST(Messages, NinthLoadReusesTheFirstBuffer) {
  const char* results[9];
  for (int i = 0; i < 9; ++i) results[i] = LoadText(100 + i);
  for (int i = 1; i < 8; ++i) {
    EXPECT_NE(results[0], results[i]);
    EXPECT_STREQ(results[i], BuiltinText(100 + i)) << "earlier results stay intact";
  }
  EXPECT_EQ(results[8], results[0]);
  EXPECT_STREQ(results[0], "Unknown method in %s");
}

TEST(Messages, TranslationIsUsedOnlyWithTheSamePlaceholders) {
  SetTextTranslator([](char* text, unsigned capacity) {
    if (strcmp(text, "Cannot open %s") == 0) snprintf(text, capacity, "Kann %%s nicht öffnen");
    if (strcmp(text, "Cannot create %s") == 0) snprintf(text, capacity, "%%s%%s%%n");
    if (strcmp(text, "Close") == 0) snprintf(text, capacity, "Schließen");
  });
  EXPECT_STREQ(LoadText(109), "Kann %s nicht öffnen");
  EXPECT_STREQ(LoadText(110), "Cannot create %s");
  EXPECT_STREQ(LoadText(125), "Schließen");
  SetTextTranslator(nullptr);
  EXPECT_STREQ(LoadText(125), "Close");
}

}  // namespace
}  // namespace kav
