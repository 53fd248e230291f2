// DataPipe: the one road entry data travels; it lives with the reader, which
// uses it for comments and service data too. Packed side: reads the packed
// bytes of the current entry from the archive (across volumes), keeps the CRC
// of split parts and decrypts. Unpacked side: writes decoded bytes to a file
// or a memory buffer and keeps their CRC-32. Every read and write also drives
// the progress bar and keeps the user interface alive; a cancelled run is
// noticed here.
//
// The owner prepares it per entry: counters reset, packedLeft = packed size,
// continuesInNextVolume from the header, noOutput/noCrc as needed,
// ConfigureDecryptor (version 0 for plain entries), SetEnds; then runs the
// decoder or CopyStored and reads the CRC registers. A register is good when
// it equals the complement of the stored CRC.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypt/aes.h"
#include "unpack/unpack_io.h"

namespace kav {

class ArchiveReader;
class ByteArray;
class DiskFile;
struct EntryHeader;

constexpr size_t kStoredCopyBuffer = 65536;
// PumpThrottled leaves the interface alone for this long after its first call.
constexpr uint32_t kPumpQuietMs = 100;

class DataPipe : public UnpackIo {
 public:
  DataPipe() { Reset(); }

  // Zeroes every counter and pointer, reportProgress true, CRC registers
  // 0xFFFFFFFF, decryptVersion 0. Keys are kept.
  void Reset();

  // Sets source and destination; a null argument leaves that end unchanged.
  void SetEnds(ArchiveReader* archive, DiskFile* file);
  // Decoded data goes to buffer (size bytes) instead of a file.
  void SetMemoryDestination(uint8_t* buffer, uint32_t size);
  // Decoded data is appended to out, which grows as data comes (never from
  // a size claim), up to limit bytes; what does not fit is dropped and sets
  // memoryOverflow.
  void SetGrowingDestination(ByteArray* out, uint32_t limit);
  // version: the entry's unpack version when it is encrypted, else 0.
  // password: narrow, at most 127 characters. salt: 8 bytes or null.
  // newScheme: unpack versions from 36 on.
  void ConfigureDecryptor(uint32_t version, const char* password, const uint8_t* salt,
                          bool newScheme);

  // At most count bytes and never more than packedLeft of the current volume;
  // 0 when the packed data is exhausted, -1 on failure (volumeSwitchFailed
  // tells a failed volume switch). Decrypted reads are padded to 16 bytes in
  // the buffer, so count should be a multiple of 16.
  int ReadPacked(uint8_t* buffer, uint32_t count) override;
  void WriteUnpacked(const uint8_t* data, size_t count) override;
  // Moves a stored entry of unpackedSize bytes through a 64 KB buffer.
  void CopyStored(uint64_t unpackedSize);
  // After the first 100 ms: a cancelled run ends (Abort 255); otherwise one
  // pending user-interface message is processed.
  void PumpThrottled();

  // The header whose split flag governs reads: serviceHeader, or the
  // source's file header.
  const EntryHeader* GoverningHeader() const;

  ArchiveReader* source = nullptr;
  DiskFile* destination = nullptr;
  uint64_t packedLeft = 0;
  bool memoryTarget = false;
  uint8_t* memoryCursor = nullptr;
  uint32_t memoryLeft = 0;
  ByteArray* growingTarget = nullptr;
  uint32_t growingLimit = 0;
  bool memoryOverflow = false;
  bool reportProgress = true;
  bool noOutput = false;
  bool noCrc = false;
  const EntryHeader* serviceHeader = nullptr;
  AesDecryptor decryptor;
  bool continuesInNextVolume = false;
  bool volumeSwitchFailed = false;
  uint64_t archiveSize = 0;
  int64_t packedRead = 0;
  uint64_t unpackedWritten = 0;
  uint32_t unpackedCrc = 0xFFFFFFFFu;
  uint32_t volumePartCrc = 0xFFFFFFFFu;
  uint32_t decryptVersion = 0;

  // The pump's clock: started by the first PumpThrottled, kept by Reset.
  bool pumpClockStarted = false;
  uint32_t pumpStartTick = 0;
};

}  // namespace kav
