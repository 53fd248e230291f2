// PackedStream: the packed bytes of one entry (or service block) as they come
// out of the archive: bounded by the entry's packed size, carried on across
// volumes, checked part by part and decrypted.
#pragma once
#include <cstdint>

#include "crypt/aes.h"

namespace kav {

class ArchiveReader;
struct EntryHeader;

class PackedStream {
 public:
  PackedStream() { Reset(); }

  // Forgets the source and every counter, and shows progress again; the key
  // of the decryptor is kept.
  void Reset();

  // Reads from now on take the packedSize bytes at the source's position.
  // entry is the header whose split flags govern them: the reader's file or
  // service header, which a volume switch refills with the next part's.
  void Begin(ArchiveReader* source, const EntryHeader* entry, uint64_t packedSize);
  // version: the entry's unpack version when it is encrypted, else 0.
  // password: narrow, at most 127 characters. salt: 8 bytes or null.
  // newScheme: unpack versions from 36 on.
  void ConfigureDecryptor(uint32_t version, const char* password, const uint8_t* salt,
                          bool newScheme);

  // At most count bytes and never more than what is left of the current
  // volume's part; 0 when the packed data is exhausted, -1 on failure
  // (VolumeSwitchFailed tells a failed volume switch). Decrypted reads are
  // padded to 16 bytes in the buffer, so count should be a multiple of 16.
  int Read(uint8_t* buffer, uint32_t count);

  // The volume switch moved the source into the next volume: the stream goes
  // on with part (null when the new volume holds no part of the entry), whose
  // archive is archiveSize bytes long.
  void ContinueWith(const EntryHeader* part, uint64_t archiveSize);

  // The progress bar: total is the archive's size; reads report the
  // position of their block in it. A stream that reads for the reader
  // itself (comments, service data) shows none.
  void SetArchiveSize(uint64_t size) { archiveSize_ = size; }
  void ShowProgress(bool show) { reportProgress_ = show; }

  // The header that governs the reads (see Begin).
  const EntryHeader* Entry() const { return entry_; }
  uint64_t Left() const { return packedLeft_; }
  int64_t ReadSoFar() const { return packedRead_; }
  // CRC register of the packed bytes read in this volume's part of a split
  // entry (0xFFFFFFFF otherwise).
  uint32_t PartCrc() const { return volumePartCrc_; }
  // The entry begun last goes on in the next volume.
  bool ContinuesInNextVolume() const { return continuesInNextVolume_; }
  bool VolumeSwitchFailed() const { return volumeSwitchFailed_; }
  // The last Read failed in the middle of reading (not before it began, nor
  // at a volume switch).
  bool ReadBroke() const { return readBroke_; }
  uint32_t DecryptVersion() const { return decryptVersion_; }

 private:
  ArchiveReader* source_ = nullptr;
  const EntryHeader* entry_ = nullptr;
  uint64_t packedLeft_ = 0;
  int64_t packedRead_ = 0;
  uint64_t archiveSize_ = 0;
  uint32_t volumePartCrc_ = 0xFFFFFFFFu;
  uint32_t decryptVersion_ = 0;
  bool continuesInNextVolume_ = false;
  bool volumeSwitchFailed_ = false;
  bool reportProgress_ = true;
  bool readBroke_ = false;
  AesDecryptor decryptor_;
};

}  // namespace kav
