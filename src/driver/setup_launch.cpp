#include "driver/setup_launch.h"

#include <cstdio>
#include <cstring>

#include "driver/path_text.h"
#include "driver/script_reader.h"
#include "driver/start_view.h"
#include "driver/run_settings.h"
#include "platform/bounded_text.h"
#include "platform/system.h"

namespace kav {

void RunSetupCommand(char* command, bool beforeExtraction, StartView* view) {
  if (std::strlen(command) >= 1014) return;
  if (Options().commandTail[0]) {
    if (Options().commandTail[0] != ' ') AppendBounded(command, kScriptLineCapacity, " ");
    AppendBounded(command, kScriptLineCapacity, Options().commandTail);
  }

  // The program ends at the closing quote of a quoted name, else at the
  // first blank or (on Windows) right before a slash switch glued to it.
  char* file = command[0] == '"' ? command + 1 : command;
  char parameters[kScriptLineCapacity];
  parameters[0] = 0;
  for (char* p = command; *p;) {
    if (*p == '"') {
      char* close = std::strchr(p + 1, '"');
      if (!close) break;
      *close = ' ';
      p = close;
      continue;
    }
    if (*p == ' ') {
      *p = 0;
      CopyBounded(parameters, sizeof parameters, p + 1);
      break;
    }
#ifdef _WIN32
    // On POSIX the slash separates folders, so it never starts a switch.
    if (p[1] == '/') {
      CopyBounded(parameters, sizeof parameters, p + 1);
      p[1] = 0;
      break;
    }
#endif
    ++p;
  }

  sys::NormaliseSeparators(file);  // a script written with Windows paths

  char extension[16] = {};
  if (const char* dot = ExtensionOf(file)) CopyBounded(extension, sizeof extension, dot);
  const char* verb = EqualNoCase(extension, ".inf") ? "Install" : nullptr;

  char fullName[kNameCapacity];
  if (sys::Exists(file) && sys::FullPath(file, fullName, sizeof fullName)) {
    file = fullName;
  } else if (beforeExtraction) {
    // Presetup runs only what is there, also when it is named without ".exe".
    char withExe[kNameCapacity];
    CopyBounded(withExe, sizeof withExe, file);
    if (!sys::Exists(file) &&
        (!AppendBounded(withExe, sizeof withExe, ".exe") || !sys::Exists(withExe)))
      return;
  }

  sys::ProcessHandle process = sys::kNoProcess;
  bool directProgram = false;
  if (!sys::Launch(file, parameters, verb, false, &process, &directProgram) &&
      !sys::Launch(command, parameters, verb, true, &process, &directProgram))
    return;

  if (Settings().tempMode || beforeExtraction) {
    bool hidden = view && view->HideForWait();
    sys::WaitForProcess(process);
    if (hidden) view->ShowAfterWait();
  }
  sys::CloseProcess(process);

  // A document or setup information file is handed to the program that
  // opens it; give that time before the run goes on or the folder goes.
  if (EqualNoCase(extension, ".exe") || directProgram) return;
  unsigned pause = beforeExtraction ? 200 : Settings().tempMode ? 7000 : 1000;
  sys::SleepMilliseconds(pause);
}

bool CreateTempFolder(char* out, unsigned capacity) {
  char base[kNameCapacity];
  if (!sys::TempFolder(base, sizeof base)) return false;
  AddSeparator(base, sizeof base);
  for (unsigned n = 0; n < 100000; ++n) {
    int length = std::snprintf(out, capacity, "%sKavSFX%u", base, n);
    if (length < 0 || static_cast<unsigned>(length) >= capacity) return false;
    if (sys::Exists(out)) continue;
    // Exclusive creation: a name taken since the test above fails here and
    // the next number is tried.
    if (sys::MakeFolderExclusive(out)) {
      // The temporary folder belongs to the script's settings: TempMode made it.
      ScriptSettings& settings = RunRecord<ScriptSettings>::Current();
      CopyBounded(settings.tempFolder, sizeof settings.tempFolder, out);
      return true;
    }
    // Still a free name: folders cannot be made there at all.
    if (!sys::Exists(out)) return false;
  }
  return false;
}

void CleanUpTempFolder() {
  // Only the folder this run created goes, named by the path stored when it
  // was made: where the run happens to stand at the end says nothing (a run
  // without a temporary folder would otherwise take the current folder).
  if (Settings().tempModeDeclined || !Settings().tempFolder[0]) return;
  char parent[kNameCapacity];
  CopyBounded(parent, sizeof parent, Settings().tempFolder);
  parent[NameStartOf(parent) - parent] = 0;
  // Out of the folder first: Windows cannot remove a current folder.
  if (parent[0]) sys::ChangeFolder(parent);
  sys::RemoveTree(Settings().tempFolder);
  RunRecord<ScriptSettings>::Current().tempFolder[0] = 0;
}

}  // namespace kav
