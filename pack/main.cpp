// kavpack: creates Kav archives, volume sets and self-extractors, and lists
// their contents.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "cli.h"
#include "extract_command.h"
#include "list_command.h"
#include "man_page.h"
#include "module_finder.h"
#include "name_encoding.h"
#include "password_input.h"
#include "progress.h"
#include "volume_writer.h"

namespace {

constexpr const char* kVersion = "kavpack 1.0";
kavpack::ProgressLine* g_progress = nullptr;

void Note(const std::string& line) {
  if (g_progress) g_progress->Clear();
  // Lines name inputs, and a name may hold anything a file system allows.
  std::fprintf(stderr, "kavpack: %s\n", kavpack::Printable(line).c_str());
}

std::optional<int64_t> SourceDateEpoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != '\0' || v < 0) throw std::runtime_error("SOURCE_DATE_EPOCH is not a number of seconds: " + std::string(text));
  return v;
}

// A password file that cannot be used is a mistake of the command line
// (status 2), told before the archive is touched.
struct PasswordFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<std::u16string> GetPassword(const kavpack::CommandLine& cl, bool confirm) {
  if (!cl.passwordFile.empty()) {
    try {
      return kavpack::ReadPasswordFile(cl.passwordFile);
    } catch (const std::runtime_error& e) {
      throw PasswordFileError(e.what());
    }
  }
  if (cl.promptPassword) return kavpack::PromptPassword(confirm);
  return std::nullopt;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kavpack::CommandLine cl;
  try {
    cl = kavpack::ParseCommandLine(args);
  } catch (const kavpack::UsageError& e) {
    Note(e.what());
    return 2;
  }
  for (const std::string& warning : cl.warnings) Note(warning);
  using Command = kavpack::CommandLine::Command;
  switch (cl.command) {
    case Command::Help: {
      std::fputs(kavpack::HelpText(), stdout);
      // What --sfx NAME finds from here; it depends on the machine, so the
      // manual page leaves it out.
      std::fputs("\nModules for --sfx:\n", stdout);
      for (const kavpack::FoundModule& m : kavpack::FindModules())
        std::printf("  %-6s %s\n", m.name.c_str(), m.path.empty() ? "(not found)" : m.path.c_str());
      return 0;
    }
    case Command::Man:
      std::fputs(kavpack::ManPage(kavpack::HelpText(), kVersion).c_str(), stdout);
      return 0;
    case Command::Version:
      std::puts(kVersion);
      return 0;
    case Command::Create: {
      kavpack::CreateOptions& o = cl.create;
      // A module, comment or password file that cannot be used is a mistake
      // of the command line, and is told before anything is packed.
      try {
        if (!o.sfxModule.empty()) o.sfxModule = kavpack::ResolveSfxModule(o.sfxModule);
        kavpack::LoadNamedFiles(o);
        if (!cl.passwordFile.empty()) o.password = GetPassword(cl, true);
      } catch (const std::runtime_error& e) {
        Note(e.what());
        return 2;
      }
      o.sourceDateEpoch = SourceDateEpoch();
      if (o.sourceDateEpoch) o.reproducible = true;
      if (cl.promptPassword) o.password = GetPassword(cl, true);
      kavpack::InstallInterruptCleanup();
      kavpack::ProgressLine progress(stderr);
      if (!cl.quiet && progress.Active()) {
        o.progress = &progress;
        g_progress = &progress;
      }
      kavpack::CreateResult result = kavpack::CreateArchive(o, Note);
      progress.Clear();
      g_progress = nullptr;
      if (o.verbose)
        for (const auto& f : result.files) Note("wrote " + f);
      return 0;
    }
    case Command::List: {
      std::optional<std::u16string> password = GetPassword(cl, false);
      return kavpack::ListArchive(cl.listArchive, password, stdout);
    }
    case Command::Test:
    case Command::Extract: {
      kavpack::ExtractRequest request;
      request.archive = cl.listArchive;
      request.directory = cl.extractDir;
      request.testOnly = cl.command == Command::Test;
      request.overwrite = cl.overwrite;
      request.verbose = cl.verbose;
      request.password = GetPassword(cl, false);
      return kavpack::ExtractOrTest(request, stdout);
    }
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const PasswordFileError& e) {
    Note(e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    Note("out of memory");
  } catch (const std::exception& e) {
    Note(e.what());
  }
  return 1;
}
