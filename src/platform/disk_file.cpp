#include "platform/disk_file.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/error_sink.h"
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

void SetFileIoHooksForTests(const FileIoHooks* hooks) {
  g_hooks = hooks ? *hooks : FileIoHooks{nullptr, nullptr};
}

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

bool DiskFile::OpenExisting(const char* narrow, const char16_t* wide, bool forUpdate,
                            bool shareWrite) {
  // Reopening an open object closes the old file first rather than losing
  // its handle (and its registry slot).
  if (handle != kInvalid) Release();
  Handle h = os::OpenFile(narrow, wide, forUpdate, shareWrite);
  createdHere = false;
  if (h == kInvalid) return false;
  handle = h;
  StoreNames(narrow, wide);
  Register(this);
  return true;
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
  if (h == kInvalid) return false;
  handle = h;
  StoreNames(narrow, wide);
  Register(this);
  return true;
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
  ++reopenSerial;
  if (!ok && reportErrors) g_errors.CloseError();
  return ok;
}

bool DiskFile::ReleaseAndRemove() {
  bool closed = true;
  if (handle != kInvalid) closed = Release();
  bool removed = os::DeleteByName(name, wideName);
  return closed && removed;
}

int64_t DiskFile::ReadInto(void* buffer, size_t count) {
  size_t got = 0;
  bool ok = BackendRead(handle, buffer, count, &got);
  // Some character devices and pipes refuse large single reads.
  constexpr size_t kDeviceChunk = 20000;
  if (!ok && count > kDeviceChunk && IsStreamDevice()) {
    got = 0;
    ok = BackendRead(handle, buffer, kDeviceChunk, &got);
  }
  if (!ok) {
    if (reportErrors) g_errors.ReadError(name);
    return -1;
  }
  return static_cast<int64_t>(got);
}

void DiskFile::WriteAll(const void* buffer, size_t count) {
  if (count == 0) return;
  for (;;) {
    size_t written = 0;
    if (BackendWrite(handle, buffer, count, &written) || !reportErrors) return;
    if (!g_errors.OfferWriteRetry(name)) g_errors.WriteError(name);
    // The retry writes the whole buffer again, so whatever part already
    // reached the file is stepped back over first; no byte gets doubled.
    if (written > 0) MoveTo(-static_cast<int64_t>(written), SeekOrigin::Current);
  }
}

void DiskFile::MoveTo(int64_t offset, SeekOrigin origin) {
  if (handle == kInvalid) return;
  if (offset < 0 && origin != SeekOrigin::Start) {
    uint64_t base = origin == SeekOrigin::Current ? Position() : SizeOnDisk();
    offset += static_cast<int64_t>(base);
    origin = SeekOrigin::Start;
  }
  if (!os::Seek(handle, offset, ToOs(origin), nullptr) && reportErrors) g_errors.SeekError();
}

uint64_t DiskFile::Position() {
  uint64_t position = 0;
  if (os::Seek(handle, 0, os::Origin::Current, &position)) return position;
  if (reportErrors) g_errors.SeekError();
  return ~uint64_t{0};
}

uint64_t DiskFile::SizeOnDisk() {
  PositionGuard guard(*this);
  MoveTo(0, SeekOrigin::End);
  return Position();
}

uint8_t DiskFile::ReadOneByte() {
  uint8_t byte = 0;
  return ReadInto(&byte, 1) == 1 ? byte : 0;
}

void DiskFile::EndHere() { os::TruncateHere(handle); }

void DiskFile::PresizeAndRewind(uint64_t position) {
  if (!os::Seek(handle, static_cast<int64_t>(position), os::Origin::Start, nullptr)) return;
  EndHere();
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

void DiskFile::StampAttributes(uint32_t attributes) { WriteAttributes(name, wideName, attributes); }

bool DiskFile::IsStreamDevice() { return handle != kInvalid && os::IsStreamDevice(handle); }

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
