// The extraction driver: walks every block of the archive (and of its
// following volumes), selects entries, turns each entry name into a safe
// destination name, creates folders and files, lets the pipe and the decoder
// fill them, checks the CRC, sets times and attributes, and applies the NTFS
// service blocks to the file just written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/data_pipe.h"
#include "platform/grow_array.h"
#include "platform/name_list.h"
#include "platform/name_capacity.h"
#include "platform/time_record.h"
#include "unpack/lz_decoder.h"

namespace kav {

class ArchiveReader;

// One record per run. The module always extracts everything with full paths,
// modification times and NTFS extras.
struct ExtractOptions {
  // Decode and check every entry without creating anything on disk (the
  // creator's test command); the log and the error codes are those of a real
  // extraction.
  bool testOnly = false;
  // The run's password is the caller's last word: encrypted headers that it
  // does not open fail instead of asking for another.
  bool passwordGiven = false;
};

// One per run. Begins with the pipe; owns the one decoder of the run, so a
// solid stream keeps its window from entry to entry.
struct ExtractSession {
  DataPipe pipe;
  LzDecoder decoder{&pipe};
  uint32_t extractedCount = 0;
  bool lastWritten = false;
  bool stopAtNextFile = false;
  char destName[kNameCapacity] = {};
  char16_t destWideName[kNameCapacity] = {};
  // Folders made or reused in this run, with their archived times: writing
  // their files changes those times again, so they are set once more when
  // the run ends. Their permissions (attribute word, Unix mode, and 1 when
  // this run made the folder: three items a folder) wait until then too.
  NameList stampedFolders;
  GrowArray<TimeRecord> stampedFolderTimes;
  GrowArray<uint32_t> stampedFolderPermissions;

  ExtractSession() = default;
  ExtractSession(const ExtractSession&) = delete;
  ExtractSession& operator=(const ExtractSession&) = delete;
};

// The whole run over the archive at path and all its volumes.
void ExtractArchive(ExtractSession& state, ExtractOptions& options, const char* path);

// What the main flow calls: extract everything of the archive at path into
// the current folder (error sink reset first); with testOnly, check it only.
void ExtractAllFrom(const char* path, bool testOnly = false);

}  // namespace kav
