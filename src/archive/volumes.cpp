// Switching an archive reader to the next volume of a set: the packed-data
// check of the part just read, finding and opening the next volume (asking
// the user when it is not there), and standing on the continuation of the
// block the reader was on.
#include "archive/volumes.h"

#include <cstring>

#include "archive/archive_reader.h"
#include "archive/packed_stream.h"
#include "platform/bounded_text.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/paths.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {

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
  CopyBounded(next, kNameCapacity, current);
  if (!AdvanceVolumeName(next, legacyNaming)) return false;
  if (reader.OpenExisting(next)) return true;
  if (!legacyNaming) {
    char older[kNameCapacity];
    CopyBounded(older, kNameCapacity, current);
    if (AdvanceVolumeName(older, true) && reader.OpenExisting(older)) return true;
  }
  while (Ui().PromptNextVolume(next, sizeof next)) {
    next[kNameCapacity - 1] = 0;
    if (next[0] != 0 && reader.OpenExisting(next)) return true;
  }
  // A front end that cannot ask leaves the cancel state alone: then the volume
  // is simply missing.
  if (Status().Cancelled()) LogLine("%s", LoadText(MsgVolumeCancelled));
  return false;
}

}  // namespace

bool SwitchToNextVolume(ArchiveReader& reader, PackedStream* stream) {
  // The block the reader stands on.
  const BlockView& block = reader.Block();
  const uint8_t blockType = block.type;
  const EntryHeader* entry = blockType == kFileBlock      ? &block.file
                             : blockType == kServiceBlock ? &block.service
                                                          : nullptr;
  const bool continues = entry != nullptr && entry->Has(kEntrySplitAfter);
  const bool atEndBlock = blockType == kEndBlock;

  // The part just read carries the CRC of its packed bytes. A mismatch is
  // only reported: the entry's own CRC decides its outcome.
  if (stream != nullptr && continues && entry->neededVersion >= 20 &&
      entry->contentCrc != 0xFFFFFFFFu && stream->PartCrc() != ~entry->contentCrc) {
    g_errors.ReportError(LoadText(MsgPackedCrcFailed), entry->name);
  }

  // Leave this volume and open the next.
  PreviousVolume previous;
  CopyBounded(previous.name, kNameCapacity, reader.ArchiveName());
  WideCopy(previous.wideName, reader.ArchiveWideName(), kNameCapacity);
  previous.position = reader.IsOpen() ? reader.Position() : 0;
  const bool legacyNaming = (block.main.blockFlags & kMainNewNumbering) == 0;
  reader.Release();
  if (!OpenNextVolume(reader, previous.name, legacyNaming)) return ReturnToPrevious(reader, previous);

  // A file that is not an archive ends the run; a damaged main header
  // alone does not.
  reader.ValidateArchiveOrAbort(true);
  LogLine(LoadText(MsgExtractingFrom), NameStart(reader.ArchiveName()));

  // The continuation of the block, or the volume's first block.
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

  // Stand at the data of a file block.
  if (block.type == kFileBlock) {
    reader.NormaliseFileHostAttributes();
    const uint64_t size = block.file.packedSize;
    reader.MoveTo(static_cast<int64_t>(block.end >= size ? block.end - size : block.end));
  }

  // The stream goes on with the new part.
  if (stream != nullptr) {
    const EntryHeader* part = block.type == kFileBlock      ? &block.file
                              : block.type == kServiceBlock ? &block.service
                                                            : nullptr;
    stream->ContinueWith(atEndBlock ? nullptr : part, reader.SizeOnDisk());
  }
  return true;
}

}  // namespace kav
