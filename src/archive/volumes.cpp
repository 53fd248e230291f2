// Switching an archive reader to the next volume of a set: the packed-data
// check of the part just read, finding and opening the next volume (asking
// the user when it is not there), and standing on the continuation of the
// block the reader was on.
#include "archive/volumes.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/data_pipe.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/run_state.h"
#include "platform/paths.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

void CopyName(char* out, const char* in) {
  size_t n = std::strlen(in);
  if (n >= kNameCapacity) n = kNameCapacity - 1;
  std::memcpy(out, in, n);
  out[n] = 0;
}

// Where the reader was before the switch, to go back to when it fails.
struct PreviousVolume {
  char name[kNameCapacity];
  char16_t wideName[kNameCapacity];
  uint64_t position;
};

bool ReturnToPrevious(ArchiveReader& reader, const PreviousVolume& previous) {
  g_errors.ReportError(LoadText(MsgVolumeAbsent));
  if (reader.OpenExistingOrReport(previous.name,
                                  previous.wideName[0] ? previous.wideName : nullptr))
    reader.MoveTo(static_cast<int64_t>(previous.position));
  return false;
}

// Opens the next volume: the name of the set's scheme, else an older-scheme
// name that exists, else what the user names (asked again while it cannot be
// opened). False when the user cancels.
bool OpenNextVolume(ArchiveReader& reader, const char* current, bool legacyNaming) {
  char next[kNameCapacity];
  CopyName(next, current);
  if (!AdvanceVolumeName(next, legacyNaming)) return false;
  if (reader.OpenExisting(next)) return true;
  if (!legacyNaming) {
    char older[kNameCapacity];
    CopyName(older, current);
    if (AdvanceVolumeName(older, true) && reader.OpenExisting(older)) return true;
  }
  while (Ui().PromptNextVolume(next, sizeof next)) {
    next[kNameCapacity - 1] = 0;
    if (next[0] != 0 && reader.OpenExisting(next)) return true;
  }
  // A front end that cannot ask leaves cancelState alone: then the volume
  // is simply missing.
  if (g_sfx.cancelState != 0) LogLine("%s", LoadText(MsgVolumeCancelled));
  return false;
}

}  // namespace

bool SwitchToNextVolume(ArchiveReader& reader, DataPipe* pipe) {
  // 1. The block the reader stands on.
  const uint8_t blockType = reader.lastBlockType;
  EntryHeader* entry = blockType == kFileBlock      ? &reader.fileHeader
                       : blockType == kServiceBlock ? &reader.serviceHeader
                                                    : nullptr;
  const bool continues = entry != nullptr && entry->Has(kEntrySplitAfter);
  const bool atEndBlock = blockType == kEndBlock;

  // 2. The part just read carries the CRC of its packed bytes. A mismatch
  // is only reported: the entry's own CRC decides its outcome.
  if (pipe != nullptr && continues && entry->neededVersion >= 20 &&
      entry->contentCrc != 0xFFFFFFFFu && pipe->volumePartCrc != ~entry->contentCrc) {
    g_errors.ReportError(LoadText(MsgPackedCrcFailed), entry->name);
  }

  // 3-5. Leave this volume and open the next.
  PreviousVolume previous;
  CopyName(previous.name, reader.name);
  WideCopy(previous.wideName, reader.wideName, kNameCapacity);
  previous.position = reader.IsOpen() ? reader.Position() : 0;
  const bool legacyNaming = (reader.mainHeader.blockFlags & kMainNewNumbering) == 0;
  reader.Release();
  if (!OpenNextVolume(reader, previous.name, legacyNaming)) return ReturnToPrevious(reader, previous);

  // 6. A file that is not an archive ends the run; a damaged main header
  // alone does not.
  reader.ValidateArchiveOrAbort(true);
  LogLine(LoadText(MsgExtractingFrom), NameStart(reader.name));

  // 7. The continuation of the block, or the volume's first block.
  if (continues) {
    // A volume without the continuation does not belong here: reading on
    // would take some other data for the rest of the entry.
    if (reader.ScanForBlockType(blockType) == 0 || !entry->Has(kEntrySplitBefore)) {
      reader.Release();
      return ReturnToPrevious(reader, previous);
    }
  } else {
    reader.LoadNextHeader();
  }

  // 8. Stand at the data of a file block.
  if (reader.lastBlockType == kFileBlock) {
    NormaliseHostAttributes(reader.fileHeader);
    const uint64_t size = reader.fileHeader.packedSize;
    reader.MoveTo(static_cast<int64_t>(reader.blockEnd >= size ? reader.blockEnd - size
                                                               : reader.blockEnd));
  }

  // 9. The pipe goes on with the new part.
  if (pipe != nullptr) {
    const EntryHeader* part = reader.lastBlockType == kFileBlock      ? &reader.fileHeader
                              : reader.lastBlockType == kServiceBlock ? &reader.serviceHeader
                                                                      : nullptr;
    if (atEndBlock || part == nullptr) {
      pipe->continuesInNextVolume = false;
    } else {
      pipe->continuesInNextVolume = part->Has(kEntrySplitAfter);
      pipe->packedLeft = part->packedSize;
    }
    pipe->archiveSize = reader.SizeOnDisk();
    pipe->packedRead = 0;
    pipe->volumePartCrc = 0xFFFFFFFFu;
  }
  return true;
}

}  // namespace kav
