// The packed bytes of one entry between its encoder and the archive file.
// Small ones stay in memory; once they grow past a few megabytes they move
// to a temporary file beside the archive, so packing a large file holds its
// pieces and the encoder's models, not its whole packed form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "byte_writer.h"

namespace kavpack {

class PackedData {
 public:
  // Bytes held in memory before they go to a file.
  static constexpr size_t kDefaultMemoryLimit = size_t{4} << 20;

  PackedData() = default;
  // Takes bytes already made (a small entry packed whole, or stored data).
  explicit PackedData(Bytes bytes) : memory_(std::move(bytes)) {}
  ~PackedData();
  PackedData(PackedData&& other) noexcept;
  PackedData& operator=(PackedData&& other) noexcept;
  PackedData(const PackedData&) = delete;
  PackedData& operator=(const PackedData&) = delete;

  // Where the file goes when the bytes outgrow memoryLimit: a folder (the
  // archive's own, which must have room for the archive anyway). Empty: the
  // bytes stay in memory whatever their size.
  void SpillTo(std::string folder, size_t memoryLimit = kDefaultMemoryLimit);

  // Throws std::runtime_error when the file cannot be made or written.
  void Append(const uint8_t* data, size_t size);
  void Append(const Bytes& bytes) { Append(bytes.data(), bytes.size()); }

  uint64_t Size() const { return fd_ >= 0 ? fileSize_ : memory_.size(); }
  bool Empty() const { return Size() == 0; }
  bool InFile() const { return fd_ >= 0; }

  // Reads size bytes from offset (which must lie within Size()).
  void Read(uint64_t offset, uint8_t* out, size_t size) const;
  // Hands the bytes [offset, offset + size) in order, a piece at a time.
  void Visit(uint64_t offset, uint64_t size, const std::function<void(const uint8_t* data, size_t size)>& see) const;

  // Hands the bytes in order, a piece at a time, to change them in place
  // (each piece but the last a multiple of 16 bytes long): encryption.
  void Rewrite(const std::function<void(uint8_t* data, size_t size)>& change);

 private:
  void MoveToFile();
  void Close();

  Bytes memory_;
  std::string folder_;
  size_t memoryLimit_ = 0;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
};

}  // namespace kavpack
