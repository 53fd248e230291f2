// Loading system libraries by the system folder only. A self-extractor is
// usually started from a downloads folder, where a planted DLL carrying the
// name of a system library would otherwise be found first.
#pragma once
#include <windows.h>

namespace kav::win {

// Restricts the process's own DLL search to the system folder where the
// system offers it. Called first thing at start.
void RestrictDllSearch();

// Loads a library from the system folder (by flag where supported, else by
// its full path in the system folder). Null when it is not there.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace kav::win
