#include "extract/extract_session.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "extract/ntfs_extras.h"
#include "extract/overwrite.h"
#include "platform/bounded_text.h"
#include "platform/extract_os.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/fs.h"
#include "platform/grow_array.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

constexpr uint32_t kStoredMethod = kMethodStore;

// Between blocks: no entry's data is on its way, so no pipe goes along.
bool SwitchVolume(ArchiveReader& archive) {
  if (SwitchToNextVolume(archive, nullptr)) return true;
  g_errors.RecordCode(Status().Cancelled() ? UserCancelled : Minor);
  return false;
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
  size_t count = state.stampedFolderTimes.Size();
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

// What the walk does with the block the reader has just read.
enum class BlockKind {
  EndOfWalk,  // the archive ends here, or the walk cannot go on
  Handled,    // dealt with here; the walk goes on with the next block
  FileEntry,  // a file entry, for PlanEntry
};

BlockKind ClassifyBlock(ExtractSession& state, ArchiveReader& archive, size_t headerSize) {
  if (headerSize < 1) {
    // No header: the end of this volume, or of the archive.
    if (!state.pipe.packed.ContinuesInNextVolume() || !SwitchVolume(archive)) return BlockKind::EndOfWalk;
    state.stopAtNextFile = false;
  }
  switch (archive.Block().type) {
    case kFileBlock:
      return state.stopAtNextFile ? BlockKind::EndOfWalk : BlockKind::FileEntry;
    case 0x76:
    case 0x79:
      state.stopAtNextFile = true;
      archive.SkipToBlockEnd();
      return BlockKind::Handled;
    case kServiceBlock:
      if (std::strcmp(archive.Block().service.name, "AV") == 0) state.stopAtNextFile = true;
      // NTFS extras belong to the file just written, and to no other.
      if (state.lastWritten)
        ApplyNtfsBlock(archive, state.destName, state.destWideName[0] ? state.destWideName : nullptr);
      archive.SkipToBlockEnd();
      return BlockKind::Handled;
    case kEndBlock:
      if ((archive.Block().endBlock.blockFlags & kEndNextVolume) == 0 || !SwitchVolume(archive))
        return BlockKind::EndOfWalk;
      state.stopAtNextFile = false;
      archive.MoveTo(static_cast<int64_t>(archive.Block().start));
      return BlockKind::Handled;
    default:
      archive.SkipToBlockEnd();
      return BlockKind::Handled;
  }
}

// What becomes of a file entry's data.
enum class EntryPlan {
  Extract,     // into its output file (into nothing in a test), counted and checked
  DecodeOnly,  // decoded without output or check: a solid stream must stay in step
  Skip,        // passed over
  MakeFolder,  // a folder entry to create
  Pass,        // nothing to do, and nothing to step over
  Stop,        // the walk ends here
};

// The entry being extracted: its safe names and its output.
struct Entry {
  char name[kNameCapacity] = {};
  char16_t wideName[kNameCapacity] = {};
  bool wideInUse = false;
  DiskFile output;
};

// The entry's names as they will be created, kept inside the destination.
void NameEntry(const EntryHeader& h, Entry& entry) {
  CopyBounded(entry.name, sizeof entry.name, h.name);
  if (h.Has(kEntryUnicodeName) && h.wideName[0] != 0) {
    // The stored wide name is the name: it creates the file on systems with
    // wide calls, whatever the code page can show. Its ANSI form names the
    // entry in the log and on systems without wide calls; where the code
    // page cannot spell it, the narrow name stays the stored one.
    MakeSafeRelative(h.wideName, entry.wideName);
    entry.wideInUse = entry.wideName[0] != 0;
    char converted[kNameCapacity];
    if (entry.wideInUse && WideToAnsi(entry.wideName, converted, sizeof converted) &&
        IsCreatableName(converted)) {
      CopyBounded(entry.name, sizeof entry.name, converted);
    }
  }
  MakeSafeRelative(entry.name, entry.name);
}

// The module extracts every entry, save its own working files (named
// __kav_*) and older versions of a file kept beside it.
bool IsSelected(const EntryHeader& h, const char* name) {
  return MaskMatchesName("*", name) && !h.Has(kEntryVersionSuffix);
}

// Asks for the password of an encrypted entry when the run has none yet.
// False ends the walk.
bool HavePassword(const char* name) {
  PasswordHolder& password = Password();
  if (!password.Empty()) return true;
  if (Ui().AskPassword(PasswordKind::File, name) && !password.Empty()) return true;
  password.Clear();
  // Cancel at the prompt is the user's choice, not a fault of the archive:
  // no error line, the run ends with the cancel code.
  if (Status().Cancelled()) {
    LogLine(LoadText(MsgPasswordCancelled), name);
    g_errors.RecordCode(UserCancelled);
  } else {
    LogError(LoadText(MsgWrongPassword), name);
  }
  return false;
}

// Decides what becomes of the file entry the reader stands on, and puts the
// reader at its packed data.
EntryPlan PlanEntry(ExtractSession& state, const ExtractOptions& options, ArchiveReader& archive,
                    Entry& entry) {
  archive.PrepareFileEntry();
  const EntryHeader& h = archive.Block().file;
  NameEntry(h, entry);
  if (IsVolumeLabelEntry(h)) return EntryPlan::Pass;
  const bool selected = IsSelected(h, entry.name);

  state.pipe.packed.Begin(&archive, &h, h.packedSize);
  const uint64_t end = archive.Block().end;
  archive.MoveTo(static_cast<int64_t>(end >= h.packedSize ? end - h.packedSize : end));

  // An entry left out of a solid archive is still decoded, to keep the
  // stream in step; elsewhere it is simply passed over.
  if (!selected && !archive.Block().isSolid) return EntryPlan::Skip;
  if (!ReportEntry(entry.name, !selected, options.testOnly)) return EntryPlan::Stop;
  if (h.Has(kEntryEncrypted) && !HavePassword(entry.name)) return EntryPlan::Stop;

  CopyBounded(state.destName, sizeof state.destName, entry.name);
  if (entry.wideInUse)
    WideCopy(state.destWideName, entry.wideName, kNameCapacity);
  else
    state.destWideName[0] = 0;
  // The continuation of an entry whose start is in an earlier volume cannot
  // be decoded on its own.
  bool extract = selected && !h.Has(kEntrySplitBefore);
  if (h.neededVersion != 29 && h.neededVersion != 36 && h.packingMethod != kStoredMethod) {
    LogError(LoadText(MsgUnknownMethod), entry.name);
    extract = false;
    g_errors.RecordCode(Minor);
  }
  if (IsDirectoryEntry(h)) return extract ? EntryPlan::MakeFolder : EntryPlan::Pass;
  if (extract) return EntryPlan::Extract;
  return archive.Block().isSolid ? EntryPlan::DecodeOnly : EntryPlan::Skip;
}

void MakeFolderEntry(ExtractSession& state, const ExtractOptions& options, const EntryHeader& h) {
  Ui().CountFolder();
  if (options.testOnly)
    state.extractedCount++;
  else
    HandleFolderEntry(state, h);
}

// Resolves a conflict at the destination name and creates the output file.
// False when the entry is not written (an error said so, or the user chose
// to keep the existing file).
bool OpenOutput(ExtractSession& state, const EntryHeader& h, DiskFile& output) {
  bool userSkipped = false;
  // A name with control characters is not created as it is on any system:
  // it takes the way of a name Windows refuses.
  if (!HasControlChars(state.destName) &&
      PrepareOutput(&output, state.destName, state.destWideName, h.dosModTime, h.unpackedSize,
                    userSkipped))
    return true;
  if (userSkipped) return false;
  g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
  g_errors.RecordCode(OutputNotCreated);
  if (IsCreatableName(state.destName)) return false;
  // A name this system refuses is tried once more with its unusable
  // characters replaced.
  ReplaceUnusableChars(state.destName, true);
  state.destWideName[0] = 0;
  if (PrepareOutput(&output, state.destName, nullptr, h.dosModTime, h.unpackedSize, userSkipped))
    return true;
  g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
  return false;
}

// Runs the entry's packed data through the pipe and the decoder, and leaves
// the reader at the end of the block. True when the decoder found the data
// damaged (whatever its CRC says); out of memory and a cancel end the run.
bool MoveEntryData(ExtractSession& state, const ExtractOptions& options, ArchiveReader& archive,
                   EntryPlan plan, DiskFile& output) {
  const EntryHeader& h = archive.Block().file;
  DataPipe& pipe = state.pipe;
  const bool decodeOnly = plan == EntryPlan::DecodeOnly;
  const bool writeNothing = decodeOnly || options.testOnly;
  if (!decodeOnly) {
    if (!writeNothing && output.IsOpen() && output.IsStreamDevice()) g_errors.WriteError(state.destName);
    state.extractedCount++;
  }
  pipe.packed.ConfigureDecryptor(h.Has(kEntryEncrypted) ? h.neededVersion : 0, Password().View(),
                                 h.Has(kEntrySalt) ? h.entrySalt : nullptr, h.neededVersion >= 36);
  pipe.unpacked.Begin(writeNothing ? nullptr : &output, !decodeOnly);

  // Room for the whole file at once, unless the header's size claim is
  // implausible for its packed size or the archive.
  if (!writeNothing && !archive.Block().headerDamaged && h.unpackedSize / 2048 < h.packedSize &&
      (h.unpackedSize < 100000000 || archive.SizeOnDisk() > h.packedSize))
    output.PresizeAndRewind(h.unpackedSize);

  DecodeResult decoded = DecodeResult::Ok;
  if (!h.Has(kEntrySplitBefore)) {
    if (h.packingMethod == kStoredMethod) {
      decoded = pipe.CopyStored(h.unpackedSize);
    } else {
      decoded = state.decoder.Decode(h.neededVersion, h.Has(kEntrySolid), static_cast<int64_t>(h.unpackedSize));
    }
  }
  // The open output goes with the run: Abort sweeps it away.
  if (decoded == DecodeResult::OutOfMemory) g_errors.OutOfMemory();
  if (decoded == DecodeResult::Cancelled) g_errors.Abort(UserCancelled);
  if (archive.IsOpen()) archive.SkipToBlockEnd();
  return decoded == DecodeResult::Damaged;
}

// True when the entry's data came out whole: reports and records it when not.
// The header is the one of the entry's last part, which holds the CRC of the
// whole file.
bool CheckEntry(ExtractSession& state, const ArchiveReader& archive,
                const Entry& entry, bool damaged) {
  const EntryHeader& h = archive.Block().file;
  const PackedStream& packed = state.pipe.packed;
  const UnpackedSink& unpacked = state.pipe.unpacked;
  if (packed.VolumeSwitchFailed() && Status().Cancelled()) {
    // The user cancelled the volume prompt: the entry is incomplete (and
    // goes), but nothing is wrong with the archive.
    g_errors.RecordCode(UserCancelled);
    return false;
  }
  // An entry cut short by a missing volume is damaged whatever its CRC says:
  // the first part's stored CRC covers only that part. So is one whose data
  // ends before its declared size: its CRC may well match the few bytes that
  // came.
  bool cutShort = !h.Has(kEntrySplitBefore) && !h.SizeUnknown() &&
                  unpacked.Written() < h.unpackedSize;
  if (unpacked.Crc() == ~h.contentCrc && !packed.VolumeSwitchFailed() && !cutShort && !damaged)
    return true;
  LogError(LoadText(h.Has(kEntryEncrypted) ? MsgCrcFailedEncrypted : MsgCrcFailed), entry.name);
  g_errors.RecordCode(BadChecksum);
  if (h.Has(kEntryEncrypted) && !packed.VolumeSwitchFailed() && !archive.Block().encryptedHeaders) {
    // Most likely a mistyped password (encrypted headers would have proved
    // it right): the next encrypted entry asks again instead of failing with
    // the same key.
    Status().passwordMayBeWrong = true;
    Password().Clear();
  }
  return false;
}

// Checks the extracted entry and, when it is whole, gives the file its times
// and attributes and its name.
void FinishEntry(ExtractSession& state, ExtractOptions& options, const ArchiveReader& archive,
                 Entry& entry, bool damaged) {
  const EntryHeader& h = archive.Block().file;
  if (!CheckEntry(state, archive, entry, damaged) || options.testOnly) return;
  // Times and attributes go on through the handle, before a replacement
  // takes the old file's name.
  entry.output.StampTimes(&h.modifiedAt, nullptr, nullptr);
  entry.output.StampAttributes(h.attributes, h.unixMode);
  if (entry.output.Finish()) {
    state.lastWritten = true;
    Ui().CountFinishedFile(h.unpackedSize);
  } else {
    g_errors.ReportError(LoadText(MsgCannotCreate), state.destName);
    g_errors.RecordCode(OutputNotCreated);
  }
}

// One block; true to go on with the next block.
bool HandleBlock(ExtractSession& state, ExtractOptions& options, ArchiveReader& archive,
                 size_t headerSize) {
  switch (ClassifyBlock(state, archive, headerSize)) {
    case BlockKind::EndOfWalk:
      return false;
    case BlockKind::Handled:
      return true;
    case BlockKind::FileEntry:
      break;
  }
  state.lastWritten = false;
  Entry entry;
  EntryPlan plan = PlanEntry(state, options, archive, entry);
  switch (plan) {
    case EntryPlan::Stop:
      return false;
    case EntryPlan::Pass:
      return true;
    case EntryPlan::MakeFolder:
      MakeFolderEntry(state, options, archive.Block().file);
      return true;
    case EntryPlan::Extract:
      if (!options.testOnly && !OpenOutput(state, archive.Block().file, entry.output))
        plan = archive.Block().isSolid ? EntryPlan::DecodeOnly : EntryPlan::Skip;
      break;
    case EntryPlan::DecodeOnly:
    case EntryPlan::Skip:
      break;
  }
  if (plan != EntryPlan::Skip) {
    bool damaged = MoveEntryData(state, options, archive, plan, entry.output);
    if (plan == EntryPlan::Extract) FinishEntry(state, options, archive, entry, damaged);
  }
  // entry.output goes when this function returns: a created file that is
  // still open (failed CRC, cut short) is deleted then.
  if (state.pipe.packed.VolumeSwitchFailed() || !archive.IsOpen()) return false;
  if (plan == EntryPlan::Skip) archive.SkipToBlockEnd();
  return true;
}

// One archive with all its volumes.
void RunArchive(ExtractSession& state, ExtractOptions& options, const char* path) {
  ArchiveReader archive;
  if (options.passwordGiven) archive.UseGivenPassword();
  if (!archive.OpenExistingOrReport(path)) {
    g_errors.RecordCode(ArchiveUnopenable);
    return;
  }
  if (!archive.ValidateArchive(true)) {
    if (ExtensionIs(path, "kav")) g_errors.RecordCode(Minor);
    return;
  }
  if (!archive.IsOpen()) return;

  state.pipe.packed.Reset();
  state.pipe.packed.SetArchiveSize(archive.SizeOnDisk());
  state.lastWritten = false;
  state.stopAtNextFile = false;

  for (;;) {
    size_t headerSize = archive.LoadNextHeader();
    if (!HandleBlock(state, options, archive, headerSize)) break;
  }
}

}  // namespace

void ExtractArchive(ExtractSession& state, ExtractOptions& options, const char* path) {
  RunArchive(state, options, path);
  RestampFolders(state);
  if (state.extractedCount == 0) g_errors.RecordCode(Minor);
}

void ExtractAllFrom(const char* path, bool testOnly) {
  g_errors.Reset();
  ExtractOptions options;
  options.testOnly = testOnly;
  ExtractSession session;
  ExtractArchive(session, options, path);
}

}  // namespace kav
