#include "driver/shortcut.h"

#include <cstring>

#include "driver/path_text.h"
#include "platform/bounded_text.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "platform/system.h"

namespace kav {
namespace {

int FolderIdOf(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  switch (letter) {
    case 'P':
      return sys::kPrograms;
    case 'S':
      return sys::kStartMenu;
    case 'T':
      return sys::kStartup;
    default:
      return sys::kDesktop;
  }
}

// Splits field 1 into the file the link points to and its arguments.
void SplitSource(const char* text, char* source, char* arguments, size_t capacity) {
  arguments[0] = 0;
  if (text[0] == '"') {
    const char* close = std::strchr(text + 1, '"');
    if (!close) {
      CopyBounded(source, capacity, text + 1);
    } else {
      size_t length = static_cast<size_t>(close - text - 1);
      if (length >= capacity) length = capacity - 1;
      std::memcpy(source, text + 1, length);
      source[length] = 0;
      CopyBounded(arguments, capacity, close + 1);
    }
    sys::NormaliseSeparators(source);
    return;
  }
  CopyBounded(source, capacity, text);
  sys::NormaliseSeparators(source);
  if (sys::Exists(source)) return;
  // The longest prefix that ends before a blank (or a slash switch on
  // Windows) and exists is the file; the rest is its arguments.
  size_t cut = 0;
  for (size_t i = 0; source[i]; ++i) {
    char c = source[i];
#ifdef _WIN32
    bool slash = c == '/';
#else
    bool slash = false;
#endif
    if (c != ' ' && !slash) continue;
    source[i] = 0;
    if (sys::Exists(source)) {
      cut = i;
      const char* rest = text + i;
      if (!slash) {
        while (*rest == ' ') ++rest;
      }
      CopyBounded(arguments, capacity, rest);
    }
    source[i] = c;
  }
  if (cut) source[cut] = 0;
}

// The folder part of a full path; a root keeps its separator.
void FolderOf(const char* path, char* out, size_t capacity) {
  CopyBounded(out, capacity, path);
  char* name = const_cast<char*>(NameStartOf(out));
  if (name == out) {
    out[0] = 0;
    return;
  }
  char root[kNameCapacity];
  RootOf(out, root, sizeof root);
  size_t keep = static_cast<size_t>(name - out);
  if (keep > std::strlen(root) && sys::IsSeparator(out[keep - 1])) --keep;
  out[keep] = 0;
}

}  // namespace

void CreateShortcut(char fields[6][kFieldCapacity]) {
  int folderId = FolderIdOf(fields[0][0]);
  char source[kFieldCapacity], arguments[kFieldCapacity];
  SplitSource(fields[1], source, arguments, kFieldCapacity);

  char target[kNameCapacity];
  if (!sys::FullPath(source, target, sizeof target)) CopyBounded(target, sizeof target, source);

  // Field 2 is a folder inside the location; it may not climb out of it.
  char* subFolder = fields[2];
  sys::NormaliseSeparators(subFolder);
  if (IsRootedPath(subFolder) || HasParentReference(subFolder)) return;

  char linkFolder[kNameCapacity] = {};
  if (!sys::SpecialFolder(folderId, linkFolder, sizeof linkFolder)) linkFolder[0] = 0;
  AddSeparator(linkFolder, sizeof linkFolder);
  if (subFolder[0]) {
    if (!AppendBounded(linkFolder, sizeof linkFolder, subFolder)) return;
    AddSeparator(linkFolder, sizeof linkFolder);
  }

  char linkPath[kNameCapacity];
  CopyBounded(linkPath, sizeof linkPath, linkFolder);
  char* namePart = linkPath + std::strlen(linkPath);
  char nameSource[kFieldCapacity];
  CopyBounded(nameSource, sizeof nameSource, fields[4][0] ? fields[4] : fields[1]);
  sys::NormaliseSeparators(nameSource);
  if (!AppendBounded(linkPath, sizeof linkPath, NameStartOf(nameSource))) return;
  const char* wanted = sys::ShortcutExtension();
  char* extension = const_cast<char*>(ExtensionOf(namePart));
  // A name written for Windows ends in ".lnk": that becomes our own extension.
  if (extension && EqualNoCase(extension, ".lnk") && !EqualNoCase(wanted, ".lnk")) {
    *extension = 0;
    extension = nullptr;
  }
  if (!extension || !EqualNoCase(extension, wanted)) {
    if (!AppendBounded(linkPath, sizeof linkPath, wanted)) return;
  }

  sys::MakeFolders(linkPath, true);
  char workingFolder[kNameCapacity];
  FolderOf(target, workingFolder, sizeof workingFolder);
  sys::WriteShortcut(target, linkPath, fields[3][0] ? fields[3] : nullptr,
                     arguments[0] ? arguments : nullptr, fields[5][0] ? fields[5] : nullptr,
                     workingFolder[0] ? workingFolder : nullptr);
  if (linkFolder[0]) sys::NotifyFolderChanged(linkFolder);
}

void MakeRegistryValueName(const char* path, char* name, size_t capacity) {
  CopyBounded(name, capacity, path);
  for (char* p = name; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') *p = '%';
}

namespace {
// A saved folder that was found but not offered, for the log of Install.
char g_untrustedSaved[kNameCapacity];
}  // namespace

void StoreChosenDestination(const char* chosen) {
  // A temporary folder is never a destination to come back to: it is gone
  // after the run, and its name may be someone else's next time.
  if (!Settings().savePath || Settings().tempMode || !Settings().defaultDestination[0]) return;
  char name[kNameCapacity];
  MakeRegistryValueName(Settings().defaultDestination, name, sizeof name);
  sys::StoreSavedValue(name, chosen);
}

void LoadSavedDestination(char* path) {
  if (!Settings().savePath) return;
  char name[kNameCapacity], saved[kNameCapacity];
  MakeRegistryValueName(path, name, sizeof name);
  if (!sys::LoadSavedValue(name, saved, sizeof saved)) return;
  if (!sys::SavedFolderTrusted(saved)) {
    CopyBounded(g_untrustedSaved, sizeof g_untrustedSaved, saved);
    return;
  }
  CopyBounded(path, kNameCapacity, saved);
}

void LogUntrustedSavedDestination() {
  if (!g_untrustedSaved[0]) return;
  LogLine(LoadText(MsgSavedFolderNotUsed), g_untrustedSaved);
  g_untrustedSaved[0] = 0;
}

}  // namespace kav
