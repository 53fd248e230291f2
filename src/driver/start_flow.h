// The steps of the start dialog and of the end of the run, written once for
// every front end. A front end calls StartDialogInitialise when its dialog
// opens, StartDialogInstall and StartDialogCancel for its buttons (Browse is
// its own), and EndRun once the dialog has ended and its panes are gone.
#pragma once

namespace kav {

class StartView;

void StartDialogInitialise(StartView& view);
void StartDialogInstall(StartView& view);
void StartDialogCancel(StartView& view);

// After the dialog: the setup phase, the temporary-folder clean-up, the
// password wiped. Returns the exit code; EndRun ends the process with it.
int FinishRun();
[[noreturn]] void EndRun();

}  // namespace kav
