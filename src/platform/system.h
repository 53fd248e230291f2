// The operating-system services that the run itself needs: its command line
// and module path, the environment, current/temporary/special folders, folder
// scans and removal for the Delete command and the temporary folder, starting
// and waiting for setup programs, the per-user store of saved destinations,
// and shortcut files. Each backend (posix/, win32/) implements them; the
// driver above stays portable. Paths are narrow ANSI (Windows) or the bytes
// of the file system (POSIX).
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav::sys {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
// Windows accepts both slashes; POSIX names may contain backslashes.
inline bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Scripts are written with Windows paths; on POSIX their backslashes are the
// folder separator. No effect on Windows.
void NormaliseSeparators(char* path);

// ---- Process --------------------------------------------------------------

// POSIX has no command line: main() hands over argv and the backend rebuilds
// one ("program path" in double quotes, then each argument after one blank,
// arguments with blanks in double quotes). No effect on Windows.
void SetProcessArguments(int argc, char** argv);
// The raw command line of the process (cut at capacity - 1).
void RawCommandLine(char* out, size_t capacity);
// Full path of the running module file; false when it cannot be had.
bool ModulePath(char* out, size_t capacity);
void SleepMilliseconds(unsigned ms);

// ---- Environment ----------------------------------------------------------

bool SetEnvironment(const char* name, const char* value);
// %NAME% becomes the value of NAME; an unknown name or an unpaired percent
// sign stays as written. The result is always terminated.
void ExpandEnvironment(const char* text, char* out, size_t capacity);

// ---- Folders and entries --------------------------------------------------

bool CurrentFolder(char* out, size_t capacity);
bool ChangeFolder(const char* path);
// Creates the destination folder with every missing parent and makes it the
// current folder. widePath, when not empty, is the same path in full (the
// narrow form may have lost letters its code page lacks); Windows also takes
// paths beyond its old 260-character limit here.
bool EnterDestination(const char* path, const char16_t* widePath);
// The user's temporary folder, ending with a separator.
bool TempFolder(char* out, size_t capacity);
// The default base of relative Path values ("Program Files" on Windows).
bool ProgramFilesFolder(char* out, size_t capacity);
// Shortcut locations, by the shell's folder ids.
enum SpecialFolderId : int { kDesktop = 16, kPrograms = 2, kStartMenu = 11, kStartup = 7 };
bool SpecialFolder(int id, char* out, size_t capacity);

bool Exists(const char* path);
// A symbolic link, junction or other reparse point (not followed).
bool IsLink(const char* path);
bool FullPath(const char* name, char* out, size_t capacity);
// Creates every missing folder of path (the last component too unless
// parentsOnly). Failures of single steps are ignored.
void MakeFolders(const char* path, bool parentsOnly);
// Creates a folder that did not exist before this call, private to the user.
// False when anything already has that name (or on any failure).
bool MakeFolderExclusive(const char* path);
bool RemoveEmptyFolder(const char* path);
// Removes a folder and everything in it. Links and junctions inside are
// removed themselves, never followed; a link passed as path is only unlinked.
bool RemoveTree(const char* path);

// Visits the entries matching a mask (a folder part and a file-name pattern
// with * and ?), skipping "." and "..". isFolder is false for links. The
// visitor returns false to end the scan.
using EntryVisitor = bool (*)(void* context, const char* fullName, bool isFolder);
void ScanMask(const char* mask, EntryVisitor visitor, void* context);

void ClearAttributes(const char* path);
bool RemoveFile(const char* path);
bool MoveEntry(const char* from, const char* to);
// Schedules a file for deletion at the next restart where the system can.
void RemoveAtRestart(const char* path);

// ---- Programs -------------------------------------------------------------

using ProcessHandle = intptr_t;
constexpr ProcessHandle kNoProcess = 0;

// Starts file with parameters (may be empty) in the current folder; verb
// "Install" for setup information files, else null. showErrors lets the
// system show its own failure message. *process receives a handle to wait
// for, or kNoProcess.
// *directProgram tells that file was started as a program of its own (on
// POSIX an executable file; never on Windows, where the extension decides).
bool Launch(const char* file, const char* parameters, const char* verb, bool showErrors,
            ProcessHandle* process, bool* directProgram);
// Waits until the process has ended (waiting input messages of the thread
// are dropped, one per 100 ms, meanwhile).
void WaitForProcess(ProcessHandle process);
void CloseProcess(ProcessHandle process);

// ---- Saved destinations ---------------------------------------------------

bool LoadSavedValue(const char* name, char* out, size_t capacity);
bool StoreSavedValue(const char* name, const char* value);
// Whether a saved destination may be offered again. On POSIX only a folder
// of the user's own that no other user can write to (another user could
// otherwise have put things in place for the next install). Always true on
// Windows, where the value lives in the user's own registry hive.
bool SavedFolderTrusted(const char* path);

// ---- Shortcuts ------------------------------------------------------------

// ".lnk" on Windows, ".desktop" on POSIX.
const char* ShortcutExtension();
bool WriteShortcut(const char* target, const char* linkPath, const char* description,
                   const char* arguments, const char* iconLocation, const char* workingFolder);
void NotifyFolderChanged(const char* folder);

// ---- Resources ------------------------------------------------------------

// The module carries a dialog resource named "RTL" (right-to-left layout).
bool HasRightToLeftResource();

}  // namespace kav::sys
