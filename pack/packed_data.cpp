/*
 * Keeps one entry's packed bytes in memory_ until an Append would pass memoryLimit_, then moves
 * them into an unnamed temporary file in folder_ and writes every later Append there with pwrite
 * at fileSize_. Whether fd_ is at least 0 is the only record of which store is in use, and Size,
 * Read, Visit and Rewrite each branch on it. SpillTo has to be called before the Append that
 * crosses the limit, since while folder_ is empty the bytes never leave memory. Once moved, the
 * bytes stay in the file until the object is destroyed or assigned over.
 */
#include "packed_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kavpack {

namespace {

// Pieces read back from the file: a multiple of 16, for the cipher.
constexpr size_t kRewritePiece = size_t{1} << 20;

std::string Errno() { return std::strerror(errno); }

}  // namespace

PackedData::~PackedData() { Close(); }

// The source's fd_ becomes -1, so only one object ever closes the descriptor.
PackedData::PackedData(PackedData&& other) noexcept
    : memory_(std::move(other.memory_)),
      folder_(std::move(other.folder_)),
      memoryLimit_(other.memoryLimit_),
      fd_(std::exchange(other.fd_, -1)),
      fileSize_(std::exchange(other.fileSize_, 0)) {}

PackedData& PackedData::operator=(PackedData&& other) noexcept {
  if (this != &other) {
    // The file this object held is closed before it takes over the other's.
    Close();
    memory_ = std::move(other.memory_);
    folder_ = std::move(other.folder_);
    memoryLimit_ = other.memoryLimit_;
    fd_ = std::exchange(other.fd_, -1);
    fileSize_ = std::exchange(other.fileSize_, 0);
  }
  return *this;
}

void PackedData::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  fileSize_ = 0;
}

void PackedData::SpillTo(std::string folder, size_t memoryLimit) {
  folder_ = std::move(folder);
  memoryLimit_ = memoryLimit;
}

void PackedData::MoveToFile() {
  // Nameless from the start where the file system allows it: however the
  // run ends, even between two calls, nothing is left and the space comes back.
  int fd = -1;
#ifdef O_TMPFILE
  // If O_TMPFILE is not defined, or open fails with it (a file system without support), a named
  // file is made below instead.
  fd = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string name = folder_ + "/.kavpack-spool-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file in " + folder_ + ": " + Errno());
    // Unlinking straight after creation leaves the descriptor as the only reference to the file.
    unlink(name.c_str());
  }
  // fd_ is set before Append, so the held bytes take the file path instead of going back into
  // memory.
  fd_ = fd;
  fileSize_ = 0;
  Bytes held;
  held.swap(memory_);
  Append(held.data(), held.size());
}

void PackedData::Append(const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (fd_ < 0) {
    // The limit test includes the new bytes: with 4 MiB as the limit and 3 MiB held, a 2 MiB
    // append moves all 5 MiB to the file.
    if (folder_.empty() || memory_.size() + size <= memoryLimit_) {
      memory_.insert(memory_.end(), data, data + size);
      return;
    }
    MoveToFile();
  }
  while (size > 0) {
    // Writes at fileSize_ rather than at the file position, looping over short writes and retrying
    // after EINTR.
    ssize_t n = pwrite(fd_, data, size, static_cast<off_t>(fileSize_));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write a temporary file in " + folder_ + ": " + Errno());
    }
    data += n;
    size -= static_cast<size_t>(n);
    fileSize_ += static_cast<uint64_t>(n);
  }
}

void PackedData::Read(uint64_t offset, uint8_t* out, size_t size) const {
  // Written as size > Size() - offset, so that offset + size cannot overflow.
  if (offset > Size() || size > Size() - offset) throw std::logic_error("read beyond the packed data");
  if (fd_ < 0) {
    std::memcpy(out, memory_.data() + offset, size);
    return;
  }
  while (size > 0) {
    ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended before the bytes that were written to it.
    if (n <= 0) throw std::runtime_error("cannot read back a temporary file in " + folder_ + ": " +
                                         (n < 0 ? Errno() : std::string("it is shorter than written")));
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
}

void PackedData::Visit(uint64_t offset, uint64_t size,
                       const std::function<void(const uint8_t* data, size_t size)>& see) const {
  if (offset > Size() || size > Size() - offset) throw std::logic_error("read beyond the packed data");
  if (fd_ < 0) {
    if (size > 0) see(memory_.data() + offset, static_cast<size_t>(size));
    return;
  }
  // The buffer is at most kRewritePiece bytes, and smaller when the range is.
  Bytes piece(static_cast<size_t>(std::min<uint64_t>(kRewritePiece, size)));
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size));
    Read(offset, piece.data(), n);
    see(piece.data(), n);
    offset += n;
    size -= n;
  }
}

void PackedData::Rewrite(const std::function<void(uint8_t* data, size_t size)>& change) {
  if (fd_ < 0) {
    if (!memory_.empty()) change(memory_.data(), memory_.size());
    return;
  }
  // Each piece is read, changed and written back at the same offset. Every piece but the last is
  // kRewritePiece long, which keeps each piece a multiple of 16 for the cipher; bytes held in
  // memory go in a single call.
  Bytes piece(static_cast<size_t>(std::min<uint64_t>(kRewritePiece, fileSize_)));
  for (uint64_t at = 0; at < fileSize_;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), fileSize_ - at));
    Read(at, piece.data(), n);
    change(piece.data(), n);
    for (size_t done = 0; done < n;) {
      ssize_t w = pwrite(fd_, piece.data() + done, n - done, static_cast<off_t>(at + done));
      if (w < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("cannot write a temporary file in " + folder_ + ": " + Errno());
      }
      done += static_cast<size_t>(w);
    }
    at += n;
  }
}

}  // namespace kavpack
