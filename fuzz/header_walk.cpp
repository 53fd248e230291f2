// Fuzz target: the archive header walk. The input is an archive file (with
// or without something in front of the marker); the reader checks it, walks
// every header, scans for service blocks and reads the comment. Nothing may
// crash, read outside a buffer or end the process: every fatal path of the
// reader is out of reach of file contents (the front end below always
// answers the password prompt).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"
#include "fixed_password_ui.h"

namespace {

// Service data is unpacked only when stored and its packed size is small:
// this target is about headers, the decoders have their own. Unpacked size
// claims are taken as they come: the reader must not believe them.
constexpr uint32_t kMaxServiceData = 1 << 20;

bool WorthUnpacking(const kav::EntryHeader& h) {
  return h.packingMethod == '0' && h.packedSizeLow <= kMaxServiceData &&
         !h.Has(kav::kEntrySplitAfter);
}

struct Input {
  int fd = -1;
  char path[64] = {};
  Input() {
    fd = memfd_create("kav_header_walk", 0);
    if (fd >= 0) std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  bool Load(const uint8_t* data, size_t size) {
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    return size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
  }
};

void Walk(const char* path) {
  kav::ArchiveReader reader;
  if (!reader.OpenExisting(path)) return;
  if (!reader.ValidateArchive(true)) return;
  bool smallComments = true;
  for (int headers = 0; headers < 4096 && reader.LoadNextHeader() != 0; ++headers) {
    if (reader.Block().type == kav::kServiceBlock) {
      const kav::EntryHeader& h = reader.Block().service;
      if (!WorthUnpacking(h)) {
        smallComments = false;
      } else {
        kav::GrowArray<uint8_t> data;
        reader.UnpackServiceData(&data, nullptr, kav::kCommentLimit);
      }
    }
    reader.SkipToBlockEnd();
  }
  if (!reader.IsOpen()) return;
  reader.MoveTo(0);
  if (!reader.ValidateArchive(true)) return;
  uint64_t first = reader.Position();
  reader.ScanForBlockType(kav::kEndBlock);
  if (reader.IsOpen()) reader.MoveTo(static_cast<int64_t>(first));
  if (smallComments && reader.IsOpen()) {
    kav::GrowArray<uint8_t> comment;
    reader.LoadArchiveComment(comment);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedPasswordUi ui;
  static Input input;
  static kav::RunRecord<kav::RunServices> services({.ui = &ui});
  if (!input.Load(data, size)) return 0;
  kav::g_errors.Reset();
  kav::RunRecord<kav::RunStatus> status;
  kav::RunRecord<kav::PasswordHolder> password;  // asked afresh for each input
  Walk(input.path);
  return 0;
}
