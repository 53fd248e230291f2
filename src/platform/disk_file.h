// DiskFile: the file object over an operating-system handle. Archives are read
// through it, extracted files written through it. Open files take part in a
// process-wide registry so a fatal stop can delete half-written output.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/fs.h"
#include "platform/name_capacity.h"
#include "platform/time_record.h"

namespace kav {

enum class SeekOrigin { Start, Current, End };

class DiskFile {
 public:
  using Handle = intptr_t;
  static constexpr Handle kInvalid = -1;

  DiskFile() = default;
  virtual ~DiskFile();
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;

  bool OpenExisting(const char* name, const char16_t* wideName = nullptr, bool forUpdate = false,
                    bool shareWrite = false);
  bool OpenExistingOrReport(const char* name, const char16_t* wideName = nullptr);
  bool CreateFresh(const char* name, const char16_t* wideName = nullptr);
  bool CreateFreshOrReport(const char* name, const char16_t* wideName = nullptr);
  // Creates the file only when nothing of that name exists. *parentMissing
  // (optional) tells a failure because a folder on the way is missing.
  bool CreateNew(const char* name, const char16_t* wideName = nullptr,
                 bool* parentMissing = nullptr);
  // Output below the destination (see extract_os.h): a new file where
  // nothing holds the name, never through a link. *parentMissing as above.
  bool CreateInDestination(const char* name, const char16_t* wideName, bool* parentMissing);
  // A file that is to replace the destination name: written under a fresh
  // temporary name in the same folder and moved over the name by Finish, so
  // a failed or cancelled entry leaves the old file as it was (and deleting
  // the object deletes only the temporary file).
  bool CreateReplacement(const char* name, const char16_t* wideName);
  // Closes the file; a replacement then takes the name it replaces (false,
  // with the temporary file removed, when it cannot).
  bool Finish();
  bool Release();
  bool ReleaseAndRemove();

  // Bytes read, 0 at the end, -1 on failure when reportErrors is clear.
  int64_t ReadInto(void* buffer, size_t count);
  void WriteAll(const void* buffer, size_t count);
  void MoveTo(int64_t offset, SeekOrigin origin = SeekOrigin::Start);
  uint64_t Position();
  uint64_t SizeOnDisk();
  uint8_t ReadOneByte();
  void EndHere();
  void PresizeAndRewind(uint64_t position);
  void StampTimes(const TimeRecord* modification, const TimeRecord* creation,
                  const TimeRecord* access);
  // Through the open handle where the system allows it (the mode of the
  // file itself, never a name that could be a link by now); otherwise by
  // name once the file is closed.
  // unixMode: the entry's mode when it comes from a Unix host.
  void StampAttributes(uint32_t attributes, uint32_t unixMode = kNoUnixMode);
  bool IsStreamDevice();
  bool IsOpen() const { return handle != kInvalid; }

  // Reads from now on go through a buffer of `bytes` (kept until the object
  // goes): small reads come from memory, seeks inside what is buffered cost
  // no system call. Reads as large as the buffer bypass it.
  void UseReadAhead(size_t bytes);

  static void SweepOpenFiles();

  Handle handle = kInvalid;
  bool createdHere = false;
  bool reportErrors = true;
  char name[kNameCapacity] = {};
  char16_t wideName[kNameCapacity] = {};
  uint32_t reopenSerial = 0;

 private:
  bool inDestination_ = false;
  bool replacing_ = false;
  // A replacement without a name yet (the system made it unnamed): removing
  // it is closing it. name/wideName then show the name it replaces.
  bool unnamed_ = false;
  bool attributesPending_ = false;
  uint32_t pendingAttributes_ = 0;
  uint32_t pendingUnixMode_ = kNoUnixMode;
  // The name a replacement goes to (name/wideName hold the temporary one).
  char target_[kNameCapacity] = {};
  char16_t targetWide_[kNameCapacity] = {};

  void StoreNames(const char* narrow, const char16_t* wide);
  void Opened(bool freshRegularFile);
  // Takes a handle just opened (false for an invalid one): state, names and
  // the registry of open files.
  bool Adopt(Handle h, bool freshRegularFile, const char* narrow, const char16_t* wide);
  int64_t ReadDirect(void* buffer, size_t count);
  void SettleBackendPosition();

  // Where the system's file pointer is, while osPositionKnown_: asking or
  // setting it again would be a system call each time.
  uint64_t osPosition_ = 0;
  bool osPositionKnown_ = false;
  int8_t streamDevice_ = -1;  // -1 not asked yet
  // Read-ahead: the aheadFill_ bytes before osPosition_, of which the first
  // aheadCursor_ have been consumed. Non-empty only while the position is known.
  uint8_t* ahead_ = nullptr;
  size_t aheadCapacity_ = 0;
  size_t aheadFill_ = 0;
  size_t aheadCursor_ = 0;
};

// Test seam: the backend read and write calls of every DiskFile, replaced
// while a FileIoHooksForTests lives (a null member keeps the real call).
struct FileIoHooks {
  bool (*write)(intptr_t handle, const void* buffer, size_t count, size_t* written);
  bool (*read)(intptr_t handle, void* buffer, size_t count, size_t* got);
};
class FileIoHooksForTests {
 public:
  explicit FileIoHooksForTests(const FileIoHooks& hooks);
  ~FileIoHooksForTests();
  FileIoHooksForTests(const FileIoHooksForTests&) = delete;
  FileIoHooksForTests& operator=(const FileIoHooksForTests&) = delete;

 private:
  FileIoHooks previous_;
};
// Number of files currently in the open-file registry.
size_t OpenFileRegistrySize();

// Moves the file back to where it was when the guard was made, unless the file
// has been closed or reopened since.
class PositionGuard {
 public:
  explicit PositionGuard(DiskFile& file);
  ~PositionGuard();
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  DiskFile& file_;
  uint64_t position_;
  uint32_t serial_;
};

}  // namespace kav
