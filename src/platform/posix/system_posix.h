// Helpers shared by the POSIX files of the run's system services.
#pragma once
#include <sys/types.h>

#include <cstddef>

namespace kav::sys {

// $HOME, or the password database's home folder.
bool HomeFolder(char* out, size_t capacity);
// An XDG base folder: the variable when it holds an absolute path, else
// $HOME followed by fallback (such as "/.config").
bool XdgFolder(const char* variable, const char* fallback, char* out, size_t capacity);
// Writes a whole file through a temporary file in the same folder and a
// rename, so readers see either the old or the new content; mode applies.
bool WriteFileAtomically(const char* path, const char* data, size_t length, unsigned mode);
bool SpawnProgram(const char* program, char* const* argv, bool searchPath, pid_t* pid);

}  // namespace kav::sys
