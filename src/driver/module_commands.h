// What the module does instead of installing when its command line asks for
// it: the usage, its version, a list or a test of the archive, or a refusal
// of a bad option. Nothing is extracted and nothing runs.
#pragma once

namespace kav {

// Runs the command line's action (not Install) over the module's own archive; the
// text goes out through Ui().WriteOutput and the log. Returns the exit code.
int RunModuleCommand();

// Lists the archive in path: one line per entry and the totals.
int ListArchive(const char* path);

// Wipes the password and ends the process with code.
[[noreturn]] void EndCommandRun(int code);

}  // namespace kav
