#include "extract/overwrite.h"

#include <cstdio>
#include <cstring>

#include "platform/bounded_text.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/extract_os.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kav {
namespace {

// Replaces the file-name part of path by leaf (bounded).
void ReplaceNamePart(char* path, const char* leaf) {
  char* start = NameStart(path);
  size_t keep = static_cast<size_t>(start - path);
  if (keep >= kNameCapacity - 1) return;
  CopyBounded(start, kNameCapacity - keep, leaf);
}

bool HasFolderPart(const char* name) { return NameStart(name) != name; }

constexpr size_t kRenameCapacity = 80;

// "Replace older files only": the existing file goes when its modification
// time is before the entry's (both as DOS times, so the 2-second steps of
// the entry's time do not make every file look newer).
bool ExistingIsOlder(const char* name, uint32_t entryDosTime) {
  FoundEntry found;
  return FindOne(name, nullptr, found) && found.dosTime < entryDosTime;
}

}  // namespace

char ConfirmReplace(char* name, uint64_t size, uint32_t dosTime) {
  for (;;) {
    ReplaceChoice choice;
    switch (Status().replace) {
      case ReplacePolicy::Always:
        choice = ReplaceChoice::Yes;
        break;
      case ReplacePolicy::Never:
        choice = ReplaceChoice::No;
        break;
      case ReplacePolicy::Older:
        choice = ExistingIsOlder(name, dosTime) ? ReplaceChoice::Yes : ReplaceChoice::No;
        break;
      case ReplacePolicy::Ask:
      default:
        choice = Ui().ShowReplacePrompt(name, size, dosTime);
        break;
    }

    switch (choice) {
      case ReplaceChoice::YesToAll:
        Status().replace = ReplacePolicy::Always;
        [[fallthrough]];
      case ReplaceChoice::Yes:
        return 'Y';
      case ReplaceChoice::NoToAll:
        Status().replace = ReplacePolicy::Never;
        [[fallthrough]];
      case ReplaceChoice::No:
        return 'N';
      case ReplaceChoice::Rename: {
        // The prompt shows the current name and writes at most 79 characters
        // of new name into the same buffer.
        char kept[kNameCapacity];
        CopyBounded(kept, sizeof kept, name);
        if (Ui().ShowRenamePrompt(name, kRenameCapacity) && name[0] != 0) return 'R';
        CopyBounded(name, kNameCapacity, kept);
        continue;  // cancelled: ask again
      }
      case ReplaceChoice::Cancel:
      case ReplaceChoice::None:
      default:
        // No answer at all (the prompt could not be shown) is treated as
        // Cancel: replacing or keeping a file the user never saw would be a guess.
        Status().Cancel();
        return 'C';
    }
  }
}

bool ResolveShortNameAlias(const char* name, const char16_t* wideName) {
  FoundEntry found;
  if (!FindOne(name, wideName, found)) return false;
  if (found.name[0] == 0 || found.shortName[0] == 0) return false;
  const char* longLeaf = NameStart(found.name);
  if (CompareNoCase(longLeaf, found.shortName) == 0) return false;
  if (CompareNoCase(NameStart(name), found.shortName) != 0) return false;

  char temporary[kNameCapacity];
  bool freeName = false;
  for (int n = 0; n < 10000; n += 123) {
    CopyBounded(temporary, sizeof temporary, name);
    char leaf[16];
    std::snprintf(leaf, sizeof leaf, "rtmp%d", n);
    ReplaceNamePart(temporary, leaf);
    if (!PathExists(temporary, nullptr)) {
      freeName = true;
      break;
    }
  }
  if (!freeName) return false;

  char longPath[kNameCapacity];
  CopyBounded(longPath, sizeof longPath, name);
  ReplaceNamePart(longPath, longLeaf);
  if (!MoveFileByName(longPath, temporary)) return false;
  DiskFile placeholder;
  bool reserved = false;
  if (!PathExists(name, nullptr)) reserved = placeholder.CreateFresh(name);
  MoveFileByName(temporary, longPath);
  if (reserved) placeholder.ReleaseAndRemove();
  return true;
}

bool PrepareOutput(DiskFile* file, char* name, char16_t* wideName, uint32_t dosTime,
                   uint64_t unpackedSize, bool& userSkipped) {
  userSkipped = false;
  bool aliasTried = false;
  const char16_t* wide = (wideName && wideName[0]) ? wideName : nullptr;
  // An exclusive create answers "is anything there?" in the same system call
  // that makes the file: when it succeeds nothing was there, so no prompt
  // could have come. When a folder on the way is missing nothing can be there
  // either, and the folders are made first. Any other failure, and a device
  // name that the system opened as the device, take the full path below,
  // which asks and decides as always.
  if (file) {
    bool parentMissing = false;
    bool made = file->CreateInDestination(name, wide, &parentMissing);
    if (!made && parentMissing && MakeDestParents(name, wide))
      made = file->CreateInDestination(name, wide, nullptr);
    if (made) {
      if (!file->IsStreamDevice()) return true;
      file->Release();
    }
  }
  DestKind kind;
  for (;;) {
    kind = LookAtDestName(name, wide);
    // A folder, a FIFO, socket or device, or a link on the way cannot be
    // replaced by a file: the entry fails without a question. A link at the
    // name is a name like any other; replacing it replaces the link itself.
    if (kind != DestKind::File && kind != DestKind::Link) break;
    if (!aliasTried && kind == DestKind::File) {
      aliasTried = true;
      if (ResolveShortNameAlias(name, wide)) continue;
    }
    char answer[kNameCapacity];
    CopyBounded(answer, sizeof answer, name);
    char letter = ConfirmReplace(answer, unpackedSize, dosTime);
    if (letter == 'Y') break;
    if (letter == 'N') {
      userSkipped = true;
      return false;
    }
    if (letter == 'R') {
      if (HasFolderPart(answer))
        CopyBounded(name, kNameCapacity, answer);
      else
        ReplaceNamePart(name, answer);
      if (wideName) wideName[0] = 0;
      wide = nullptr;
      continue;
    }
    g_errors.Abort(UserCancelled);
  }
  switch (kind) {
    case DestKind::File:
    case DestKind::Link:
      // Chosen to be replaced. A file is written beside the old one and
      // takes its place only once complete.
      return file ? file->CreateReplacement(name, wide) : RemoveDestName(name, wide);
    case DestKind::Missing:
    case DestKind::NoParent:
      // Free after all (a new name typed, or the old file went meanwhile).
      if (file == nullptr) return true;
      if (!MakeDestParents(name, wide)) return false;
      return file->CreateInDestination(name, wide, nullptr) && !file->IsStreamDevice();
    default:
      return false;
  }
}

}  // namespace kav
