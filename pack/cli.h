// The command line of kavpack: parsing into options, and the help text.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_writer.h"

namespace kavpack {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct CommandLine {
  enum class Command { Help, Version, Create, List, Test, Extract, Man };
  Command command = Command::Help;
  CreateOptions create;
  std::string passwordFile;     // --password-file
  bool promptPassword = false;  // -p
  std::string listArchive;  // list, test and extract: the archive
  std::string extractDir;   // extract -C
  bool overwrite = false;   // extract --overwrite
  bool verbose = false;     // test and extract -v
  bool quiet = false;       // create -q: no progress line
  // Options that do nothing with the others given: said, not refused, so
  // that a build script passing them always keeps working.
  std::vector<std::string> warnings;
};

// args: the arguments after the program name. Throws UsageError with a
// one-line message.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "64k", "10m", "2g", "1000": bytes (k, m, g are powers of 1024).
uint64_t ParseSize(const std::string& text);

const char* HelpText();

}  // namespace kavpack
