#include "extract/extract_session.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/ntfs_extras.h"
#include "extract/overwrite.h"
#include "platform/extract_os.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/fs.h"
#include "platform/grow_array.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/run_state.h"
#include "platform/ui_ops.h"

namespace kav {
namespace {

constexpr uint32_t kStoredMethod = kMethodStore;

void CopyText(char* out, const char* in, size_t capacity) {
  size_t n = std::strlen(in);
  if (n >= capacity) n = capacity - 1;
  std::memmove(out, in, n);
  out[n] = 0;
}

// Tries the include masks in order; the first that matches selects the entry.
bool SelectEntry(ExtractOptions& options, const char* name, bool& exact) {
  exact = false;
  options.includeMasks.Rewind();
  const char* mask;
  const char16_t* wideMask;
  while (options.includeMasks.Next(&mask, &wideMask)) {
    if (MaskMatchesName(mask, name)) {
      exact = CompareNoCase(mask, name) == 0;
      return true;
    }
  }
  return false;
}

bool SwitchVolume(ExtractSession& state, ArchiveReader& archive) {
  return SwitchToNextVolume(archive, nullptr, state.pipe.commandLetter);
}

// A folder entry: create it, or reuse a folder that is already there. A
// link at the name is no folder, whatever it points to: following it would
// fill a folder outside the destination. Its permissions wait for the end of
// the run: a read-only folder would refuse its own files.
bool HandleFolderEntry(ExtractSession& state, const EntryHeader& h) {
  state.extractedCount++;
  const char16_t* wide = state.destWideName[0] ? state.destWideName : nullptr;
  // A name with control characters fails as it would on Windows; the files
  // inside it go to the name with those characters replaced.
  DestKind kind = HasControlChars(state.destName) ? DestKind::Blocked
                                                  : LookAtDestName(state.destName, wide);
  if (kind == DestKind::File) {
    // A file holds the name: the overwrite policy decides whether it goes.
    bool userSkipped = false;
    PrepareOutput(nullptr, state.destName, state.destWideName, h.dosModTime, h.unpackedSize,
                  userSkipped);
    kind = LookAtDestName(state.destName, wide);
  }
  if (kind == DestKind::NoParent && MakeDestParents(state.destName, wide)) kind = DestKind::Missing;
  bool made = false;
  if (kind == DestKind::Missing && MakeDestFolder(state.destName, wide, 0) == FolderCreated) {
    state.lastWritten = made = true;
  } else if (kind == DestKind::Folder ||
             (kind != DestKind::Blocked && LookAtDestName(state.destName, wide) == DestKind::Folder)) {
    // Reused (or made by someone else meanwhile).
    state.lastWritten = true;
  } else {
    g_errors.ReportError(LoadText(MsgCannotCreateFolder), state.destName);
    g_errors.RecordCode(OutputNotCreated);
  }
  if (state.lastWritten) {
    StampDestFolderTimes(state.destName, wide, &h.modifiedAt);
    state.stampedFolders.Add(state.destName, wide);
    state.stampedFolderTimes.Push(h.modifiedAt);
    state.stampedFolderPermissions.Push(h.attributes);
    state.stampedFolderPermissions.Push(h.unixMode);
    state.stampedFolderPermissions.Push(made ? 1 : 0);
  }
  return true;
}

// Every file written into a folder moved its time on; the archived times go
// back on at the end of the run, with the permissions. Last folder first, so
// a folder that loses its owner's access is no longer on the way to another.
void RestampFolders(ExtractSession& state) {
  size_t count = state.stampedFolderTimes.Count();
  if (count == 0) return;
  GrowArray<const char*> names(count);
  GrowArray<const char16_t*> wideNames(count);
  state.stampedFolders.Rewind();
  for (size_t i = 0; i < count && state.stampedFolders.Next(&names[i], &wideNames[i]); i++) {
  }
  for (size_t i = count; i-- > 0;) {
    StampDestFolderTimes(names[i], wideNames[i], &state.stampedFolderTimes[i]);
    const uint32_t* permissions = &state.stampedFolderPermissions[3 * i];
    WriteDestAttributes(names[i], wideNames[i], permissions[0], permissions[1], permissions[2] != 0);
  }
}

}  // namespace

ExtractOptions::~ExtractOptions() {
  WipeMemory(password, sizeof password);
  includeMasks.Release();
  archiveList.Release();
}

ExtractSession::~ExtractSession() { WipeMemory(password, sizeof password); }

bool HandleBlock(ExtractSession& state, ExtractOptions& options, ArchiveReader& archive,
                 size_t headerSize) {
  DataPipe& pipe = state.pipe;

  // 1. No header: the end of this volume, or of the archive.
  if (headerSize < 1) {
    if (!pipe.continuesInNextVolume) return false;
    if (!SwitchVolume(state, archive)) {
      g_errors.RecordCode(g_sfx.cancelState != 0 ? UserCancelled : Minor);
      return false;
    }
    state.stopAtNextFile = false;
  }

  // 2. By block type.
  switch (archive.lastBlockType) {
    case kFileBlock:
      break;
    case 0x76:
    case 0x79:
      state.stopAtNextFile = true;
      archive.SkipToBlockEnd();
      return true;
    case kServiceBlock:
      if (std::strcmp(archive.serviceHeader.name, "AV") == 0) state.stopAtNextFile = true;
      if (state.lastWritten)
        ApplyNtfsBlock(options, archive, state.destName,
                       state.destWideName[0] ? state.destWideName : nullptr);
      archive.SkipToBlockEnd();
      return true;
    case kEndBlock:
      if ((archive.endHeader.blockFlags & kEndNextVolume) == 0) return false;
      if (!SwitchVolume(state, archive)) {
        g_errors.RecordCode(g_sfx.cancelState != 0 ? UserCancelled : Minor);
        return false;
      }
      state.stopAtNextFile = false;
      archive.MoveTo(static_cast<int64_t>(archive.blockStart));
      return true;
    default:
      archive.SkipToBlockEnd();
      return true;
  }

  // 3. A file entry.
  EntryHeader& h = archive.fileHeader;
  state.lastWritten = false;
  if (state.stopAtNextFile) return false;
  if (state.everyMaskExact && state.selectedCount >= options.includeMasks.Count()) return false;

  // 4-7. The destination name, made safe.
  OemToAnsiInPlace(h.name);
  char name[kNameCapacity];
  CopyText(name, h.name, sizeof name);

  bool exact = false;
  bool selected = SelectEntry(options, name, exact);
  // Only while every selected entry matched its mask exactly can the walk
  // stop once each mask has been used; a wildcard mask clears it at once.
  if (selected && !exact) state.everyMaskExact = false;

  char16_t wide[kNameCapacity] = {};
  bool wideInUse = false;
  if (h.Has(kEntryUnicodeName) && h.wideName[0] != 0) {
    // The stored wide name is the name: it creates the file on systems with
    // wide calls, whatever the code page can show. Its ANSI form names the
    // entry in the log and on systems without wide calls; where the code
    // page cannot spell it, the narrow name stays the stored one.
    MakeSafeRelative(h.wideName, wide);
    wideInUse = wide[0] != 0;
    char converted[kNameCapacity];
    if (wideInUse && WideToAnsi(wide, converted, sizeof converted) &&
        IsCreatableName(converted)) {
      CopyText(name, converted, sizeof name);
    }
  }
  MakeSafeRelative(name, name);

  // 8-10.
  if (IsVolumeLabelEntry(h)) return true;
  if (h.Has(kEntryVersionSuffix) && !exact) selected = false;
  NormaliseHostAttributes(h);

  // 11. The pipe follows the entry's packed data.
  pipe.continuesInNextVolume = h.Has(kEntrySplitAfter);
  pipe.volumeSwitchFailed = false;
  uint64_t dataStart = archive.blockEnd >= h.packedSize ? archive.blockEnd - h.packedSize
                                                         : archive.blockEnd;
  archive.MoveTo(static_cast<int64_t>(dataStart));

  // 12-13.
  bool writeNothing = false, extract = false, solidSkip = false;
  bool ok = true;
  if (!selected) {
    if (archive.isSolid)
      solidSkip = true;
    else
      ok = false;  // straight to the bookkeeping after the entry
  }

  DiskFile output;
  if (ok) {
    // 14-15.
    if (!ReportEntry(name, solidSkip, options.testOnly)) return false;
    if (h.Has(kEntryEncrypted) && state.password[0] == 0) {
      if (!Ui().AskPassword(PasswordKind::File, name, state.password, sizeof state.password) ||
          state.password[0] == 0) {
        state.password[0] = 0;
        // Cancel at the prompt is the user's choice, not a fault of the
        // archive: no error line, the run ends with the cancel code.
        if (g_sfx.cancelState != 0) {
          LogLine(LoadText(MsgPasswordCancelled), name);
          g_errors.RecordCode(UserCancelled);
        } else {
          LogError(LoadText(MsgWrongPassword), name);
        }
        return false;
      }
    }

    // 16-18.
    CopyText(state.destName, name, sizeof state.destName);
    if (wideInUse)
      WideCopy(state.destWideName, wide, kNameCapacity);
    else
      state.destWideName[0] = 0;
    extract = !solidSkip && !h.Has(kEntrySplitBefore);
    if (h.neededVersion != 29 && h.neededVersion != 36 && h.packingMethod != kStoredMethod) {
      LogError(LoadText(MsgUnknownMethod), name);
      extract = false;
      g_errors.RecordCode(Minor);
    }

    // 20. Folders.
    if (IsDirectoryEntry(h)) {
      if (!extract || solidSkip) return true;
      if (options.testOnly) {
        state.extractedCount++;
        return true;
      }
      return HandleFolderEntry(state, h);
    }

    // A test decodes into nothing but still checks the CRC.
    if (extract && options.testOnly) writeNothing = true;

    // 21. Files: resolve a conflict and create the output.
    if (extract && !options.testOnly) {
      bool userSkipped = false;
      // A name with control characters is not created as it is on any
      // system: it takes the way of a name Windows refuses.
      if (HasControlChars(state.destName) ||
          !PrepareOutput(&output, state.destName, state.destWideName, h.dosModTime,
                         h.unpackedSize, userSkipped)) {
        extract = false;
        if (!userSkipped) {
          g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
          g_errors.RecordCode(OutputNotCreated);
          if (!IsCreatableName(state.destName)) {
            ReplaceUnusableChars(state.destName, true);
            state.destWideName[0] = 0;
            if (PrepareOutput(&output, state.destName, nullptr, h.dosModTime, h.unpackedSize,
                              userSkipped)) {
              extract = true;
            } else {
              g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
            }
          }
        }
      }
    }

    // 22. A solid stream must still be decoded to stay in step.
    if (!extract && archive.isSolid) {
      solidSkip = true;
      writeNothing = true;
      extract = true;
    }

    // 23. Move the data.
    if (extract) {
      if (!solidSkip) {
        if (!writeNothing && output.IsOpen() && output.IsStreamDevice())
          g_errors.WriteError(state.destName);
        state.extractedCount++;
      }
      pipe.packedRead = 0;
      pipe.unpackedWritten = 0;
      pipe.unpackedCrc = 0xFFFFFFFFu;
      pipe.volumePartCrc = 0xFFFFFFFFu;
      pipe.serviceHeader = nullptr;
      pipe.ConfigureDecryptor(h.Has(kEntryEncrypted) ? h.neededVersion : 0, state.password,
                              h.Has(kEntrySalt) ? h.entrySalt : nullptr, h.neededVersion >= 36);
      pipe.packedLeft = h.packedSize;
      pipe.SetEnds(&archive, &output);
      pipe.noOutput = writeNothing;
      pipe.noCrc = solidSkip;

      if (!writeNothing && !archive.headerDamaged && h.unpackedSize / 2048 < h.packedSize &&
          (h.unpackedSize < 100000000 || archive.SizeOnDisk() > h.packedSize))
        output.PresizeAndRewind(h.unpackedSize);

      bool filtersGaveUp = false;
      if (!h.Has(kEntrySplitBefore)) {
        if (h.packingMethod == kStoredMethod) {
          pipe.CopyStored(h.unpackedSize);
        } else {
          state.decoder.expectedSize = static_cast<int64_t>(h.unpackedSize);
          state.decoder.Decode(h.neededVersion, h.Has(kEntrySolid));
          filtersGaveUp = state.decoder.FilterBudgetSpent();
        }
      }
      if (archive.IsOpen()) archive.SkipToBlockEnd();

      bool crcFailed = false;
      if (!solidSkip) {
        // An entry cut short by a missing volume is damaged whatever its CRC
        // says: the first part's stored CRC covers only that part. So is one
        // whose data ends before its declared size: its CRC may well match
        // the few bytes that came.
        bool cutShort = !h.Has(kEntrySplitBefore) && !h.SizeUnknown() &&
                        pipe.unpackedWritten < h.unpackedSize;
        if (pipe.volumeSwitchFailed && g_sfx.cancelState != 0) {
          // The user cancelled the volume prompt: the entry is incomplete
          // (and goes), but nothing is wrong with the archive.
          crcFailed = true;
          g_errors.RecordCode(UserCancelled);
        } else if (pipe.unpackedCrc != ~h.contentCrc || pipe.volumeSwitchFailed || cutShort ||
                   filtersGaveUp) {
          LogError(LoadText(h.Has(kEntryEncrypted) ? MsgCrcFailedEncrypted : MsgCrcFailed), name);
          crcFailed = true;
          g_errors.RecordCode(BadChecksum);
          if (h.Has(kEntryEncrypted) && !pipe.volumeSwitchFailed && !archive.encryptedHeaders) {
            // Most likely a mistyped password (encrypted headers would have
            // proved it right): the next encrypted entry asks again instead
            // of failing with the same key.
            g_sfx.passwordMayBeWrong = true;
            WipeMemory(state.password, sizeof state.password);
            WipeMemory(options.password, sizeof options.password);
            WipeMemory(g_sfx.password, sizeof g_sfx.password);
          }
        }
      }
      if (!writeNothing && !crcFailed) {
        // Times and attributes go on through the handle, before a
        // replacement takes the old file's name.
        output.StampTimes(options.setMtime ? &h.modifiedAt : nullptr, nullptr, nullptr);
        output.StampAttributes(h.attributes, h.unixMode);
        if (output.Finish()) {
          state.lastWritten = true;
          Ui().CountFinishedFile(h.unpackedSize);
        } else {
          g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
          g_errors.RecordCode(OutputNotCreated);
        }
      }
    }
  }
  // 24. The output object goes when this function returns: a created file that
  // is still open (failed CRC, cut short) is deleted then.

  // 25-28.
  if (selected) state.selectedCount++;
  if (pipe.volumeSwitchFailed || !archive.IsOpen()) return false;
  if (!extract) {
    if (!archive.isSolid)
      archive.SkipToBlockEnd();
    else if (!solidSkip)
      return false;
  }
  return true;
}

void RunArchive(ExtractSession& state, ExtractOptions& options) {
  ArchiveReader archive;
  archive.UsePasswordField(options.password, sizeof options.password);
  if (!archive.OpenExistingOrReport(state.archivePath,
                                    state.archiveWidePath[0] ? state.archiveWidePath : nullptr)) {
    g_errors.RecordCode(ArchiveUnopenable);
    return;
  }
  if (!archive.ValidateArchive(true)) {
    if (ExtensionIs(state.archivePath, "kav")) g_errors.RecordCode(Minor);
    return;
  }
  if (!archive.IsOpen()) return;

  state.pipe.archiveSize = archive.SizeOnDisk();
  state.selectedCount = 0;
  if (options.password[0] != 0) CopyText(state.password, options.password, sizeof state.password);
  state.pipe.continuesInNextVolume = false;
  state.lastWritten = false;
  state.stopAtNextFile = false;
  state.everyMaskExact = true;

  for (;;) {
    size_t headerSize = archive.LoadNextHeader();
    if (!HandleBlock(state, options, archive, headerSize)) break;
  }
}

void ExtractArchives(ExtractSession& state, ExtractOptions& options) {
  state.pipe.commandLetter = options.commandLetter;
  options.archiveList.Rewind();
  const char* name;
  const char16_t* wideName;
  while (options.archiveList.Next(&name, &wideName)) {
    CopyText(state.archivePath, name, sizeof state.archivePath);
    if (wideName)
      WideCopy(state.archiveWidePath, wideName, kNameCapacity);
    else
      state.archiveWidePath[0] = 0;
    char kept[sizeof options.password];
    std::memcpy(kept, options.password, sizeof kept);
    RunArchive(state, options);
    std::memcpy(options.password, kept, sizeof kept);
    WipeMemory(kept, sizeof kept);
  }
  RestampFolders(state);
  if (state.extractedCount == 0) g_errors.RecordCode(Minor);
}

void ExtractAllFrom(const char* path, bool testOnly) {
  g_errors.Reset();
  ExtractOptions options;
  options.commandLetter = testOnly ? 'T' : 'X';
  options.testOnly = testOnly;
  options.includeMasks.Add("*");
  options.archiveList.Add(path);
  options.ntfsExtras = true;
  ExtractSession session;
  ExtractArchives(session, options);
}

}  // namespace kav
