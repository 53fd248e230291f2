#include "platform/log.h"

#include <cstdio>

#include "platform/messages.h"
#include "platform/run_state.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {
constexpr size_t kLineCapacity = 1024;  // 1023 characters and a terminator
}

int FormatTextV(char* out, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return 0;
  if (format == nullptr) {
    *out = '\0';
    return 0;
  }
  int n = vsnprintf(out, capacity, format, args);
  if (n < 0) {
    *out = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < capacity ? n : static_cast<int>(capacity - 1);
}

int FormatText(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(out, capacity, format, args);
  va_end(args);
  return n;
}

void LogLine(const char* format, ...) {
  if (format == nullptr || *format == '\0') return;
  char line[kLineCapacity];
  va_list args;
  va_start(args, format);
  FormatTextV(line, sizeof line, format, args);
  va_end(args);
  Ui().AppendLog(line, false);
}

void LogText(const char* text) {
  if (text == nullptr || *text == '\0') return;
  char line[kLineCapacity];
  snprintf(line, sizeof line, "%s", text);
  Ui().AppendLog(line, false);
}

void LogErrorV(const char* format, va_list args) {
  ++g_sfx.errorCount;
  if (format == nullptr || *format == '\0') return;
  char line[kLineCapacity];
  FormatTextV(line, sizeof line, format, args);
  Ui().AppendLog(line, true);
}

void LogError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogErrorV(format, args);
  va_end(args);
}

bool ReportEntry(const char* name, bool skipped, bool testing) {
  LogLine(LoadText(skipped ? MsgSkipping : testing ? MsgTesting : MsgExtracting), name);
  Ui().PumpOneMessage();
  return g_sfx.cancelState == 0;
}

}  // namespace kav
