// The script of the archive comment: thirteen commands, each acting in its
// own phase of the run.
#pragma once

namespace kav {

class StartView;

// The phases in the values their callers pass; a run goes 7, 0, 3, 1, 5, 2, 6, 4.
enum class ScriptPhase : int {
  StartTexts = 0,       // Text, Title, Path
  TempFolder = 1,       // TempMode: the folder and its question
  DeleteFiles = 2,      // Delete
  LicenseText = 3,      // License
  RunSetup = 4,         // Setup, after the start dialog
  RunPresetup = 5,      // Presetup
  CreateShortcuts = 6,  // Shortcut
  PreScan = 7,          // Silent, TempMode, SavePath before anything is shown
};

// Runs every command of this phase in the order of the text. view is the
// start dialog (none in RunSetup); with no text nothing happens.
void RunScript(StartView* view, const char* text, ScriptPhase phase);

// Test seam: while this lives, observe is told of every phase that
// RunScript runs over a text.
class ScriptPhaseObserverForTests {
 public:
  explicit ScriptPhaseObserverForTests(void (*observe)(ScriptPhase phase));
  ~ScriptPhaseObserverForTests();
  ScriptPhaseObserverForTests(const ScriptPhaseObserverForTests&) = delete;
  ScriptPhaseObserverForTests& operator=(const ScriptPhaseObserverForTests&) = delete;

 private:
  void (*previous_)(ScriptPhase phase);
};

// What a list shows of a script: its Title (empty when none), whether it has
// a License and the first Setup command (empty when none).
struct ScriptFacts {
  char title[1024] = {};
  char setup[1024] = {};
  bool license = false;
  bool tempMode = false;
};
void DescribeScript(const char* text, ScriptFacts& facts);

// The commands with effects outside the dialog, callable on their own.
void DeleteMatching(const char* mask);
void TakeDestinationFromPath(StartView* view, const char* value);

}  // namespace kav
