// ErrorSink: the one process-wide error handler. Holds the exit code under its
// precedence rule, writes error lines to the log, and ends the run in order on
// fatal errors (Abort never returns).
#pragma once
#include "platform/exit_status.h"

namespace kav {

class ErrorSink {
 public:
  int processResult = 0;

  void Reset() { processResult = 0; }
  // Precedence: 1 and 255 only over 0; 2 only over 0 and 1; others always.
  void RecordCode(int code);
  // Record, sweep open files (created ones are deleted), FatalStop, exit.
  [[noreturn]] void Abort(int code);

  // Formats into at most 1023 characters and logs an error line (which also
  // counts in Status().errorCount). Nothing once the run is cancelled or for an
  // empty format.
  void ReportError(const char* format, ...);

  // Fatal reporters with fixed texts.
  [[noreturn]] void OutOfMemory();             // 107, code 8
  [[noreturn]] void ReadError(const char* name);   // 117, code 2
  [[noreturn]] void WriteError(const char* name);  // 116, code 5
  [[noreturn]] void CloseError();              // 118, code 2
  [[noreturn]] void SeekError();               // code 2, no message

  // The write-retry prompt (through Ui()); true for Retry. The front end
  // formats message 116 with the name and uses caption 126.
  bool OfferWriteRetry(const char* name);
};

extern ErrorSink g_errors;

// Ends the process through the run's exitProcess service (Services()).
[[noreturn]] void ExitProcessWith(int code);

}  // namespace kav
