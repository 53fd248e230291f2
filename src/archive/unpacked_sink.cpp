/*
 * Write sends each decoded block to the one destination the last Begin call chose, then adds its
 * length to the running count and, unless keepCrc was cleared, folds it into the CRC-32 register.
 * Restart runs inside every Begin, so nothing from the previous destination carries over.
 */
#include "archive/unpacked_sink.h"

#include <cstring>

#include "platform/grow_array.h"
#include "crypt/crc32.h"
#include "platform/disk_file.h"
#include "platform/ui_ops.h"

namespace kav {

void UnpackedSink::Restart() {
  file_ = nullptr;
  memoryCursor_ = nullptr;
  memoryLeft_ = 0;
  toMemory_ = false;
  growing_ = nullptr;
  growingLimit_ = 0;
  overflowed_ = false;
  keepCrc_ = true;
  written_ = 0;
  crc_ = 0xFFFFFFFFu;
}

void UnpackedSink::Begin(DiskFile* file, bool keepCrc) {
  Restart();
  file_ = file;
  keepCrc_ = keepCrc;
}

void UnpackedSink::BeginMemory(uint8_t* buffer, uint32_t size) {
  Restart();
  toMemory_ = true;
  memoryCursor_ = buffer;
  memoryLeft_ = size;
}

void UnpackedSink::BeginGrowing(GrowArray<uint8_t>* out, uint32_t limit) {
  Restart();
  growing_ = out;
  growingLimit_ = limit;
}

void UnpackedSink::Write(const uint8_t* data, size_t count) {
  if (growing_ != nullptr) {
    // The test is against the room still left, so with limit 100 and 90 bytes held, a 10-byte
    // block is appended and an 11-byte block is dropped whole.
    if (count <= growingLimit_ - growing_->Size()) growing_->Append(data, count);
    else overflowed_ = true;
  } else if (toMemory_) {
    if (count <= memoryLeft_) {
      if (count > 0) std::memcpy(memoryCursor_, data, count);
      memoryCursor_ += count;
      memoryLeft_ -= static_cast<uint32_t>(count);
    }
  } else if (file_ != nullptr) {
    file_->WriteAll(data, count);
    Ui().CountWritten(count);
  }
  // Dropped blocks are still counted and hashed, so the owner's size and CRC checks catch them.
  written_ += count;
  if (keepCrc_) crc_ = Crc32Update(crc_, data, count);
}

}  // namespace kav
