// The start of a run, before any window exists.
#pragma once
#include "driver/module_options.h"

namespace kav {


// Lead-byte table, command line, modulePath, "sfxname" in the environment,
// the translation block and the temporary-folder clean-up of a fatal stop.
// POSIX front ends hand over argv (ignored on Windows).
void BeginRun(int argc, char** argv);

}  // namespace kav
