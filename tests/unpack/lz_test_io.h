// Memory UnpackIo for decoder tests: packed bytes from a vector (optionally
// in short pieces, to exercise refills), output collected in a vector.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "unpack/unpack_io.h"

namespace kavtest {

class MemoryIo : public kav::UnpackIo {
 public:
  explicit MemoryIo(std::vector<uint8_t> packed = {}, uint32_t piece = 0)
      : packed_(std::move(packed)), piece_(piece) {}
  void SetPacked(std::vector<uint8_t> packed) {
    packed_ = std::move(packed);
    readPos_ = 0;
  }
  int ReadPacked(uint8_t* buffer, uint32_t count) override {
    requests.push_back(count);
    if (failReads) return -1;
    size_t n = std::min<size_t>(count, packed_.size() - readPos_);
    if (piece_ != 0) n = std::min<size_t>(n, piece_);
    std::copy_n(packed_.begin() + static_cast<ptrdiff_t>(readPos_), n, buffer);
    readPos_ += n;
    return static_cast<int>(n);
  }
  void WriteUnpacked(const uint8_t* data, size_t count) override {
    out.insert(out.end(), data, data + count);
    writes++;
  }
  bool StopRequested() const override { return stopAfterReads >= 0 && requests.size() >= size_t(stopAfterReads); }

  std::vector<uint8_t> out;
  std::vector<uint32_t> requests;
  size_t writes = 0;
  bool failReads = false;
  int stopAfterReads = -1;  // asks the decoder to stop after so many reads

 private:
  std::vector<uint8_t> packed_;
  size_t readPos_ = 0;
  uint32_t piece_ = 0;
};

}  // namespace kavtest
