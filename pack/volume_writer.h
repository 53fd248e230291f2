// Writes the archive file, or the files of a volume set: marker and main
// header at the start of every volume, blocks in order, entries split across
// volumes where a volume is full, and an end block that tells whether another
// volume follows. Everything is written under temporary names in the output
// folder and renamed only when the whole set is complete, so a failure never
// leaves a half-written archive behind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "packed_data.h"

namespace kavpack {

struct VolumeConfig {
  std::string output;        // the path the user gave with -o
  uint64_t volumeSize = 0;   // 0: a single file without volume flags
  bool olderNaming = false;  // name.kav, name.k00, ... instead of name.partN.kav
  Bytes sfxModule;           // written in front of the first volume; it becomes executable
  uint16_t mainFlags = 0;    // solid, encrypted headers
  uint8_t cipherVersion = 0;
  // Turns a plain header into what is stored (encrypted headers: salt and
  // ciphertext); empty function: headers are stored as they are.
  std::function<Bytes(const Bytes&)> sealHeader;
};

// Builds the plain header of one part of an entry: splitFlags (0x0001 and
// 0x0002 as the part needs), the part's packed size and the CRC it stores
// (the file's CRC in the final part, the CRC-32 of the part's packed bytes
// otherwise). The header's length must not depend on these arguments.
using PartHeaderMaker = std::function<Bytes(uint16_t splitFlags, uint64_t partSize, uint32_t partCrc)>;

class VolumeWriter {
 public:
  explicit VolumeWriter(VolumeConfig config);
  ~VolumeWriter();  // removes the temporary files unless Finish succeeded
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  // A block that is never split (the comment): header and data in this volume.
  void AddBlock(const Bytes& plainHeader, const Bytes& data);
  // An entry whose data may continue in the following volumes. fileCrc is the
  // CRC of the whole file, stored in the final part.
  void AddEntry(const PartHeaderMaker& makeHeader, const PackedData& data, uint32_t fileCrc);
  // Ends the last volume and moves every file to its final name. Returns the
  // final names in order.
  std::vector<std::string> Finish();

  size_t VolumeCount() const { return temps_.size(); }

 private:
  std::string Being() const;
  size_t SealedSize(size_t plainSize) const;
  Bytes Seal(const Bytes& plain) const;
  void OpenVolume();
  void CloseVolume(bool anotherFollows);
  void Write(const void* data, size_t count);
  uint64_t Room() const;  // bytes left for blocks before the end block

  VolumeConfig config_;
  std::vector<std::string> temps_;
  int fd_ = -1;
  uint64_t used_ = 0;        // bytes in the current volume
  bool volumeHasBlocks_ = false;
  bool finished_ = false;
};

}  // namespace kavpack

namespace kavpack {
// On SIGINT, SIGTERM or SIGHUP, removes the temporary files being written
// before the process ends, so an interrupted run leaves nothing behind.
void InstallInterruptCleanup();
}  // namespace kavpack
