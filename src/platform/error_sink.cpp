#include "platform/error_sink.h"

#include <cstdarg>

#include "platform/disk_file.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/ui_ops.h"

namespace kav {

ErrorSink g_errors;

namespace {
bool g_aborting = false;

// Keeps the system's last-error value across a report, so that a caller may
// still inspect the error that led to it.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(os::LastError()) {}
  ~LastErrorKeeper() { os::SetLastError(saved_); }

 private:
  uint32_t saved_;
};
}  // namespace

void ExitProcessWith(int code) {
  if (Services().exitProcess) Services().exitProcess(code);
  os::ExitProcess(code);
}

void ErrorSink::RecordCode(int code) {
  if (code == Minor || code == UserCancelled) {
    if (processResult == AllGood) processResult = code;
  } else if (code == Unrecoverable) {
    if (processResult == AllGood || processResult == Minor) processResult = code;
  } else {
    processResult = code;
  }
}

void ErrorSink::Abort(int code) {
  RecordCode(code);
  // A fatal error raised while the stop itself runs (the front end pumps
  // messages while it waits) must not start a second stop.
  if (!g_aborting) {
    g_aborting = true;
    DiskFile::SweepOpenFiles();
    Ui().FatalStop();
    if (Services().cleanUpTemp) Services().cleanUpTemp();
  }
  ExitProcessWith(code);
}

void ErrorSink::ReportError(const char* format, ...) {
  LastErrorKeeper keep;
  if (Status().Cancelled() || format == nullptr || *format == '\0') return;
  va_list args;
  va_start(args, format);
  LogErrorV(format, args);
  va_end(args);
}

void ErrorSink::OutOfMemory() {
  ReportError("%s", LoadText(MsgNotEnoughMemory));
  Abort(NoMemory);
}

void ErrorSink::ReadError(const char* name) {
  ReportError(LoadText(MsgReadError), name);
  Abort(Unrecoverable);
}

void ErrorSink::WriteError(const char* name) {
  ReportError(LoadText(MsgWriteError), name);
  Abort(DiskWriteFailed);
}

void ErrorSink::CloseError() {
  ReportError("%s", LoadText(MsgCloseError));
  Abort(Unrecoverable);
}

void ErrorSink::SeekError() { Abort(Unrecoverable); }

bool ErrorSink::OfferWriteRetry(const char* name) {
  LastErrorKeeper keep;
  return Ui().OfferWriteRetry(name);
}

}  // namespace kav
