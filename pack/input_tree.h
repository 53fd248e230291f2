// Collects the files and folders to archive from the command-line inputs,
// recursively, with names relative to the base folder (tar and zip style: an
// input keeps the path it was given by, "./" and leading "/" dropped).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos_time.h"

namespace kavpack {

struct InputEntry {
  std::string diskPath;     // path to open, relative to the current folder
  std::string archivePath;  // '/'-separated name inside the archive
  bool isDirectory = false;
  uint64_t size = 0;
  FileStamp modified;
  uint32_t mode = 0;  // st_mode: type and permission bits
};

struct ScanOptions {
  std::string baseDir;  // -C: inputs are taken relative to it ("" = current folder)
  // Files that must never be archived (the output being written), by device and inode.
  std::vector<std::pair<uint64_t, uint64_t>> excluded;
  std::function<void(const std::string&)> warn;
};

// Throws std::runtime_error with a one-line message on a bad input. Entries
// come out in a stable order: inputs in the order given, folder contents
// sorted by name, each folder before its contents; repeats are dropped.
std::vector<InputEntry> CollectInputs(const std::vector<std::string>& inputs,
                                      const ScanOptions& options);

// The archive path for a command-line input, or throws when it would reach
// outside the base folder.
std::string ArchivePathOf(const std::string& input);

}  // namespace kavpack
