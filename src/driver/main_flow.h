// The start of a run, before any window exists.
#pragma once

namespace kav {

// Takes commandTail and the silent switch out of the raw command line.
void ParseCommandLine(const char* commandLine);

// Lead-byte table, command line, modulePath, "sfxname" in the environment,
// the translation block and the temporary-folder clean-up of a fatal stop.
// POSIX front ends hand over argv (ignored on Windows).
void BeginRun(int argc, char** argv);

}  // namespace kav
