// UnpackedSink: where decoded bytes go: an output file, a fixed buffer, a
// growing one or nowhere (a test); it keeps their count and their CRC-32.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kav {

template <typename T>
class GrowArray;
class DiskFile;

class UnpackedSink {
 public:
  // Each Begin zeroes the count, restarts the CRC register at 0xFFFFFFFF and
  // replaces the destination.

  // Into file; with file null the bytes are only counted and checked.
  // keepCrc clear: not even checked (a solid stream decoded only to stay in
  // step).
  void Begin(DiskFile* file, bool keepCrc = true);
  // Into buffer (size bytes). A block that does not fit is dropped whole; the
  // CRC still covers it, so the owner's check reports the damage.
  void BeginMemory(uint8_t* buffer, uint32_t size);
  // Appended to out, which grows as data comes (never from a size claim), up
  // to limit bytes; what does not fit is dropped and sets Overflowed.
  void BeginGrowing(GrowArray<uint8_t>* out, uint32_t limit);

  void Write(const uint8_t* data, size_t count);

  uint64_t Written() const { return written_; }
  // The CRC register: good when it equals the complement of the stored CRC.
  uint32_t Crc() const { return crc_; }
  bool Overflowed() const { return overflowed_; }

 private:
  void Restart();

  DiskFile* file_ = nullptr;
  uint8_t* memoryCursor_ = nullptr;
  uint32_t memoryLeft_ = 0;
  bool toMemory_ = false;
  GrowArray<uint8_t>* growing_ = nullptr;
  uint32_t growingLimit_ = 0;
  bool overflowed_ = false;
  bool keepCrc_ = true;
  uint64_t written_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace kav
