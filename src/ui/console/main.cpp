// The POSIX module: a self-extractor that runs on a terminal.
#include <csignal>

#include "driver/main_flow.h"
#include "driver/module_commands.h"
#include "driver/run_settings.h"
#include "driver/start_flow.h"
#include "ui/console/front_end.h"

namespace {

void OnInterrupt(int) { kav::console::g_interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C is the Cancel button, and so are SIGTERM and SIGHUP (a closed
  // terminal, a shutdown): half-written files go and a temporary folder is
  // removed. No SA_RESTART: a prompt waiting for input returns at once.
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

  // The run's records live as long as the run.
  static kav::console::FrontEnd frontEnd;
  kav::ModuleRun run({.ui = &frontEnd, .wording = kav::console::TerminalWording});
  kav::BeginRun(argc, argv);
  if (kav::Options().action != kav::ModuleAction::Install) kav::EndCommandRun(kav::RunModuleCommand());
  frontEnd.RunStartDialog();
  kav::EndRun();
}
