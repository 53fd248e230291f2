/*
 * Tests for LoadText: built-in texts by id, empty text for ids without one, the reuse of its
 * result buffers, and translation through the translate service. A translated text replaces the
 * built-in only when it asks for the same arguments in the same order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/messages.h"
#include "platform/run_services.h"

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
  // Ids without a built-in text give an empty string rather than null.
  for (int id : {99, 122, 138, 149, 156}) EXPECT_STREQ(LoadText(id), "") << id;
}

TEST(Messages, NinthLoadReusesTheFirstBuffer) {
  const char* results[9];
  // Nine loads: the first eight return separate buffers and the ninth overwrites the first.
  for (int i = 0; i < 9; ++i) results[i] = LoadText(100 + i);
  for (int i = 1; i < 8; ++i) {
    EXPECT_NE(results[0], results[i]);
    EXPECT_STREQ(results[i], BuiltinText(100 + i)) << "earlier results stay intact";
  }
  EXPECT_EQ(results[8], results[0]);
  // The first buffer now holds text 108, the one loaded ninth.
  EXPECT_STREQ(results[0], "Unknown method in %s");
}

TEST(Messages, TranslationIsUsedOnlyWithTheSamePlaceholders) {
  {
    // The callback rewrites the text in place, within the capacity it is given.
    RunRecord<RunServices> translated({.translate = [](char* text, unsigned capacity) {
      if (strcmp(text, "Cannot open %s") == 0) snprintf(text, capacity, "Kann %%s nicht öffnen");
      if (strcmp(text, "Cannot create %s") == 0) snprintf(text, capacity, "%%s%%s%%n");
      if (strcmp(text, "Close") == 0) snprintf(text, capacity, "Schließen");
    }});
    EXPECT_STREQ(LoadText(109), "Kann %s nicht öffnen");
    // The translation asks for two strings and a %n, unlike the single %s of the original, so the
    // built-in text is kept.
    EXPECT_STREQ(LoadText(110), "Cannot create %s");
    EXPECT_STREQ(LoadText(125), "Schließen");
  }
  // Once the record leaves scope, no translation is applied.
  EXPECT_STREQ(LoadText(125), "Close");
}

TEST(Messages, TranslationMustAskForExactlyTheBuiltinArguments) {
  // The translated text of "Cannot open %s" (one narrow string argument).
  struct Case {
    const char* translated;
    bool used;
  };
  static const Case kCases[] = {
      {"Öffnen von %s fehlgeschlagen", true},
      {"Öffnen von %-20.10s fehlgeschlagen", true},  // flags, width, precision
      {"%s: 100%% kaputt", true},
      {"Öffnen von %ls", false},  // a length modifier is no flag: reads a wide string
      {"Öffnen von %hs", false},
      {"Öffnen von %lls", false},
      {"Öffnen von %I64s", false},
      {"Öffnen von %*s", false},  // the width reads an argument of its own
      {"Öffnen von %.*s", false},
      {"Öffnen von %d", false},
      {"Öffnen von %S", false},
      {"%s %s", false},
      {"kaputt", false},
      {"%s zu 100%", false},  // ends inside a conversion
      {"%s zu 100%l", false},
      {"%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s%s", false},
  };
  // Static, so that the captureless lambda can read it.
  static const char* s_translated = nullptr;
  RunRecord<RunServices> translated({.translate = [](char* text, unsigned capacity) {
    if (strcmp(text, "Cannot open %s") == 0) snprintf(text, capacity, "%s", s_translated);
  }});
  for (const Case& c : kCases) {
    s_translated = c.translated;
    EXPECT_STREQ(LoadText(109), c.used ? c.translated : "Cannot open %s") << c.translated;
  }
}

}  // namespace
}  // namespace kav
