// Fuzz target: the whole extraction of one archive. The input is written to
// an in-memory file and extracted, with everything the module does on the
// way (reader, volumes, data pipe, LZ, filters, PPMd, decryption with the
// password "pw", names, NTFS service blocks), into a private folder that is
// made once per process and emptied after every input.
//
// Fatal stops return to the target (see extraction_run.h).
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extract_session.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"
#include "extraction_run.h"
#include "fixed_password_ui.h"
#include "unpack/ppm_model.h"

namespace {

const char* g_folder = nullptr;  // removed (empty) when the process ends

struct Sandbox {
  char folder[64] = "/tmp/kav_fuzz_extract.XXXXXX";
  char archive[64] = {};
  int fd = -1;
  int home = -1;  // the folder libFuzzer runs in (its corpus paths may be relative)
  FixedPasswordUi ui;
  kav::RunRecord<kav::RunServices> services{kav::RunServices{.ui = &ui, .exitProcess = fuzz_run::JumpBack}};

  Sandbox() {
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || !mkdtemp(folder)) std::abort();
    fd = memfd_create("kav_extract_memory", 0);
    if (fd < 0) std::abort();
    std::snprintf(archive, sizeof archive, "/proc/self/fd/%d", fd);
    g_folder = folder;
    std::atexit([] { rmdir(g_folder); });
  }
  bool Load(const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0) return false;
    return size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size);
  }
  static int RemoveOne(const char* path, const struct stat*, int, struct FTW* where) {
    if (where->level > 0) remove(path);
    return 0;
  }
  void Enter() {
    if (chdir(folder) != 0) std::abort();
  }
  void LeaveAndEmpty() {
    if (fchdir(home) != 0) std::abort();
    nftw(folder, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
};

void Extract(const char* path) {
  kav::RunRecord<kav::RunStatus> status;
  kav::RunRecord<kav::PasswordHolder> password;
  status->replace = kav::ReplacePolicy::Always;
  fuzz_run::ExtractOnce(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kav::PpmModel::memoryCapMegabytes = 4;  // keeps each input fast
  static Sandbox* sandbox = new Sandbox;
  if (!sandbox->Load(data, size)) return 0;
  sandbox->Enter();
  Extract(sandbox->archive);
  sandbox->LeaveAndEmpty();
  return 0;
}
