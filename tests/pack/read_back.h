// Reads an archive back with the module's own reader and data pipe, entry by
// entry into memory, the way the extraction driver walks it (volumes
// included), so a round trip checks what the module will actually see.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "platform/run_status.h"
#include "archive/volumes.h"
#include "archive/data_pipe.h"
#include "name_encoding.h"
#include "platform/error_sink.h"
#include "unpack/lz_decoder.h"

namespace kavpack_test {

struct ReadEntry {
  std::string name;  // UTF-8, '\' separators
  bool folder = false;
  uint16_t flags = 0;
  uint8_t method = 0;
  uint8_t version = 0;
  uint32_t attributes = 0;
  kav::TimeRecord modified;
  std::string data;
  kav::DecodeResult result = kav::DecodeResult::Ok;
  bool crcOk = false;  // and the decoder saw no damage
};

struct ReadResult {
  bool opened = false;
  uint16_t mainFlags = 0;
  std::string comment;
  std::vector<ReadEntry> entries;
  // Set once any switch to a following volume has succeeded.
  bool switchedVolume = false;
  // Set when a switch fails at an end block, or when the data pipe fails to switch inside a split
  // entry.
  bool volumeSwitchFailed = false;
  int exitCode = 0;
};

// Resets the global error record first, so exitCode reflects only this read. If the archive cannot
// be opened, only opened (false) is set and every other field keeps its default.
inline ReadResult ReadBack(const std::string& path, const char* password = nullptr) {
  ReadResult result;
  kav::g_errors.Reset();
  kav::RunRecord<kav::PasswordHolder> runPassword;
  auto reader = std::make_unique<kav::ArchiveReader>();
  // A given password is stored for the run, and the reader is told to use it.
  if (password) {
    runPassword->Set(password, std::strlen(password));
    reader->UseGivenPassword();
  }
  result.opened = reader->OpenArchiveFile(path.c_str(), nullptr);
  if (!result.opened) return result;
  result.mainFlags = reader->Block().main.blockFlags;
  kav::GrowArray<uint8_t> comment;
  if (reader->LoadArchiveComment(comment))
    result.comment.assign(reinterpret_cast<const char*>(comment.Data()), comment.Size());

  auto pipe = std::make_unique<kav::DataPipe>();
  auto decoder = std::make_unique<kav::LzDecoder>(pipe.get());
  for (;;) {
    // A zero return means no further header, so the walk ends.
    if (reader->LoadNextHeader() == 0) break;
    if (reader->Block().type == kav::kEndBlock) {
      // An end block without the next-volume flag is the end of the whole archive.
      if (!(reader->Block().endBlock.blockFlags & kav::kEndNextVolume)) break;
      if (!kav::SwitchToNextVolume(*reader, nullptr)) {
        result.volumeSwitchFailed = true;
        break;
      }
      result.switchedVolume = true;
      // Rewinds to the start of the block the reader holds after the switch, so that it is loaded
      // again on the next pass.
      reader->MoveTo(static_cast<int64_t>(reader->Block().start));
      continue;
    }
    if (reader->Block().type != kav::kFileBlock) {
      reader->SkipToBlockEnd();
      continue;
    }
    const kav::EntryHeader& h = reader->Block().file;
    if (h.Has(kav::kEntrySplitBefore)) {  // the rest of an entry already read
      reader->SkipToBlockEnd();
      continue;
    }
    ReadEntry e;
    // The UTF-16 name is preferred when present; otherwise the narrow name is used as it stands.
    e.name = h.wideName[0] ? kavpack::Utf16ToUtf8(std::u16string(h.wideName)) : std::string(h.name);
    e.folder = kav::IsDirectoryEntry(h);
    e.flags = h.blockFlags;
    e.method = h.packingMethod;
    e.version = h.neededVersion;
    e.attributes = h.attributes;
    e.modified = h.modifiedAt;
    if (!e.folder) {
      // The memory sink is given only unpackedSize bytes; the spare byte keeps the buffer
      // non-empty for an empty entry.
      std::vector<uint8_t> buffer(h.unpackedSize + 1);
      pipe->Reset();
      pipe->packed.Begin(reader.get(), &h, h.packedSize);
      pipe->unpacked.BeginMemory(buffer.data(), static_cast<uint32_t>(h.unpackedSize));
      bool encrypted = h.Has(kav::kEntryEncrypted);
      // Unencrypted entries pass version 0; the salt is passed only when the entry is flagged as
      // salted.
      pipe->packed.ConfigureDecryptor(encrypted ? h.neededVersion : 0, runPassword->View(),
                               h.Has(kav::kEntrySalt) ? h.entrySalt : nullptr, h.neededVersion >= 36);
      // The packed data fills the last packedSize bytes of the block, so the reader is placed
      // there before decoding.
      reader->MoveTo(static_cast<int64_t>(reader->Block().end - h.packedSize));
      uint32_t storedCrc = h.contentCrc;
      // Method 0x30 entries are copied by the pipe rather than run through the decoder.
      if (h.packingMethod == 0x30) {
        e.result = pipe->CopyStored(h.unpackedSize);
      } else {
        e.result = decoder->Decode(h.neededVersion, h.Has(kav::kEntrySolid),
                                   static_cast<int64_t>(h.unpackedSize));
      }
      // After a split entry the reader stands on its final part, whose
      // header holds the file's CRC.
      storedCrc = reader->Block().file.contentCrc;
      // Caps the kept length at the entry's size, however much the sink reports.
      size_t got = pipe->unpacked.Written() < h.unpackedSize ? pipe->unpacked.Written() : h.unpackedSize;
      e.data.assign(reinterpret_cast<const char*>(buffer.data()), got);
      // The stored CRC is compared in complemented form against the pipe's running value.
      e.crcOk = pipe->unpacked.Crc() == ~storedCrc && e.result == kav::DecodeResult::Ok;
      if (pipe->packed.VolumeSwitchFailed()) result.volumeSwitchFailed = true;
    }
    result.entries.push_back(std::move(e));
    // Moves past whatever the read left of the block, so the next header is read from the right
    // place.
    reader->SkipToBlockEnd();
  }
  result.exitCode = kav::g_errors.processResult;
  return result;
}

}  // namespace kavpack_test
