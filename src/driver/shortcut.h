// Shortcuts of the Shortcut command and the saved destination of SavePath.
#pragma once
#include <cstddef>

namespace kav {

constexpr size_t kFieldCapacity = 4096;

// The six fields: location letter, source (and arguments), folder inside the
// location, description, link name, icon location. Failures are silent.
void CreateShortcut(char fields[6][kFieldCapacity]);

// Copies path with every colon, backslash and slash replaced by "%".
void MakeRegistryValueName(const char* path, char* name, size_t capacity);
// Remembers the chosen folder for the script's Path (with SavePath).
void StoreChosenDestination(const char* chosen);
// Replaces path (1024 bytes) by the folder remembered for it (with SavePath).
// A saved folder that is not the user's alone is not offered; the default
// stays and Install says why in the log (LogUntrustedSavedDestination).
void LoadSavedDestination(char* path);
void LogUntrustedSavedDestination();

}  // namespace kav
