// SfxState: the process-wide record of one run. Every subsystem that takes
// part in a run reads and writes it directly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/run_status.h"

namespace kav {

constexpr size_t kNameCapacity = 1024;  // 1023 characters and a terminator

struct SfxState {
  char modulePath[kNameCapacity] = {};
  char commandTail[kNameCapacity] = {};
  int silentMode = 0;
  bool silentFromCommandLine = false;

  char* commentText = nullptr;  // heap, NUL-terminated
  size_t commentLength = 0;


  // Script-driven fields.
  bool tempMode = false;
  char* startText = nullptr;
  char* licenseText = nullptr;

  // The module's own options of the command line (taken out of commandTail).
  int action = 0;                               // ModuleAction
  char destinationOption[kNameCapacity] = {};   // -d DIR, made a full path
  int overwriteOption = 0;                      // OverwriteOption; 0 when not given
  char passwordFile[kNameCapacity] = {};        // --password-file=FILE
  char optionError[kNameCapacity] = {};         // why the command line was refused

  // Driver: script commands and temporary mode.
  bool tempModeDeclined = false;                // the TempMode question was answered No
  bool savePath = false;                        // SavePath: remember the chosen folder
  char defaultDestination[kNameCapacity] = {};  // what the last Path computed
  char tempFolder[kNameCapacity] = {};          // the KavSFX folder this run created
};

enum ModuleAction : int { ActionInstall, ActionHelp, ActionVersion, ActionList, ActionTest, ActionBadOption };
enum OverwriteOption : int { OverwriteAsk = 1, OverwriteReplace, OverwriteSkip, OverwriteOlder };

extern SfxState g_sfx;

}  // namespace kav
