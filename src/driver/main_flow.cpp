/*
 * Prepares a run before any window exists. It fills in the services a caller left empty, parses
 * the command line, records the module path in the options and the environment, and reads a
 * password file, which can turn the run's action into a refusal.
 */
#include "driver/main_flow.h"

#include <cstring>

#include "driver/module_options.h"
#include "driver/path_text.h"
#include "driver/setup_launch.h"
#include "driver/translation.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "driver/run_settings.h"
#include "platform/system.h"

namespace kav {
namespace {

// Only empty callbacks take the driver's defaults; callbacks the caller gave are kept.
RunServices WithDriverServices(RunServices services) {
  if (!services.cleanUpTemp) services.cleanUpTemp = CleanUpTempFolder;
  if (!services.translate) services.translate = TranslateLoadedText;
  return services;
}

}  // namespace

ModuleRun::ModuleRun(const RunServices& given) : services(WithDriverServices(given)) {}

void BeginRun(int argc, char** argv) {
  BuildLeadByteTable();
  sys::SetProcessArguments(argc, argv);
  char commandLine[4096];
  sys::RawCommandLine(commandLine, sizeof commandLine);
  ParseCommandLine(commandLine);
  ModuleOptions& options = RunRecord<ModuleOptions>::Current();
  sys::ModulePath(options.modulePath, sizeof options.modulePath);
  sys::SetEnvironment("sfxname", Options().modulePath);
  // A failed read leaves its message in optionError. When an option was already refused, the file
  // is not read at all.
  if (Options().passwordFile[0] && Options().action != ModuleAction::BadOption && !ReadPasswordFile())
    options.action = ModuleAction::BadOption;
  LoadMessageTable(Options().modulePath);
}

}  // namespace kav
