// The module's own command line: the silent switch, the options a user or an
// administrator gives the self-extractor itself, and the tail that Setup and
// Presetup programs receive.
#pragma once

namespace kav {

// Reads the raw command line into the run's options: commandTail (without the module's
// options), the silent switch, action, destinationOption, overwriteOption,
// passwordFile, and optionError for a refused option. "--" ends the module's
// options: everything after it is tail and is not scanned for the switch.
void ParseCommandLine(const char* commandLine);

// Reads the first line of the password file into the run's password; false
// (with optionError set) when the file cannot be read or the line is empty
// or too long.
bool ReadPasswordFile();

// The usage text: the title (the script's Title, or null), the options, the
// exit codes. Lines end with "\n".
void FormatUsage(char* out, unsigned capacity, const char* program, const char* title);

extern const char kModuleVersion[];

}  // namespace kav
