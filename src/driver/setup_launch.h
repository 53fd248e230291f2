// Setup and Presetup programs, and the temporary folder of TempMode.
#pragma once

namespace kav {

class StartView;

// Starts one Setup (beforeExtraction clear) or Presetup command and waits for
// it in temporary mode and for Presetup. command is a buffer of 4096
// characters that is changed in place. view may be null. Failures are silent.
void RunSetupCommand(char* command, bool beforeExtraction, StartView* view);

// Creates this run's temporary folder: the first "KavSFX<n>" under the
// user's temporary folder that can be created anew (a name that appears
// meanwhile is skipped, never reused). Stores it in the script settings' tempFolder.
bool CreateTempFolder(char* out, unsigned capacity);

// Removes the temporary folder this run created (the settings' tempFolder) with all
// it holds, from its parent, never following links. Nothing else, whatever
// the current folder is.
void CleanUpTempFolder();

}  // namespace kav
