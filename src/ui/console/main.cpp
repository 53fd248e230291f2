// The POSIX module: a self-extractor that runs on a terminal.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "driver/main_flow.h"
#include "driver/module_commands.h"
#include "driver/run_settings.h"
#include "driver/start_flow.h"
#include "ui/console/front_end.h"

namespace {

void OnInterrupt(int) { kav::console::g_interrupted = 1; }
void Ignore(int) {}

// A standard descriptor closed by whoever started the module would be the
// first file the run opens: the log would then be written into an extracted
// file. Each closed one is held by /dev/null instead.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int held = open("/dev/null", O_RDWR);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  // Ctrl-C is the Cancel button, and so are SIGTERM and SIGHUP (a closed
  // terminal, a shutdown): half-written files go and a temporary folder is
  // removed. No SA_RESTART: a prompt waiting for input returns at once.
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A log reader that went away (`setup | head`) or a file-size limit must
  // not kill the run between two writes of a file: the write fails instead,
  // and the run goes on or stops through its own reporting. Caught rather
  // than ignored, so that Setup programs start with the default actions.
  action.sa_handler = Ignore;
  for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);

  // The run's records live as long as the run.
  static kav::console::FrontEnd frontEnd;
  kav::ModuleRun run({.ui = &frontEnd, .wording = kav::console::TerminalWording});
  kav::BeginRun(argc, argv);
  if (kav::Options().action != kav::ModuleAction::Install) kav::EndCommandRun(kav::RunModuleCommand());
  frontEnd.RunStartDialog();
  kav::EndRun();
}
