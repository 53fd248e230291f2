#include "driver/main_flow.h"

#include <cstring>

#include "driver/path_text.h"
#include "driver/setup_launch.h"
#include "driver/translation.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/run_state.h"
#include "platform/system.h"

namespace kav {

void ParseCommandLine(const char* commandLine) {
  char* tail = g_sfx.commandTail;
  tail[0] = 0;
  const char* start = commandLine;
  if (start[0] == '"') {
    // An unclosed quoted program path: nothing more is examined.
    start = std::strchr(start + 1, '"');
    if (!start) return;
  }
  const char* from = std::strpbrk(start, " /");
  if (!from) return;
  CopyTo(tail, sizeof g_sfx.commandTail, from);

  int quotes = 0;
  bool onlyBlanks = true;
  for (size_t i = 0; tail[i]; ++i) {
    char c = tail[i];
    if (c != ' ') onlyBlanks = false;
    if (c == '"') ++quotes;
    if (quotes % 2 != 0) continue;
    bool opens = c == '/' || (c == '-' && (i == 0 || tail[i - 1] == ' '));
    if (opens && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      g_sfx.silentMode = 1;
      g_sfx.silentFromCommandLine = true;
      break;
    }
  }
  if (onlyBlanks) tail[0] = 0;
}

void BeginRun(int argc, char** argv) {
  BuildLeadByteTable();
  sys::SetProcessArguments(argc, argv);
  char commandLine[4096];
  sys::RawCommandLine(commandLine, sizeof commandLine);
  ParseCommandLine(commandLine);
  sys::ModulePath(g_sfx.modulePath, sizeof g_sfx.modulePath);
  sys::SetEnvironment("sfxname", g_sfx.modulePath);
  SetTempCleanup(CleanUpTempFolder);
  LoadMessageTable(g_sfx.modulePath);
}

}  // namespace kav
