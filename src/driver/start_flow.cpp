#include "driver/start_flow.h"

#include <cstdlib>
#include <cstring>

#include "crypt/key_derivation.h"
#include "driver/archive_steps.h"
#include "driver/path_text.h"
#include "driver/script.h"
#include "driver/setup_launch.h"
#include "driver/shortcut.h"
#include "driver/start_view.h"
#include "platform/bounded_text.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "platform/system.h"

namespace kav {
namespace {

// The license dialog runs the License phase when it opens and accepts by
// itself when the script gave no license text.
bool LicenseAccepted(StartView& view) {
  RunScript(&view, Settings().script.Get(), ScriptPhase::LicenseText);
  if (!Settings().licenseText.Get()) return true;
  return view.RunLicenseDialog(Settings().licenseText.Get());
}

// The run's password and every key derived from it go as soon as extraction
// is over: Setup programs and the clean-up need none of them, and they must
// not outlive the run, not even in freed memory.
void ForgetPasswords() {
  Password().Clear();
  ForgetDerivedKeys();
}

}  // namespace

void StartDialogInitialise(StartView& view) {
  char folder[kNameCapacity];
  if (sys::CurrentFolder(folder, sizeof folder)) view.SetDestination(folder);
  Status().logStarted = false;
  LoadScript(Options().modulePath);
  // A script that could not be read (damaged) leaves no text of its own; the
  // default one would speak for an installer whose own words were lost.
  bool scriptLost = g_errors.processResult != 0;
  const char* script = Settings().script.Length() > 0 ? Settings().script.Get() : nullptr;
  if (script) RunScript(&view, script, ScriptPhase::PreScan);

  // Each text is shown once: the built-in one only when the script brings
  // none of its own (loading a document can take a while).
  bool defaultText = !Status().logStarted && !scriptLost;
  if (script) RunScript(&view, script, ScriptPhase::StartTexts);
  if (Settings().startText.Get()) {
    if (RunSilentMode() == SilentMode::Off) view.ShowStartText(Settings().startText.Get());
  } else if (defaultText && RunSilentMode() == SilentMode::Off) {
    char text[2048] = {};
    for (int id = MsgStartText1; id <= MsgStartText1 + 5; ++id) {
      AppendBounded(text, sizeof text, " ");
      AppendBounded(text, sizeof text, LoadText(id));
    }
    view.ShowStartText(text);
  }

  if (script) {
    if (RunSilentMode() != SilentMode::Full && !LicenseAccepted(view)) {
      Status().Cancel();
      view.EndDialog(1);
      return;
    }
    RunScript(&view, script, ScriptPhase::TempFolder);
  }

  // The command line's folder wins over the script's Path and a saved one.
  if (Options().destination[0]) {
    if (Settings().tempMode)
      LogLine("The destination %s is not used: this archive extracts into a temporary folder",
              Options().destination);
    else
      view.SetDestination(Options().destination);
  }
  if (RunSilentMode() == SilentMode::StartFixedFolder) view.EnableDestination(false);
  if (Settings().tempMode) {
    view.EnableBrowse(false);
    view.EnableDestination(false);
  }
  SilentMode silent = RunSilentMode();
  if (silent != SilentMode::Off && !Status().Cancelled()) view.IssueInstall(silent == SilentMode::Full);
  if (Status().fatalStop) view.SetInstallLabel(LoadText(MsgClose));
}

void StartDialogInstall(StartView& view) {
  char destination[kNameCapacity] = {};
  view.GetDestination(destination, sizeof destination);
  if (Status().finished) {
    if (Status().fatalStop) Status().cancel = CancelState::Ended;
    view.EndDialog(1);
    return;
  }
  char16_t wideDestination[kNameCapacity];
  view.GetDestinationWide(wideDestination, kNameCapacity);
  if (!sys::EnterDestination(destination, wideDestination)) {
    char message[kNameCapacity + 300];
    FormatText(message, sizeof message, "\"%s\"\n%s", destination, LoadText(MsgFolderNotAccessible));
    // Whoever can still choose another folder gets the chance; only a run
    // that cannot ask (silent, or a temporary folder) ends here.
    if (RunSilentMode() == SilentMode::Off && !Settings().tempMode) {
      view.ShowWarning(message, LoadText(MsgError));
      view.SelectDestination();
      return;
    }
    g_errors.RecordCode(Minor);
    view.ShowWarning(message, LoadText(MsgError));
    ++Status().errorCount;
    view.EndDialog(0);
    return;
  }
  view.PrepareLog(Status().errorCount == 0);
  LogUntrustedSavedDestination();

  // A folder given for one run on the command line is not remembered as
  // the folder to propose next time.
  if (std::strcmp(destination, Options().destination) != 0) StoreChosenDestination(destination);
  Status().extracting = true;
  view.EnableBrowse(false);
  view.EnableDestination(false);
  view.EnableInstall(false);
  RunScript(&view, Settings().script.Get(), ScriptPhase::RunPresetup);
  RunScript(&view, Settings().script.Get(), ScriptPhase::DeleteFiles);
  Status().replace = StartingReplacePolicy();
  ExtractAll(Options().modulePath);
  ForgetPasswords();
  // Shortcuts also when extraction stopped early.
  RunScript(&view, Settings().script.Get(), ScriptPhase::CreateShortcuts);
  view.EnableInstall(true);
  Status().extracting = false;

  if (Status().errorCount > 0) {
    Status().finished = true;
    view.SetInstallLabel(LoadText(MsgClose));
    int id = g_errors.processResult == OutputNotCreated ? MsgFilesNotCreated
             : g_errors.processResult == BadChecksum
                 ? (Status().passwordMayBeWrong ? MsgPasswordMayBeWrong : MsgFilesCorrupt)
                 : MsgErrorsSummary;
    view.ShowWarning(LoadText(id), LoadText(MsgError));
  } else {
    view.EndDialog(1);
  }
}

void StartDialogCancel(StartView& view) {
  if (Status().extracting) {
    if (Status().Cancelled()) return;  // already stopping
    // Esc or the close box is one stray keystroke away: a half-done
    // installation is stopped only when the user says so.
    if (!view.ConfirmStop()) return;
    LogLine("%s", LoadText(MsgStoppedByUser));
    Status().Cancel();
  }
  // With errors already in the log the dialog stays: the run ends like one
  // with errors once extraction has stopped.
  if (!Status().extracting || Status().errorCount == 0) {
    Status().cancel = CancelState::Ended;
    view.EndDialog(0);
  }
}

int FinishRun() {
  ForgetPasswords();
  if (!Status().Cancelled() && Status().errorCount == 0)
    RunScript(nullptr, Settings().script.Get(), ScriptPhase::RunSetup);
  if (Settings().tempMode) CleanUpTempFolder();
  if (g_errors.processResult == 0 && Status().Cancelled()) g_errors.RecordCode(UserCancelled);
  return g_errors.processResult;
}

void EndRun() { ExitProcessWith(FinishRun()); }

}  // namespace kav
