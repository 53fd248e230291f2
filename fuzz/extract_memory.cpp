// Fuzz target: the whole extraction of one archive. The input is written to
// an in-memory file and extracted, with everything the module does on the
// way (reader, volumes, data pipe, LZ, filters, PPMd, decryption with the
// password "pw", names, NTFS service blocks), into a private folder that is
// made once per process and emptied after every input.
//
// Fatal stops (a damaged archive may end the run with "Not enough memory", a
// read error...) call the process-exit hook, which jumps back here instead of
// ending the process. That is sound for this module: it has no exceptions and
// its fatal path has already swept the open files by then; what the
// abandoned frames held is either owned here (the session, freed below) or a
// small reader buffer. Leak checking is paused during the extraction for that
// reason only; the sanitizer build of the end-to-end tests checks leaks of
// ordinary runs.
#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/extract_session.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/run_state.h"
#include "platform/ui_ops.h"
#include "fixed_password_ui.h"
#include "unpack/ppm_model.h"

namespace {

std::jmp_buf g_fatalReturn;
bool g_inExtraction = false;

void JumpBack(int code) {
  if (!g_inExtraction) std::_Exit(code);
  std::longjmp(g_fatalReturn, 1);
}

const char* g_folder = nullptr;  // removed (empty) when the process ends

struct Sandbox {
  char folder[64] = "/tmp/kav_fuzz_extract.XXXXXX";
  char archive[64] = {};
  int fd = -1;
  int home = -1;  // the folder libFuzzer runs in (its corpus paths may be relative)
  FixedPasswordUi ui;

  Sandbox() {
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || !mkdtemp(folder)) std::abort();
    fd = memfd_create("kav_extract_memory", 0);
    if (fd < 0) std::abort();
    std::snprintf(archive, sizeof archive, "/proc/self/fd/%d", fd);
    kav::SetUi(&ui);
    kav::SetProcessExit(JumpBack);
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
  kav::g_errors.Reset();
  std::memset(kav::g_sfx.password, 0, sizeof kav::g_sfx.password);
  kav::g_sfx.overwriteAlways = true;
  kav::g_sfx.cancelState = 0;
  auto* options = new kav::ExtractOptions;
  auto* session = new kav::ExtractSession;
  options->commandLetter = 'X';
  options->includeMasks.Add("*");
  options->archiveList.Add(path);
  options->ntfsExtras = true;

  __lsan_disable();
  g_inExtraction = true;
  if (setjmp(g_fatalReturn) == 0) {
    kav::ExtractArchives(*session, *options);
  } else {
    kav::DiskFile::SweepOpenFiles();
  }
  g_inExtraction = false;
  delete session;
  delete options;
  __lsan_enable();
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
