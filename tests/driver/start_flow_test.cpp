/*
 * Drives the whole start dialog, from StartDialogInitialise through StartDialogInstall or
 * StartDialogCancel to FinishRun, against a RecordingView. ArchiveStepsForTests replaces the
 * archive steps with recorders, and ScriptPhaseObserverForTests reports each script phase. Loading
 * the comment, extracting and each phase append one line to g_events, so a test can check the
 * order of the whole run. ReadComment hands out g_comment as the archive's script.
 * g_commentDamaged, g_extractErrors and g_extractCode make the steps record errors, and SetUp
 * clears all of them before each test.
 */
#include "driver/start_flow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypt/key_derivation.h"
#include "driver/archive_steps.h"
#include "driver/script.h"
#include "driver_fixture.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/system.h"

namespace kav {
namespace {

using test::RecordingView;
namespace fs = std::filesystem;

// The run's log of phases and archive steps, shared by the recorders below.
std::vector<std::string> g_events;
std::string g_comment;
int g_extractErrors = 0;
int g_extractCode = 0;

bool g_commentDamaged = false;

// Returns false when g_comment is empty, which the flow treats as an archive without a script.
// BadChecksum is recorded before that check, so a damaged comment can still return text.
bool ReadComment(const char*, char** text, size_t* length) {
  g_events.push_back("load");
  if (g_commentDamaged) g_errors.RecordCode(BadChecksum);
  if (g_comment.empty()) return false;
  *text = strdup(g_comment.c_str());
  *length = g_comment.size();
  return true;
}
// Raises the run's error count and can record an error code, the way a failing extraction would.
void Extract(const char*) {
  g_events.push_back("extract");
  Status().errorCount += g_extractErrors;
  if (g_extractCode) g_errors.RecordCode(g_extractCode);
}
void ObservePhase(ScriptPhase phase) {
  g_events.push_back("phase " + std::to_string(static_cast<int>(phase)));
}
const ArchiveSteps kRecorders = {ReadComment, Extract};

class StartFlow : public test::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    g_events.clear();
    g_comment.clear();
    g_commentDamaged = false;
    g_extractErrors = g_extractCode = 0;
  }
  // Kept as members so the replacements stay in place for the whole life of each test object.
  ArchiveStepsForTests steps_{kRecorders};
  ScriptPhaseObserverForTests observer_{ObservePhase};
  // Drives the dialog as a front end would: Install when the flow issues it.
  int RunDialog(bool pressInstall, const std::string& typed = "") {
    StartDialogInitialise(view_);
    if (!typed.empty()) view_.destination = typed;  // the user's choice
    if (pressInstall || view_.Has("install send") || view_.Has("install post"))
      if (!view_.Has("end 1")) StartDialogInstall(view_);
    return FinishRun();
  }
  RecordingView view_;
};

TEST_F(StartFlow, PhasesRunInOrder) {
  g_comment = "Title=T\nLicense\n{\nterms\n}\nText=hello\n";
  int code = RunDialog(true, (dest_ / "out").string());
  EXPECT_EQ(code, 0);
  // "extract" must fall between phase 2 and phase 6, and the license phase must come before the
  // run's folder is used.
  std::vector<std::string> expected = {"load",    "phase 7", "phase 0", "phase 3", "phase 1",
                                       "phase 5", "phase 2", "extract", "phase 6", "phase 4"};
  EXPECT_EQ(g_events, expected);
  // What the dialog saw, in order.
  auto at = [&](const std::string& call) {
    for (size_t i = 0; i < view_.calls.size(); ++i)
      if (view_.calls[i].rfind(call, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(at("text  <ul>"), 0);  // the script's text alone: no default shown first
  EXPECT_LT(at("title T"), at("text hello"));
  EXPECT_LT(at("text hello"), at("license terms"));
  EXPECT_LT(at("license terms"), at("log clear"));
  EXPECT_LT(at("log clear"), at("install off"));
  EXPECT_LT(at("install off"), at("install on"));
  EXPECT_EQ(view_.calls.back(), "end 1");
  EXPECT_TRUE(fs::is_directory(dest_ / "out"));
  // A successful run leaves the new destination as the current folder.
  EXPECT_EQ(fs::current_path(), dest_ / "out");
}

TEST_F(StartFlow, WithoutACommentOnlyTheDefaultsRun) {
  view_.destination.clear();
  StartDialogInitialise(view_);
  // With no script, the destination defaults to the current folder and no phase runs.
  EXPECT_EQ(view_.destination, dest_.string());  // the current folder
  EXPECT_EQ(g_events, std::vector<std::string>{"load"});
  std::string expectedText = "text ";
  // The default start text is messages 150 to 155, each preceded by one space.
  for (int id = 150; id <= 155; ++id) expectedText += std::string(" ") + LoadText(id);
  EXPECT_TRUE(view_.Has(expectedText));
  StartDialogInstall(view_);
  EXPECT_EQ(FinishRun(), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"load", "extract"}));
}

TEST_F(StartFlow, ADamagedScriptShowsNoDefaultText) {
  g_commentDamaged = true;
  StartDialogInitialise(view_);
  // A damaged script must not fall back to the default text.
  for (const std::string& call : view_.calls) EXPECT_NE(call.rfind("text ", 0), 0u) << call;
}

TEST_F(StartFlow, DeclinedLicenseEndsTheRun) {
  g_comment = "License\n{\nterms\n}\nSetup=record.sh\n";
  view_.acceptLicense = false;
  StartDialogInitialise(view_);
  EXPECT_TRUE(view_.Has("end 1"));
  EXPECT_EQ(Status().cancel, CancelState::Cancelled);
  EXPECT_EQ(FinishRun(), 255);
  // After the license is refused, the run stops right after "phase 3" and exits with 255.
  EXPECT_EQ(g_events, (std::vector<std::string>{"load", "phase 7", "phase 0", "phase 3"}));
}

TEST_F(StartFlow, SilentLevels) {
  g_comment = "Silent=1\nLicense\n{\nterms\n}\nText=t\n";
  StartDialogInitialise(view_);
  // Silent=1 sends Install at once and shows neither license nor text. A bare Silent posts it and
  // locks the folder field, and TempMode posts it with browsing off and a folder under
  // tmp_/KavSFX.
  EXPECT_TRUE(view_.Has("install send"));
  EXPECT_FALSE(view_.Has("license terms\r\n"));  // no license dialog at level 1
  for (auto& c : view_.calls) EXPECT_NE(c.rfind("text", 0), 0u) << c;  // nothing shown

  test::ResetRunState();
  view_.calls.clear();
  g_comment = "Silent\nText=t\n";
  StartDialogInitialise(view_);
  EXPECT_TRUE(view_.Has("install post"));
  EXPECT_TRUE(view_.Has("dest off"));

  test::ResetRunState();
  view_.calls.clear();
  g_comment = "TempMode\n";
  StartDialogInitialise(view_);
  EXPECT_TRUE(view_.Has("install post"));
  EXPECT_TRUE(view_.Has("browse off"));
  EXPECT_EQ(view_.destination.rfind((tmp_ / "KavSFX").string(), 0), 0u);
}

// A folder that cannot be made, or none at all: an interactive run goes back
// to the field and installs once a usable folder is given; a silent run ends.
TEST_F(StartFlow, InaccessibleDestination) {
  test::WriteFile(dest_ / "file", "a file where a folder is wanted");
  const std::string bad = (dest_ / "file/sub").string();
  auto warning = [](const std::string& folder) {
    return "warn " + std::string(LoadText(MsgError)) + "|\"" + folder + "\"\n" +
           LoadText(MsgFolderNotAccessible);
  };
  // Two cases: a path that runs through a plain file, and an empty string. The warning quotes the
  // refused folder, selects the field again and stops the run at "phase 1" without counting an
  // error.
  for (const std::string& refused : {bad, std::string()}) {
    test::ResetRunState();
    view_.calls.clear();
    g_events.clear();
    g_comment = "Setup=record.sh\n";
    StartDialogInitialise(view_);
    view_.destination = refused;
    StartDialogInstall(view_);
    EXPECT_TRUE(view_.Has(warning(refused))) << refused;
    EXPECT_TRUE(view_.Has("dest select")) << refused;
    EXPECT_FALSE(view_.Has("end 0")) << refused;
    EXPECT_FALSE(view_.Has("log clear")) << "the start text stays until a folder is taken";
    EXPECT_EQ(Status().errorCount, 0);
    EXPECT_EQ(g_events.back(), "phase 1");
    view_.destination = (dest_ / "good").string();
    StartDialogInstall(view_);
    EXPECT_EQ(g_events.back(), "phase 6") << "the second choice installs";
    EXPECT_EQ(FinishRun(), 0);
  }

  test::ResetRunState();
  view_.calls.clear();
  g_events.clear();
  g_comment = "Silent=1\nSetup=record.sh\n";
  // In a silent run the same refusal ends the dialog with 0 and FinishRun returns 1 without any
  // extraction or setup.
  int code = RunDialog(true, bad);
  EXPECT_TRUE(view_.Has(warning(bad)));
  EXPECT_TRUE(view_.Has("end 0"));
  EXPECT_FALSE(view_.Has("dest select"));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(g_events.back(), "phase 1");  // no extraction, no setup
}

TEST_F(StartFlow, ErrorsKeepTheDialogWithClose) {
  struct Case {
    int code;
    int message;
  } cases[] = {{9, MsgFilesNotCreated}, {3, MsgFilesCorrupt}, {2, MsgErrorsSummary}};
  for (const auto& c : cases) {
    test::ResetRunState();
    view_.calls.clear();
    g_events.clear();
    g_comment = "Setup=x\n";
    g_extractErrors = 1;
    g_extractCode = c.code;
    view_.destination = dest_.string();
    StartDialogInitialise(view_);
    StartDialogInstall(view_);
    EXPECT_TRUE(Status().finished);
    // With errors, the Install button turns into Close and the dialog stays open. The next press
    // ends it with 1, FinishRun returns the recorded code, and no later phase runs.
    EXPECT_TRUE(view_.Has(std::string("label ") + LoadText(MsgClose)));
    EXPECT_TRUE(view_.Has("warn " + std::string(LoadText(MsgError)) + "|" + LoadText(c.message)));
    EXPECT_FALSE(view_.Has("end 1"));
    StartDialogInstall(view_);  // "Close"
    EXPECT_TRUE(view_.Has("end 1"));
    EXPECT_EQ(FinishRun(), c.code);
    EXPECT_NE(g_events.back(), "phase 4");
  }
}

TEST_F(StartFlow, CancelRules) {
  // Ready: the dialog ends.
  StartDialogCancel(view_);
  EXPECT_EQ(Status().cancel, CancelState::Ended);
  EXPECT_TRUE(view_.Has("end 0"));
  EXPECT_EQ(FinishRun(), 255);

  // Extracting: the user is asked first; No goes on as if nothing happened.
  const std::string question = "ask stop";
  test::ResetRunState();
  view_.calls.clear();
  view_.answerYes = false;
  // Extracting sets the stop question, and the answer decides the result. No keeps the run going,
  // Yes with errors cancels but keeps the dialog, and Yes without errors ends it.
  Status().extracting = true;
  StartDialogCancel(view_);
  EXPECT_TRUE(view_.Has(question));
  EXPECT_EQ(Status().cancel, CancelState::Running);
  EXPECT_FALSE(view_.Has("end 0"));
  view_.answerYes = true;

  // Extracting with errors shown: Yes stops the run, the dialog stays.
  test::ResetRunState();
  view_.calls.clear();
  Status().extracting = true;
  Status().errorCount = 1;
  StartDialogCancel(view_);
  EXPECT_TRUE(view_.Has(question));
  EXPECT_EQ(Status().cancel, CancelState::Cancelled);
  EXPECT_FALSE(view_.Has("end 0"));
  view_.calls.clear();
  StartDialogCancel(view_);  // a second Esc while stopping asks nothing more
  EXPECT_TRUE(view_.calls.empty());

  // Extracting without errors: Yes stops and closes.
  test::ResetRunState();
  Status().extracting = true;
  StartDialogCancel(view_);
  EXPECT_EQ(Status().cancel, CancelState::Ended);
}

TEST_F(StartFlow, EndOfRunWipesThePasswordAndKeepsRecordedCodes) {
  ASSERT_TRUE(Password().Set("secret", 6));
  Status().Cancel();
  g_errors.RecordCode(BadChecksum);
  // A recorded BadChecksum gives 3 even though the run was cancelled, whereas a cancel alone gives
  // 255.
  EXPECT_EQ(FinishRun(), 3);
  for (size_t i = 0; i < PasswordHolder::kCapacity; ++i) EXPECT_EQ(Password().View()[i], 0) << i;
}

// What the Setup phase finds of the run's secrets: the password, and whether
// the key cache still knows a key derived from it.
struct SecretsAtSetup {
  bool passwordLeft = false;
  bool keyCached = false;
  bool observed = false;
} g_atSetup;

void ExtractWithPassword(const char*) {
  Password().Set("secret", 6);
  AesDecryptor aes;
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Derives a key from the password, so a key for this password and salt now sits in the key
  // cache.
  SetupDecryptor(aes, Password().View(), salt, true, false);
}

void ObserveSecrets(ScriptPhase phase) {
  if (phase != ScriptPhase::RunSetup) return;
  g_atSetup.observed = true;
  for (size_t i = 0; i < PasswordHolder::kCapacity; ++i) g_atSetup.passwordLeft |= Password().View()[i] != 0;
  // Derives again with the same password and salt. An unchanged KeyDerivationCount means the key
  // came from the cache rather than being derived anew.
  uint32_t before = KeyDerivationCount();
  AesDecryptor aes;
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetupDecryptor(aes, "secret", salt, true, false);
  g_atSetup.keyCached = KeyDerivationCount() == before;
}

TEST_F(StartFlow, PasswordAndDerivedKeysAreGoneBeforeSetup) {
  const ArchiveSteps withPassword = {ReadComment, ExtractWithPassword};
  ArchiveStepsForTests steps(withPassword);
  ScriptPhaseObserverForTests observer(ObserveSecrets);
  g_atSetup = {};
  g_comment = "Title=T\n";
  EXPECT_EQ(RunDialog(true, (dest_ / "out").string()), 0);
  ASSERT_TRUE(g_atSetup.observed);
  EXPECT_FALSE(g_atSetup.passwordLeft);
  EXPECT_FALSE(g_atSetup.keyCached);
  // The observer's own derivation put a key back in the cache. It is dropped here so it cannot
  // affect later tests.
  ForgetDerivedKeys();
}

#ifndef _WIN32
TEST_F(StartFlow, TempModeRunRemovesItsFolderAfterSetup) {
  test::WriteFile(root_ / "setup.sh",
                  "#!/bin/sh\nsleep 0.2\nls > \"" + (root_ / "seen").string() + "\"\n", true);
  g_comment = "TempMode\nSetup=" + (root_ / "setup.sh").string() + "\n";
  int code = RunDialog(false);
  EXPECT_EQ(code, 0);
  // Setup was waited for: it saw the folder, and the folder is gone after it.
  EXPECT_TRUE(fs::exists(root_ / "seen"));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(StartFlow, TempModeNeverSavesItsFolderAsTheDestination) {
  g_comment = "SavePath\nPath=/srv/app\nTempMode\n";
  EXPECT_EQ(RunDialog(false), 0);
  EXPECT_TRUE(g_events.size() > 0 && fs::is_empty(tmp_));
  char saved[1024];
  // TempMode must keep the temporary folder out of the remembered destinations, even with SavePath
  // and a Path given.
  EXPECT_FALSE(sys::LoadSavedValue("%srv%app", saved, sizeof saved)) << saved;
}
#endif

}  // namespace
}  // namespace kav
