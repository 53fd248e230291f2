/*
 * Formats texts into fixed 1024-byte buffers and hands them to the front end's log, counting
 * errors in the run status. FormatTextV is the one bounded formatter the other calls use.
 * WrapForBox breaks long texts for message boxes, and ReportEntry pairs a loaded message with one
 * pumped UI message and the cancel check.
 */
#include "platform/log.h"

#include <cstdio>

#include "platform/charset.h"
#include "platform/messages.h"
#include "platform/name_capacity.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"

namespace kav {

namespace {
constexpr size_t kLineCapacity = 1024;  // 1023 characters and a terminator
}

int FormatTextV(char* out, size_t capacity, const char* format, va_list args) {
  // With no room at all, nothing is written, not even a terminator.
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
  // vsnprintf returns the length it wanted; clipping to capacity - 1 gives the count actually
  // stored, e.g. 1023 for a 2000-character text in 1024 bytes.
  return static_cast<size_t>(n) < capacity ? n : static_cast<int>(capacity - 1);
}

void WrapForBox(char* text, size_t capacity, size_t width) {
  if (capacity == 0 || width == 0) return;
  // Works in a local copy of at most 4096 bytes, because inserting breaks shifts the text; the
  // result is then copied back.
  char out[4096];
  size_t room = capacity < sizeof out ? capacity : sizeof out;
  size_t used = 0;
  size_t lineStart = 0;  // in out
  size_t column = 0;     // characters since lineStart
  // breakAfter is an offset just past a blank, backslash or slash on the current line; 0 can mean
  // "none" because it is only used when greater than lineStart.
  size_t breakAfter = 0; // in out: a line may end here (0: nowhere yet)
  bool breakIsBlank = false;
  for (const char* p = text; *p;) {
    const char* next = NextChar(p);
    size_t n = static_cast<size_t>(next - p);
    if (*p == '\n') {
      if (used + 1 >= room) break;
      out[used++] = '\n';
      lineStart = used, column = 0, breakAfter = 0;
      p = next;
      continue;
    }
    if (column >= width) {
      // A blank is overwritten by the break; a backslash or slash stays, with the newline inserted
      // after it, or at the current end when the line has no break point.
      if (breakAfter > lineStart && breakIsBlank) {
        out[breakAfter - 1] = '\n';
        lineStart = breakAfter;
      } else {
        size_t at = breakAfter > lineStart ? breakAfter : used;
        if (used + 1 >= room) break;
        for (size_t i = used; i > at; --i) out[i] = out[i - 1];
        out[at] = '\n';
        ++used;
        lineStart = at + 1;
      }
      column = 0;
      // The column is recounted from the new line start because the characters after the break
      // carry over to the next line.
      for (size_t i = lineStart; i < used; i = static_cast<size_t>(NextChar(out + i) - out))
        ++column;
      breakAfter = 0;
    }
    if (used + n >= room) break;
    for (size_t i = 0; i < n; ++i) out[used++] = p[i];
    out[used] = 0;
    ++column;
    if (*p == ' ' || *p == '\\' || *p == '/') {
      breakAfter = used;
      breakIsBlank = *p == ' ';
    }
    p = next;
  }
  out[used] = 0;
  // Copies the terminator too; used stays below room, which is at most capacity.
  for (size_t i = 0; i <= used; ++i) text[i] = out[i];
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
  // The error is counted even when there is nothing to log.
  ++Status().errorCount;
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
  // Returns false once the run is cancelled, checked after the message pump had its chance.
  return !Status().Cancelled();
}

}  // namespace kav
