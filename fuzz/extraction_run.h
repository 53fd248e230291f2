// One whole extraction inside a fuzz target, with the module's fatal stops
// turned into a return. A damaged archive may end the run ("Not enough
// memory", a read error...) through the run's exitProcess service; the
// targets give JumpBack as that service, which jumps back here instead of
// ending the process.
// That is sound for this module: it has no exceptions and its fatal path has
// already swept the open files by then; what the abandoned frames held is
// either owned here (the session, freed below) or a small reader buffer.
// Leak checking is paused during the extraction for that reason only.
#pragma once
#include <sanitizer/lsan_interface.h>

#include <csetjmp>
#include <cstdlib>

#include "extract/extract_session.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"

namespace fuzz_run {

inline std::jmp_buf g_fatalReturn;
inline bool g_inExtraction = false;

// The exitProcess service of the targets: outside an extraction it ends the
// process as the module would.
inline void JumpBack(int code) {
  if (!g_inExtraction) std::_Exit(code);
  std::longjmp(g_fatalReturn, 1);
}

// Extracts the archive at path into the current folder, with the run state
// (replace policy, password) the caller has set in the run's records.
inline void ExtractOnce(const char* path) {
  kav::g_errors.Reset();
  auto* options = new kav::ExtractOptions;
  auto* session = new kav::ExtractSession;

  __lsan_disable();
  g_inExtraction = true;
  if (setjmp(g_fatalReturn) == 0) {
    kav::ExtractArchive(*session, *options, path);
  } else {
    kav::DiskFile::SweepOpenFiles();
  }
  g_inExtraction = false;
  delete session;
  delete options;
  __lsan_enable();
}

}  // namespace fuzz_run
