#include "driver/main_flow.h"

#include <cstring>

#include "driver/module_options.h"
#include "driver/path_text.h"
#include "driver/setup_launch.h"
#include "driver/translation.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/run_state.h"
#include "platform/system.h"

namespace kav {

void BeginRun(int argc, char** argv) {
  BuildLeadByteTable();
  sys::SetProcessArguments(argc, argv);
  char commandLine[4096];
  sys::RawCommandLine(commandLine, sizeof commandLine);
  ParseCommandLine(commandLine);
  sys::ModulePath(g_sfx.modulePath, sizeof g_sfx.modulePath);
  sys::SetEnvironment("sfxname", g_sfx.modulePath);
  ApplyOverwriteOption();
  if (g_sfx.passwordFile[0] && g_sfx.action != ActionBadOption && !ReadPasswordFile())
    g_sfx.action = ActionBadOption;
  SetTempCleanup(CleanUpTempFolder);
  LoadMessageTable(g_sfx.modulePath);
}

}  // namespace kav
