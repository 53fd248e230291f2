#pragma once

namespace kav {

// The process exit codes.
enum ExitStatus : int {
  AllGood = 0,
  Minor = 1,
  Unrecoverable = 2,
  BadChecksum = 3,
  DiskWriteFailed = 5,
  ArchiveUnopenable = 6,
  BadCommandLine = 7,
  NoMemory = 8,
  OutputNotCreated = 9,
  UserCancelled = 255,
};

}  // namespace kav
