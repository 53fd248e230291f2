/*
 * Runs the two archive steps of a run through a replaceable table, which is the default binding
 * unless a test object has installed another. Each step first resets the error sink.
 */
#include "driver/archive_steps.h"

#include "platform/error_sink.h"
#include "driver/run_settings.h"

namespace kav {
namespace {
const ArchiveSteps* g_steps = nullptr;
const ArchiveSteps& Steps() { return g_steps ? *g_steps : kDefaultArchiveSteps; }
}  // namespace

// Keeps the table it replaces, so nested test objects restore in reverse order.
ArchiveStepsForTests::ArchiveStepsForTests(const ArchiveSteps& steps) : previous_(g_steps) { g_steps = &steps; }
ArchiveStepsForTests::~ArchiveStepsForTests() { g_steps = previous_; }

void LoadScript(const char* path) {
  g_errors.Reset();
  char* text = nullptr;
  size_t length = 0;
  // The heap copy is handed to script.Adopt and not freed here; no comment leaves the script as it
  // was.
  if (Steps().readComment(path, &text, &length) && text) {
    RunRecord<ScriptSettings>::Current().script.Adopt(text, length);
  }
}

void ExtractAll(const char* path) {
  g_errors.Reset();
  Steps().extractAll(path);
}

}  // namespace kav
