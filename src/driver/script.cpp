// RunScript and the thirteen commands.
#include "driver/script.h"

#include <cstdlib>
#include <cstring>

#include "driver/path_text.h"
#include "driver/run_settings.h"
#include "driver/script_reader.h"
#include "driver/setup_launch.h"
#include "driver/shortcut.h"
#include "driver/start_view.h"
#include "platform/bounded_text.h"
#include "platform/error_sink.h"
#include "platform/messages.h"
#include "platform/system.h"

namespace kav {
namespace {

// The script is the one writer of its settings.
ScriptSettings& Own() { return RunRecord<ScriptSettings>::Current(); }

// The values index kCommandNames, so both lists must keep the same order; RunScript takes the
// first name that matches without regard to case.
enum Command : int {
  CmdDelete,
  CmdText,
  CmdTitle,
  CmdPath,
  CmdSilent,
  CmdOverwrite,
  CmdSetup,
  CmdTempMode,
  CmdLicense,
  CmdPresetup,
  CmdExtSign,
  CmdShortcut,
  CmdSavePath,
  kCommandCount
};

// A script line whose name matches none of these is passed over in every phase.
const char* const kCommandNames[kCommandCount] = {
    "Delete", "Text",     "Title",  "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath"};

// Null outside tests; ScriptPhaseObserverForTests sets it and puts back the one before.
void (*g_phaseObserver)(ScriptPhase phase) = nullptr;

// The buffers of one script line; one set lives for one RunScript call.
struct LineBuffers {
  // ReadScriptLine fills name and value. The value of every line is also split into the six
  // fields, and question takes the part before "@" of a TempMode value.
  char name[kScriptLineCapacity];
  char value[kScriptLineCapacity];
  char fields[6][kFieldCapacity];
  char question[kScriptLineCapacity];
};

// Shared by every DeleteOne call of one ScanMask: folder is the current folder the mask was built
// on, and wildcards tells whether the relative mask held any.
struct DeleteContext {
  char folder[kNameCapacity];
  bool wildcards;
};

// Called for each entry the mask matches. Attributes are cleared first so that read-only entries
// can go, and only the root-folder guard returns false.
bool DeleteOne(void* context, const char* fullName, bool isFolder) {
  auto* del = static_cast<DeleteContext*>(context);
  sys::ClearAttributes(fullName);
  if (isFolder) {
    // A wildcard run at the root of a drive would take whole system folders
    // with it: the command ends at the first folder there.
    char root[kNameCapacity];
    RootOf(del->folder, root, sizeof root);
    AddSeparator(root, sizeof root);
    size_t length = std::strlen(del->folder);
    // With folder "C:\" the length is 3 and the command stops. With "C:\A" it is 4, longer than
    // the root "C:\", so the folder goes. A mask without wildcards still removes a folder named at
    // the root.
    if ((length < 4 || length <= std::strlen(root)) && del->wildcards) return false;
    sys::RemoveTree(fullName);
  }
  // A link or junction goes as a link; what it points to stays.
  if (!isFolder && sys::IsLink(fullName)) sys::RemoveTree(fullName);
  // The entry may already be gone after RemoveTree, and that counts as done.
  if (!sys::Exists(fullName)) return true;
  if (sys::RemoveFile(fullName)) return true;
  // In use: move it aside and let the system delete it at the next restart.
  char aside[kNameCapacity + 32];
  // The first free name of the form fullName.N.tmp is used: "a.dll" tries "a.dll.0.tmp", then
  // "a.dll.1.tmp". If the move fails, the entry stays and nothing is scheduled.
  for (unsigned n = 0; n < 100000; ++n) {
    size_t used = std::strlen(fullName);
    // Room is needed for ".", up to five digits and ".tmp" with its terminator; a name too long
    // for that is left in place.
    if (used + 24 > sizeof aside) return true;
    std::memcpy(aside, fullName, used);
    char number[24];
    unsigned value = n, digits = 0;
    // Digits come out lowest first and are copied back in reverse below.
    do {
      number[digits++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    aside[used++] = '.';
    while (digits) aside[used++] = number[--digits];
    std::memcpy(aside + used, ".tmp", 5);
    if (sys::Exists(aside)) continue;
    if (sys::MoveEntry(fullName, aside)) sys::RemoveAtRestart(aside);
    break;
  }
  return true;
}

// The mask may not leave the destination: no root, no drive, no "..", and no
// folder on its way that is a link or junction to elsewhere.
bool MaskStaysInside(const char* folder, const char* value) {
  // An empty mask is refused as well.
  if (!*value || IsRootedPath(value) || HasParentReference(value)) return false;
  char path[kNameCapacity];
  if (!CopyBounded(path, sizeof path, folder)) return false;
  AddSeparator(path, sizeof path);
  size_t base = std::strlen(path);
  if (!AppendBounded(path, sizeof path, value)) return false;
  // Only the folders below the destination are tested, each at the separator that ends it: folder
  // "D:\x" with "a\b\*.txt" tests "D:\x\a" and "D:\x\a\b". The last part is left to DeleteOne,
  // which removes a link as a link.
  for (size_t i = base; path[i]; ++i) {
    if (!sys::IsSeparator(path[i])) continue;
    char kept = path[i];
    path[i] = 0;
    bool link = sys::IsLink(path);
    path[i] = kept;
    if (link) return false;
  }
  return true;
}

void AppendStartText(const char* text) { Own().startText.Append(text, "<br>"); }

void SetSilent(const char* value) {
  // Once fully silent, always.
  if (Own().silent == SilentMode::Full) return;
  // Only the first character counts: "0" gives Off, "1" gives Full, "3" to "9" give Start, and
  // anything else, "2" or an empty value included, gives StartFixedFolder.
  char digit = value[0];
  Own().silent = digit == '0'                   ? SilentMode::Off
                 : digit == '1'                 ? SilentMode::Full
                 : digit >= '3' && digit <= '9' ? SilentMode::Start
                                                : SilentMode::StartFixedFolder;
}

void SetOverwrite(const char* value, bool hasValue) {
  // The command line's --overwrite, when given, has the last word
  // (StartingReplacePolicy).
  char first = hasValue ? value[0] : 0;
  switch (first) {
    case 0:
    case '1':
      Own().replace = ReplacePolicy::Always;
      break;
    case '0':
      Own().replace = ReplacePolicy::Ask;
      break;
    case '2':
      Own().replace = ReplacePolicy::Never;
      break;
    default:
      break;
  }
}

void PrepareTempFolder(StartView* view, LineBuffers& line) {
  // The question comes first, so a No leaves nothing behind; the folder is
  // then created right away, by this run alone.
  if (line.value[0] && !Options().silent) {
    char* question = line.fields[0];
    char* title = line.fields[1];
    char* atQuestion = line.question;
    const char* atTitle = "";
    // The "question@title" form holds only when the value has no comma. "Extract?@Setup" asks
    // "Extract?" under the title "Setup", while a value with commas takes its question and title
    // from the first two fields.
    if (!std::strchr(line.value, ',')) {
      if (const char* at = std::strchr(line.value, '@')) {
        size_t length = static_cast<size_t>(at - line.value);
        std::memcpy(atQuestion, line.value, length);
        atQuestion[length] = 0;
        atTitle = at + 1;
      }
    }
    if (*atTitle) {
      question = atQuestion;
      title = const_cast<char*>(atTitle);
    }
    UnescapeText(question);
    // After unescaping, the question is cut to 2048 characters.
    if (std::strlen(question) > 2048) question[2048] = 0;
    // With no dialog to ask, the answer counts as No; tempModeDeclined then keeps
    // CleanUpTempFolder from removing anything.
    if (!view || !view->AskYesNo(question, title)) {
      Own().tempModeDeclined = true;
      Status().Cancel();
      if (view) view->EndDialog(1);
      return;
    }
  }
  char folder[kNameCapacity];
  if (!CreateTempFolder(folder, sizeof folder)) {
    // Extracting anywhere else would run Setup in a folder the user never
    // chose and leave the files behind: the run cannot go on.
    char base[kNameCapacity] = {};
    sys::TempFolder(base, sizeof base);
    g_errors.ReportError(LoadText(MsgTempFolderNotCreated), base);
    g_errors.Abort(OutputNotCreated);
  }
  if (view) view->SetDestination(folder);
}

void CarryOut(int command, StartView* view, ScriptPhase phase, LineBuffers& line, bool hasValue,
              const char* next) {
  // Most commands act only in their own phase. Silent and Overwrite are applied in every phase
  // that reaches them, so the later line of either wins in each pass.
  switch (command) {
    case CmdDelete:
      if (phase == ScriptPhase::DeleteFiles) DeleteMatching(line.value);
      break;
    case CmdText:
      if (phase != ScriptPhase::StartTexts) break;
      if (hasValue) {
        AppendStartText(line.value);
      } else if (char* block = ReadScriptBlock(next)) {
        AppendStartText(block);
        std::free(block);
      }
      break;
    case CmdTitle:
      if (phase == ScriptPhase::StartTexts && view) view->SetTitle(line.value);
      break;
    case CmdPath:
      if (phase == ScriptPhase::StartTexts) TakeDestinationFromPath(view, line.value);
      break;
    case CmdSilent:
      SetSilent(line.value);
      break;
    case CmdOverwrite:
      SetOverwrite(line.value, hasValue);
      break;
    case CmdSetup:
      if (phase == ScriptPhase::RunSetup) RunSetupCommand(line.value, false, view);
      break;
    case CmdPresetup:
      if (phase == ScriptPhase::RunPresetup) RunSetupCommand(line.value, true, view);
      break;
    case CmdTempMode:
      // TempMode forces a silent start with a fixed folder unless another Silent level is already
      // set. It also marks the run, so RunSetupCommand waits for Setup and pauses longer after it.
      if (phase == ScriptPhase::PreScan) {
        if (Own().silent == SilentMode::Off) Own().silent = SilentMode::StartFixedFolder;
        Own().tempMode = true;
      } else if (phase == ScriptPhase::TempFolder) {
        PrepareTempFolder(view, line);
      }
      break;
    case CmdLicense:
      if (phase != ScriptPhase::LicenseText) break;
      if (line.value[0] && view) view->SetLicenseTitle(line.value);
      // The block replaces any earlier license text and is handed to Adopt rather than freed here.
      if (char* block = ReadScriptBlock(next)) {
        Own().licenseText.Adopt(block, std::strlen(block));
      }
      break;
    case CmdShortcut:
      if (phase == ScriptPhase::CreateShortcuts) CreateShortcut(line.fields);
      break;
    case CmdSavePath:
      if (phase == ScriptPhase::PreScan) Own().savePath = true;
      break;
    default:  // ExtSign
      break;
  }
}

}  // namespace

// Saving the previous observer lets nested observers unwind in reverse order.
ScriptPhaseObserverForTests::ScriptPhaseObserverForTests(void (*observe)(ScriptPhase phase))
    : previous_(g_phaseObserver) {
  g_phaseObserver = observe;
}
ScriptPhaseObserverForTests::~ScriptPhaseObserverForTests() { g_phaseObserver = previous_; }

// The mask is relative to the current folder. Nothing is deleted when that folder cannot be read,
// when the mask leaves it, or when the full mask is too long. For example, in "C:\App" the mask
// "old\*.tmp" becomes "C:\App\old\*.tmp" with wildcards set.
void DeleteMatching(const char* value) {
  DeleteContext context;
  if (!sys::CurrentFolder(context.folder, sizeof context.folder)) return;
  char relative[kScriptLineCapacity];
  CopyBounded(relative, sizeof relative, value);
  sys::NormaliseSeparators(relative);
  if (!MaskStaysInside(context.folder, relative)) return;
  char mask[kNameCapacity];
  CopyBounded(mask, sizeof mask, context.folder);
  AddSeparator(mask, sizeof mask);
  if (!AppendBounded(mask, sizeof mask, relative)) return;
  context.wildcards = HasWildcards(relative);
  sys::ScanMask(mask, DeleteOne, &context);
}

void TakeDestinationFromPath(StartView* view, const char* value) {
  const char* text = value[0] == '"' ? value + 1 : value;
  // A value too long for a name is ignored, and nothing changes.
  if (std::strlen(text) >= kNameCapacity) return;
  char given[kNameCapacity];
  CopyBounded(given, sizeof given, text);
  sys::NormaliseSeparators(given);
  char destination[kNameCapacity];
  // ".\x" stays relative as "x". A value starting with a separator or a drive is taken as given,
  // and any other name goes under the program files folder, so "MyApp" becomes that folder plus
  // "\MyApp".
  if (given[0] == '.' && sys::IsSeparator(given[1])) {
    CopyBounded(destination, sizeof destination, given + 2);
  } else if (sys::IsSeparator(given[0]) || (given[0] && given[1] == ':')) {
    CopyBounded(destination, sizeof destination, given);
  } else if (sys::ProgramFilesFolder(destination, sizeof destination)) {
    AddSeparator(destination, sizeof destination);
    // If the name would not fit, the destination is the program files folder alone.
    if (std::strlen(destination) + std::strlen(given) < kNameCapacity - 1)
      AppendBounded(destination, sizeof destination, given);
  } else {
    CopyBounded(destination, sizeof destination, given);
  }
  size_t length = std::strlen(destination);
  // The leading quote is dropped above and the closing one here, so a quoted C:\App loses both
  // quotes.
  if (length > 0 && destination[length - 1] == '"') destination[length - 1] = 0;
  // defaultDestination keeps the computed path from before a saved folder may replace destination;
  // StoreChosenDestination also names its saved value after it.
  CopyBounded(Own().defaultDestination, sizeof Own().defaultDestination, destination);
  LoadSavedDestination(destination);
  if (!view) return;
  view->SetDestination(destination);
  // Both are offered as choices, the saved one only when it differs.
  view->AddDestinationChoice(Own().defaultDestination);
  if (std::strcmp(destination, Own().defaultDestination) != 0) view->AddDestinationChoice(destination);
}

// One pass over all lines, without phases: the facts start empty, the first Title and the first
// Setup are kept, and License or TempMode anywhere sets its flag.
void DescribeScript(const char* text, ScriptFacts& facts) {
  facts = ScriptFacts{};
  if (!text) return;
  auto* line = static_cast<LineBuffers*>(std::malloc(sizeof(LineBuffers)));
  if (!line) return;
  bool lineCut = false, hasValue = false;
  const char* p = text;
  while ((p = ReadScriptLine(p, line->name, line->value, kScriptLineCapacity, &lineCut, &hasValue))) {
    if (EqualNoCase(line->name, "Title") && !facts.title[0])
      CopyBounded(facts.title, sizeof facts.title, line->value);
    else if (EqualNoCase(line->name, "Setup") && !facts.setup[0])
      CopyBounded(facts.setup, sizeof facts.setup, line->value);
    else if (EqualNoCase(line->name, "License"))
      facts.license = true;
    else if (EqualNoCase(line->name, "TempMode"))
      facts.tempMode = true;
  }
  std::free(line);
}

void RunScript(StartView* view, const char* text, ScriptPhase phase) {
  if (!text) return;
  // The observer hears of the phase even when the buffers below cannot be allocated.
  if (g_phaseObserver) g_phaseObserver(phase);
  // One line's buffers (some 36 KB) live on the heap for this call: off the
  // dialog's stack, and (unlike a static) no zeros stored in the module file.
  auto* buffers = static_cast<LineBuffers*>(std::malloc(sizeof(LineBuffers)));
  if (!buffers) return;
  LineBuffers& line = *buffers;
  bool lineCut = false, hasValue = false;
  const char* p = text;
  while ((p = ReadScriptLine(p, line.name, line.value, kScriptLineCapacity, &lineCut, &hasValue))) {
    // Missing fields come back empty, since SplitScriptField clears its field before it returns
    // null.
    const char* field = SplitScriptField(line.value, line.fields[0], kFieldCapacity);
    for (int i = 1; i < 6; ++i) field = SplitScriptField(field, line.fields[i], kFieldCapacity);
    for (int command = 0; command < kCommandCount; ++command) {
      if (EqualNoCase(line.name, kCommandNames[command])) {
        // p is already past this line, so a command that reads a block starts at the next line.
        CarryOut(command, view, phase, line, hasValue, p);
        break;
      }
    }
  }
  std::free(buffers);
}

// The record the accessors give outside any run (a unit test of one function).
namespace {
ScriptSettings g_idleSettings;
}  // namespace

template <>
ScriptSettings& RunRecord<ScriptSettings>::Idle() {
  return g_idleSettings;
}

}  // namespace kav
