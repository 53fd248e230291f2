#include "platform/disk_file.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/extract_os.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/os.h"

namespace kav {

namespace {

// Open-file registry. It starts with 256 fixed slots and grows on the heap
// when more files are open at once, so that a fatal stop never leaves a
// half-written file behind. If even that growth fails the file just goes
// unregistered (it still works, it is only not swept).
constexpr size_t kFixedSlots = 256;
DiskFile* g_fixedSlots[kFixedSlots];
DiskFile** g_slots = g_fixedSlots;
size_t g_slotCount = kFixedSlots;
int g_sweepDepth = 0;

FileIoHooks g_hooks = {nullptr, nullptr};

void Register(DiskFile* file) {
  for (size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i] == nullptr) {
      g_slots[i] = file;
      return;
    }
  }
  size_t grown = g_slotCount * 2;
  auto* slots = static_cast<DiskFile**>(MemAlloc(grown * sizeof(DiskFile*)));
  if (slots == nullptr) return;
  memcpy(slots, g_slots, g_slotCount * sizeof(DiskFile*));
  memset(slots + g_slotCount, 0, (grown - g_slotCount) * sizeof(DiskFile*));
  if (g_slots != g_fixedSlots) MemFree(g_slots);
  slots[g_slotCount] = file;
  g_slots = slots;
  g_slotCount = grown;
}

void Unregister(DiskFile* file) {
  for (size_t i = 0; i < g_slotCount; ++i) {
    if (g_slots[i] == file) g_slots[i] = nullptr;
  }
}

bool BackendWrite(DiskFile::Handle h, const void* buffer, size_t count, size_t* written) {
  if (g_hooks.write) return g_hooks.write(h, buffer, count, written);
  return os::WriteFile(h, buffer, count, written);
}

bool BackendRead(DiskFile::Handle h, void* buffer, size_t count, size_t* got) {
  if (g_hooks.read) return g_hooks.read(h, buffer, count, got);
  return os::ReadFile(h, buffer, count, got);
}

os::Origin ToOs(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Current: return os::Origin::Current;
    case SeekOrigin::End: return os::Origin::End;
    default: return os::Origin::Start;
  }
}

}  // namespace

FileIoHooksForTests::FileIoHooksForTests(const FileIoHooks& hooks) : previous_(g_hooks) { g_hooks = hooks; }
FileIoHooksForTests::~FileIoHooksForTests() { g_hooks = previous_; }

size_t OpenFileRegistrySize() {
  size_t n = 0;
  for (size_t i = 0; i < g_slotCount; ++i) n += g_slots[i] != nullptr;
  return n;
}

DiskFile::~DiskFile() {
  if (handle != kInvalid) {
    if (createdHere) {
      ReleaseAndRemove();
    } else {
      Release();
    }
  }
  MemFree(ahead_);
}

void DiskFile::Opened(bool freshRegularFile) {
  // A file the backend vouches for as just made, empty and regular is at 0
  // and no device; of any other nothing is assumed until the system is asked.
  osPosition_ = 0;
  osPositionKnown_ = freshRegularFile;
  streamDevice_ = freshRegularFile ? 0 : -1;
  aheadFill_ = aheadCursor_ = 0;
}

void DiskFile::UseReadAhead(size_t bytes) {
  if (ahead_ != nullptr || bytes == 0) return;
  // Without the memory the file is simply read unbuffered.
  ahead_ = static_cast<uint8_t*>(MemAlloc(bytes));
  aheadCapacity_ = ahead_ ? bytes : 0;
  aheadFill_ = aheadCursor_ = 0;
}

void DiskFile::StoreNames(const char* narrow, const char16_t* wide) {
  if (wide && *wide) {
    WideCopy(wideName, wide, kNameCapacity);
  } else {
    wideName[0] = 0;
  }
  if (narrow && *narrow) {
    size_t n = strlen(narrow);
    if (n >= kNameCapacity) n = kNameCapacity - 1;
    memcpy(name, narrow, n);
    name[n] = '\0';
  } else if (!wideName[0] || !WideToAnsi(wideName, name, kNameCapacity)) {
    name[0] = '\0';
  }
}

bool DiskFile::Adopt(Handle h, bool freshRegularFile, const char* narrow, const char16_t* wide) {
  if (h == kInvalid) return false;
  handle = h;
  Opened(freshRegularFile);
  StoreNames(narrow, wide);
  Register(this);
  return true;
}

bool DiskFile::CreateInDestination(const char* narrow, const char16_t* wide, bool* parentMissing) {
  if (handle != kInvalid) Release();
  bool missing = false;
  Handle h = os::CreateDestFile(narrow, wide, &missing);
  if (parentMissing) *parentMissing = missing;
  createdHere = true;
  inDestination_ = true;
  replacing_ = unnamed_ = false;
  // Where the system makes devices of reserved names a "new file" may be
  // one: its kind is left to be asked.
  return Adopt(h, false, narrow, wide);
}

bool DiskFile::CreateReplacement(const char* narrow, const char16_t* wide) {
  if (handle != kInvalid) Release();
  char tempName[kNameCapacity];
  char16_t tempWide[kNameCapacity];
  Handle h = os::CreateDestReplacement(narrow, wide, tempName, tempWide);
  createdHere = true;
  inDestination_ = true;
  replacing_ = h != kInvalid;
  if (!replacing_) return false;
  StoreNames(narrow, wide);
  memcpy(target_, name, sizeof target_);
  memcpy(targetWide_, wideName, sizeof targetWide_);
  unnamed_ = tempName[0] == '\0';
  return unnamed_ ? Adopt(h, true, target_, targetWide_) : Adopt(h, true, tempName, tempWide);
}

bool DiskFile::Finish() {
  if (replacing_ && unnamed_ && handle != kInvalid) {
    char tempName[kNameCapacity];
    char16_t tempWide[kNameCapacity];
    if (!os::NameDestReplacement(handle, target_, targetWide_, tempName, tempWide)) {
      ReleaseAndRemove();  // unnamed: only closed
      return false;
    }
    unnamed_ = false;
    StoreNames(tempName, tempWide);
  }
  bool ok = Release();
  if (ok && attributesPending_) {
    if (inDestination_)
      WriteDestAttributes(name, wideName, pendingAttributes_, pendingUnixMode_, true);
    else
      WriteAttributes(name, wideName, pendingAttributes_);
  }
  attributesPending_ = false;
  if (!replacing_) return ok;
  replacing_ = false;
  if (ok && os::CommitDestReplacement(name, wideName, target_, targetWide_)) {
    memcpy(name, target_, sizeof name);
    memcpy(wideName, targetWide_, sizeof wideName);
    return true;
  }
  ReleaseAndRemove();
  memcpy(name, target_, sizeof name);
  memcpy(wideName, targetWide_, sizeof wideName);
  return false;
}

bool DiskFile::OpenExisting(const char* narrow, const char16_t* wide, bool forUpdate,
                            bool shareWrite) {
  // Reopening an open object closes the old file first rather than losing
  // its handle (and its registry slot).
  if (handle != kInvalid) Release();
  Handle h = os::OpenFile(narrow, wide, forUpdate, shareWrite);
  createdHere = false;
  inDestination_ = replacing_ = unnamed_ = false;
  return Adopt(h, false, narrow, wide);
}

bool DiskFile::OpenExistingOrReport(const char* narrow, const char16_t* wide) {
  if (OpenExisting(narrow, wide)) return true;
  g_errors.ReportError(LoadText(MsgCannotOpen), narrow ? narrow : "");
  return false;
}

bool DiskFile::CreateFresh(const char* narrow, const char16_t* wide) {
  if (handle != kInvalid) Release();
  Handle h = os::CreateFreshFile(narrow, wide);
  createdHere = true;
  inDestination_ = replacing_ = unnamed_ = false;
  return Adopt(h, false, narrow, wide);
}

bool DiskFile::CreateNew(const char* narrow, const char16_t* wide, bool* parentMissing) {
  if (handle != kInvalid) Release();
  bool missing = false, plain = false;
  Handle h = os::CreateNewFile(narrow, wide, &missing, &plain);
  if (parentMissing) *parentMissing = missing;
  createdHere = true;
  inDestination_ = replacing_ = unnamed_ = false;
  return Adopt(h, plain, narrow, wide);
}

bool DiskFile::CreateFreshOrReport(const char* narrow, const char16_t* wide) {
  if (CreateFresh(narrow, wide)) return true;
  g_errors.RecordCode(OutputNotCreated);
  g_errors.ReportError(LoadText(MsgCannotCreate), narrow ? narrow : "");
  return false;
}

bool DiskFile::Release() {
  bool ok = true;
  if (handle != kInvalid) {
    ok = os::CloseFile(handle);
    // Inside a sweep the sweep itself empties the slot.
    if (ok || g_sweepDepth == 0) Unregister(this);
    handle = kInvalid;
  }
  Opened(false);
  ++reopenSerial;
  if (!ok && reportErrors) g_errors.CloseError();
  return ok;
}

bool DiskFile::ReleaseAndRemove() {
  bool closed = true;
  if (handle != kInvalid) closed = Release();
  // An unnamed replacement is gone with its handle; its name field is the
  // user's file, which must stay.
  bool removed = unnamed_ || (inDestination_ ? RemoveDestName(name, wideName)
                                             : os::DeleteByName(name, wideName));
  replacing_ = unnamed_ = attributesPending_ = false;
  return closed && removed;
}

int64_t DiskFile::ReadDirect(void* buffer, size_t count) {
  size_t got = 0;
  bool ok = BackendRead(handle, buffer, count, &got);
  // Some character devices and pipes refuse large single reads.
  constexpr size_t kDeviceChunk = 20000;
  if (!ok && count > kDeviceChunk && IsStreamDevice()) {
    got = 0;
    ok = BackendRead(handle, buffer, kDeviceChunk, &got);
  }
  if (!ok) {
    osPositionKnown_ = false;
    if (reportErrors) g_errors.ReadError(name);
    return -1;
  }
  osPosition_ += got;
  return static_cast<int64_t>(got);
}

int64_t DiskFile::ReadInto(void* buffer, size_t count) {
  if (ahead_ == nullptr) return ReadDirect(buffer, count);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  for (;;) {
    size_t ready = aheadFill_ - aheadCursor_;
    size_t take = ready < count - total ? ready : count - total;
    if (take > 0) std::memcpy(out + total, ahead_ + aheadCursor_, take);
    aheadCursor_ += take;
    total += take;
    if (total == count) return static_cast<int64_t>(total);
    // The buffer is used up. It is refilled only where the file position is
    // known (a pipe has none): the buffered bytes must have an offset.
    aheadFill_ = aheadCursor_ = 0;
    size_t want = count - total;
    if (!osPositionKnown_ && handle != kInvalid) {
      uint64_t here = 0;
      if (os::Seek(handle, 0, os::Origin::Current, &here)) {
        osPosition_ = here;
        osPositionKnown_ = true;
      }
    }
    if (want >= aheadCapacity_ || !osPositionKnown_) {
      int64_t got = ReadDirect(out + total, want);
      return got < 0 ? -1 : static_cast<int64_t>(total) + got;
    }
    int64_t got = ReadDirect(ahead_, aheadCapacity_);
    if (got < 0) return -1;
    aheadFill_ = static_cast<size_t>(got);
    // A short fill is the end of the file (or all a device had): hand over
    // what there is rather than wait for more.
    if (aheadFill_ < aheadCapacity_) {
      take = aheadFill_ < want ? aheadFill_ : want;
      if (take > 0) std::memcpy(out + total, ahead_, take);
      aheadCursor_ = take;
      return static_cast<int64_t>(total + take);
    }
  }
}

void DiskFile::SettleBackendPosition() {
  // Before the system file pointer is used directly (a write, a truncation),
  // it is brought to the logical position and the read-ahead dropped.
  if (aheadFill_ == 0) return;
  uint64_t logical = osPosition_ - aheadFill_ + aheadCursor_;
  aheadFill_ = aheadCursor_ = 0;
  MoveTo(static_cast<int64_t>(logical));
}

void DiskFile::WriteAll(const void* buffer, size_t count) {
  if (count == 0) return;
  SettleBackendPosition();
  for (;;) {
    size_t written = 0;
    bool ok = BackendWrite(handle, buffer, count, &written);
    osPosition_ += written;
    if (ok || !reportErrors) return;
    if (!g_errors.OfferWriteRetry(name)) g_errors.WriteError(name);
    // The retry writes the whole buffer again, so whatever part already
    // reached the file is stepped back over first; no byte gets doubled.
    if (written > 0) MoveTo(-static_cast<int64_t>(written), SeekOrigin::Current);
  }
}

void DiskFile::MoveTo(int64_t offset, SeekOrigin origin) {
  if (handle == kInvalid) return;
  if (origin == SeekOrigin::Current && (offset < 0 || osPositionKnown_)) {
    offset += static_cast<int64_t>(Position());
    origin = SeekOrigin::Start;
  } else if (origin == SeekOrigin::End && offset < 0) {
    offset += static_cast<int64_t>(SizeOnDisk());
    origin = SeekOrigin::Start;
  }
  if (origin == SeekOrigin::Start && offset >= 0) {
    const auto target = static_cast<uint64_t>(offset);
    if (aheadFill_ > 0) {
      uint64_t windowStart = osPosition_ - aheadFill_;
      if (target >= windowStart && target <= osPosition_) {
        aheadCursor_ = static_cast<size_t>(target - windowStart);
        return;
      }
      aheadFill_ = aheadCursor_ = 0;
    }
    // Already there: nothing to ask of the system.
    if (osPositionKnown_ && target == osPosition_) return;
  } else {
    // An absolute move (from the end) or one from an unknown position, which
    // has nothing buffered: the read-ahead no longer applies.
    aheadFill_ = aheadCursor_ = 0;
  }
  uint64_t reached = 0;
  if (os::Seek(handle, offset, ToOs(origin), &reached)) {
    osPosition_ = reached;
    osPositionKnown_ = true;
  } else {
    osPositionKnown_ = false;
    if (reportErrors) g_errors.SeekError();
  }
}

uint64_t DiskFile::Position() {
  if (!osPositionKnown_) {
    // Nothing is buffered while the position is unknown.
    uint64_t position = 0;
    if (!os::Seek(handle, 0, os::Origin::Current, &position)) {
      if (reportErrors) g_errors.SeekError();
      return ~uint64_t{0};
    }
    osPosition_ = position;
    osPositionKnown_ = handle != kInvalid;
  }
  return osPosition_ - aheadFill_ + aheadCursor_;
}

uint64_t DiskFile::SizeOnDisk() {
  // The system pointer goes to the end and back to where the read-ahead
  // ends, so the buffered bytes stay valid.
  uint64_t here = Position();
  if (!osPositionKnown_) return here;
  uint64_t size = 0;
  bool ok = os::Seek(handle, 0, os::Origin::End, &size);
  if (!os::Seek(handle, static_cast<int64_t>(osPosition_), os::Origin::Start, nullptr)) {
    osPositionKnown_ = false;
    aheadFill_ = aheadCursor_ = 0;
    ok = false;
  }
  if (!ok) {
    if (reportErrors) g_errors.SeekError();
    return ~uint64_t{0};
  }
  return size;
}

uint8_t DiskFile::ReadOneByte() {
  uint8_t byte = 0;
  return ReadInto(&byte, 1) == 1 ? byte : 0;
}

void DiskFile::EndHere() {
  SettleBackendPosition();
  os::TruncateHere(handle);
}

void DiskFile::PresizeAndRewind(uint64_t position) {
  // Setting the length keeps the file pointer where it is: after a fresh
  // create the rewind costs nothing. A file without a position (a pipe) is
  // left alone.
  SettleBackendPosition();
  if (!osPositionKnown_) {
    uint64_t here = 0;
    if (!os::Seek(handle, 0, os::Origin::Current, &here)) return;
    osPosition_ = here;
    osPositionKnown_ = true;
  }
  os::SetLength(handle, position, osPosition_);
  MoveTo(0);
}

void DiskFile::StampTimes(const TimeRecord* modification, const TimeRecord* creation,
                          const TimeRecord* access) {
  uint64_t m = 0, c = 0, a = 0;
  const uint64_t* pm = nullptr;
  const uint64_t* pc = nullptr;
  const uint64_t* pa = nullptr;
  if (modification && modification->year != 0) {
    m = FileTimeFromTime(*modification);
    pm = &m;
  }
  if (creation && creation->year != 0) {
    c = FileTimeFromTime(*creation);
    pc = &c;
  }
  if (access && access->year != 0) {
    a = FileTimeFromTime(*access);
    pa = &a;
  }
  if (pm || pc || pa) os::SetFileTimes(handle, pc, pa, pm);
}

void DiskFile::StampAttributes(uint32_t attributes, uint32_t unixMode) {
  if (handle != kInvalid) {
    if (os::SetHandleAttributes(handle, attributes, unixMode)) return;
    attributesPending_ = true;
    pendingAttributes_ = attributes;
    pendingUnixMode_ = unixMode;
    return;
  }
  if (inDestination_)
    WriteDestAttributes(name, wideName, attributes, unixMode, true);
  else
    WriteAttributes(name, wideName, attributes);
}

bool DiskFile::IsStreamDevice() {
  if (handle == kInvalid) return false;
  // The kind of an open handle never changes: asked once.
  if (streamDevice_ < 0) streamDevice_ = os::IsStreamDevice(handle) ? 1 : 0;
  return streamDevice_ == 1;
}

void DiskFile::SweepOpenFiles() {
  ++g_sweepDepth;
  for (size_t i = 0; i < g_slotCount; ++i) {
    DiskFile* file = g_slots[i];
    if (file == nullptr) continue;
    file->reportErrors = false;
    bool done = file->createdHere ? file->ReleaseAndRemove() : file->Release();
    if (done) g_slots[i] = nullptr;
  }
  --g_sweepDepth;
}

PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.IsOpen() ? file.Position() : 0), serial_(file.reopenSerial) {}

PositionGuard::~PositionGuard() {
  if (file_.reopenSerial == serial_ && file_.IsOpen()) file_.MoveTo(static_cast<int64_t>(position_));
}

}  // namespace kav
