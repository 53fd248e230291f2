#include "extract_command.h"

#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "driver/archive_steps.h"
#include "driver/script.h"
#include "extract/extract_session.h"
#include "name_encoding.h"
#include "password_input.h"
#include "platform/error_sink.h"
#include "platform/system.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "platform/ui_ops.h"

namespace kavpack {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }

// Names inside the archive separate folders with '\\'; here they are shown
// as the paths they become. Control characters in a hostile name must not
// reach the terminal.
std::string Shown(const char* text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '\\') c = '/';
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

// The front end of a run from the creator: every problem is one line on
// standard error, progress lines name the entry, prompts that only a person
// could answer are answered as a script would want (no questions, nothing
// replaced unless asked for).
class ToolInterface : public kav::SilentInterface {
 public:
  explicit ToolInterface(const ExtractRequest& request, FILE* out) : request_(request), out_(out) {}

  void AppendLog(const char* text, bool isError) override {
    if (isError) {
      problems++;
      std::fprintf(stderr, "kavpack: %s\n", Shown(text).c_str());
      return;
    }
    // The core names each entry with its "Extracting" line ("Testing" in a
    // test); the archive's own "Extracting from" line is not an entry.
    const char* from = kav::LoadText(kav::MsgExtractingFrom);
    if (std::strncmp(text, from, std::strlen(from) - 2) == 0) return;
    const char* prefix = kav::LoadText(request_.testOnly ? kav::MsgTesting : kav::MsgExtracting);
    const char* percent = std::strstr(prefix, "%s");
    size_t head = percent ? static_cast<size_t>(percent - prefix) : std::strlen(prefix);
    if (std::strncmp(text, prefix, head) != 0) return;
    entries++;
    if (request_.verbose) std::fprintf(out_, "%s\n", Shown(text + head).c_str());
  }

  void PumpOneMessage() override {
    if (g_interrupted) kav::Status().Cancel();
  }

  // One password for the run, as in the module: given or asked once, then
  // answered from the run's record for the comment, the headers and every
  // entry.
  bool AskPassword(kav::PasswordKind, const char*) override {
    kav::PasswordHolder& kept = kav::Password();
    if (kept.Empty()) {
      try {
        std::u16string wide = PromptPassword(false);
        std::string narrow = Utf16ToUtf8(wide);
        bool fits = narrow.size() < kav::PasswordHolder::kCapacity;
        if (fits) kept.Set(narrow.data(), narrow.size());
        WipePassword(narrow);
        if (!fits) {
          std::fprintf(stderr, "kavpack: the password is longer than 127 characters\n");
          return false;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "kavpack: %s\n", e.what());
        return false;
      }
    }
    return !kept.Empty();
  }

  kav::ReplaceChoice ShowReplacePrompt(const char* path, uint64_t, uint32_t) override {
    problems++;
    std::fprintf(stderr, "kavpack: %s exists and was kept (--overwrite replaces existing files)\n",
                 Shown(path).c_str());
    return kav::ReplaceChoice::No;
  }

  void CountFolder() override { folders++; }

  int problems = 0;
  uint64_t entries = 0;  // files and folders
  uint64_t folders = 0;

 private:
  const ExtractRequest& request_;
  FILE* out_;
};

ToolInterface* g_tool = nullptr;
const ExtractRequest* g_request = nullptr;
FILE* g_out = nullptr;

void PrintSummary(bool stopped) {
  const bool test = g_request->testOnly;
  int problems = g_tool->problems;
  if (stopped && problems == 0) problems = 1;
  // Files are what a publisher counts; folders are named beside them when
  // there are any.
  const uint64_t folders = std::min(g_tool->folders, g_tool->entries);
  const uint64_t files = g_tool->entries - folders;
  std::fprintf(g_out, "%s: %llu %s", g_request->archive.c_str(), static_cast<unsigned long long>(files),
               files == 1 ? "file" : "files");
  if (folders > 0)
    std::fprintf(g_out, " and %llu %s", static_cast<unsigned long long>(folders), folders == 1 ? "folder" : "folders");
  std::fprintf(g_out, " %s", test ? "tested" : "extracted");
  if (stopped) std::fprintf(g_out, ", stopped");
  if (problems == 0)
    std::fprintf(g_out, ", all intact\n");
  else
    std::fprintf(g_out, ", %d problem%s\n", problems, problems == 1 ? "" : "s");
  std::fflush(g_out);
}

// A fatal stop of the core (unreadable archive, cancelled run, write error)
// ends the process here; half-written files are already gone.
[[noreturn]] void ExitAfterStop(int) {
  PrintSummary(true);
  std::exit(1);
}

void SetPassword(const std::u16string& wide, kav::PasswordHolder& holder) {
  std::string narrow = Utf16ToUtf8(wide);
  bool fits = narrow.size() < kav::PasswordHolder::kCapacity;
  if (fits) holder.Set(narrow.data(), narrow.size());
  WipePassword(narrow);
  if (!fits) throw std::runtime_error("the password is longer than 127 characters");
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("cannot tell the current folder");
  return std::string(cwd) + "/" + path;
}

}  // namespace

int ExtractOrTest(const ExtractRequest& request, FILE* out) {
  if (access(request.archive.c_str(), R_OK) != 0)
    throw std::runtime_error("cannot read " + request.archive + ": " + std::strerror(errno));
  std::string archive = Absolute(request.archive);
  if (archive.size() >= kav::kNameCapacity) throw std::runtime_error("archive name too long: " + archive);

  ToolInterface ui(request, out);
  g_tool = &ui;
  g_request = &request;
  g_out = out;
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct Restore {
    ~Restore() { g_tool = nullptr; }
  } restore;

  // The records of this one run, fresh for each command.
  kav::RunRecord<kav::RunServices> services({.ui = &ui, .exitProcess = ExitAfterStop});
  kav::RunRecord<kav::RunStatus> status;
  kav::RunRecord<kav::PasswordHolder> password;
  kav::RunRecord<kav::ScriptSettings> settings;
  kav::ExtractOptions options;
  if (request.password) SetPassword(*request.password, *password);

  // The script's Overwrite line decides about existing files, as in the
  // module; Setup, Presetup, Delete and Shortcut are the installer's business
  // on the user's machine and are not run here.
  if (!request.testOnly) {
    kav::LoadScript(archive.c_str());
    if (settings->script) kav::RunScript(nullptr, settings->script.Get(), kav::ScriptPhase::PreScan);
    status->replace = request.overwrite ? kav::ReplacePolicy::Always : settings->replace;
    if (!request.directory.empty()) {
      kav::sys::MakeFolders(request.directory.c_str(), false);
      if (chdir(request.directory.c_str()) != 0)
        throw std::runtime_error("cannot enter " + request.directory + ": " + std::strerror(errno));
    }
  }

  kav::g_errors.Reset();
  options.testOnly = request.testOnly;
  // A password given, or typed for the comment, is the run's: a wrong one
  // fails the headers instead of being asked for again.
  options.passwordGiven = !password->Empty();
  {
    kav::ExtractSession session;
    kav::ExtractArchive(session, options, archive.c_str());
  }
  password->Clear();

  bool stopped = kav::Status().Cancelled();
  if (kav::g_errors.processResult != 0 && ui.problems == 0 && !stopped) {
    // The core recorded a failure it had no line for (an archive with no
    // entries, a volume it could not open).
    std::fprintf(stderr, "kavpack: %s\n",
                 ui.entries == 0 ? "no entries were found" : "the archive could not be read to its end");
    ui.problems++;
  }
  PrintSummary(stopped);
  return ui.problems == 0 && !stopped ? 0 : 1;
}

}  // namespace kavpack
