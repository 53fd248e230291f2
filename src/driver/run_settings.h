// The records of a run that the driver fills: the module's command line and
// the script's settings. Each is written by its reader (module_options.cpp,
// the script and its temporary folder) and only read by everyone else.
#pragma once
#include "platform/name_capacity.h"
#include "platform/owned_text.h"
#include "platform/run_services.h"
#include "platform/run_status.h"

namespace kav {

enum class ModuleAction : unsigned char { Install, Help, Version, List, Test, BadOption };
enum class OverwriteOption : unsigned char { NotGiven, Ask, Replace, Skip, Older };

// How much of the run is shown: Full shows nothing unless something goes
// wrong; the two Start levels start at once with the dialog visible, the
// first of them with the destination fixed (the script's Silent=2 and any
// other digit from 3 to 9).
enum class SilentMode : unsigned char { Off, Full, StartFixedFolder, Start };

// What the command line says, filled once at the start of the run.
struct ModuleOptions {
  char modulePath[kNameCapacity] = {};
  char commandTail[kNameCapacity] = {};  // for Setup: without the module's own options
  bool silent = false;                   // the silent switch
  ModuleAction action = ModuleAction::Install;
  char destination[kNameCapacity] = {};  // -d DIR, made a full path
  OverwriteOption overwrite = OverwriteOption::NotGiven;
  char passwordFile[kNameCapacity] = {};  // --password-file=FILE
  char optionError[kNameCapacity] = {};   // why the command line was refused
};

// What the archive's script has set so far.
struct ScriptSettings {
  OwnedText script;  // the archive comment
  OwnedText startText;
  OwnedText licenseText;
  SilentMode silent = SilentMode::Off;
  ReplacePolicy replace = ReplacePolicy::Ask;
  bool tempMode = false;
  bool tempModeDeclined = false;                // the TempMode question was answered No
  bool savePath = false;                        // remember the chosen folder
  char defaultDestination[kNameCapacity] = {};  // what the last Path computed
  char tempFolder[kNameCapacity] = {};          // the temporary folder this run created
};

template <>
ModuleOptions& RunRecord<ModuleOptions>::Idle();
template <>
ScriptSettings& RunRecord<ScriptSettings>::Idle();

inline const ModuleOptions& Options() { return RunRecord<ModuleOptions>::Current(); }
inline const ScriptSettings& Settings() { return RunRecord<ScriptSettings>::Current(); }

// The silent switch of the command line wins over the script.
inline SilentMode RunSilentMode() { return Options().silent ? SilentMode::Full : Settings().silent; }

// What happens to existing files when extraction starts: the command line's
// --overwrite, else the script's Overwrite.
ReplacePolicy StartingReplacePolicy();

// All records of one run, owned by whoever runs it (main, a test). The
// services are the caller's (front end, exit) and the driver's own: the
// loaded translation and the removal of the run's temporary folder on a
// fatal stop, unless the caller gave others.
struct ModuleRun {
  explicit ModuleRun(const RunServices& given = {});

  RunRecord<RunServices> services;
  RunRecord<ModuleOptions> options;
  RunRecord<ScriptSettings> settings;
  RunRecord<RunStatus> status;
  RunRecord<PasswordHolder> password;
};

}  // namespace kav
