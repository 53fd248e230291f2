/*
 * Turns the argument vector into a CommandLine. The first argument picks the command, or returns
 * at once for help, man or version. Each later argument becomes either an operand or an option
 * matched by name, and an option's value comes either inline or from the next argument through
 * ArgReader. Options shared by list, test and extract are matched first; everything else is
 * refused outside create. After the loop, cross-option checks throw UsageError or add warnings,
 * and defaults that depend on other options are filled in.
 */
#include "cli.h"

#include <cctype>
#include <algorithm>
#include <climits>
#include <thread>

#include "filter_plan.h"

namespace kavpack {

// The text is a raw string literal, so it lives for the whole run and the caller must not free it.
const char* HelpText() {
  return R"(Usage:
  kavpack create [options] -o OUT INPUT...
  kavpack list [options] ARCHIVE
  kavpack test [options] ARCHIVE
  kavpack extract [options] ARCHIVE
  kavpack --help | --version | --man

create: writes a Kav archive (or a self-extractor) of the given files and
folders. Folders are added with everything in them, empty ones included.
Each input keeps the relative path it was given by ("./" and a leading "/"
are dropped; ".." is refused: use -C to start from another folder).
A link is stored as what it leads to. Links to folders met inside a
folder, links that lead nowhere, sockets, FIFOs and devices are left out
with a warning, as are the output and its volumes; an input that is missing
or cannot be read ends the run before anything is written.

  -o, --output OUT      the archive to write. It appears only when complete:
                        it is written under a temporary name and renamed.
  -C, --directory DIR   take the inputs relative to DIR
  -m0                   store the files without compression
  -m1 .. -m5            compress, fastest (1) to best (5); -m3 is the default.
                        A build without compressors stores and says so.
                        Memory for each thread: -m1 to -m4 about 40 MB,
                        -m5 about 180 MB (its text model takes 128 MB, and
                        extracting needs as much), and with every level
                        the file being packed: a file up to 32 MB whole, a
                        larger one in pieces of 16 MB (about 45 MB more).
                        Packed data past 4 MB waits in a temporary file
                        beside the output. A 200 MB file with -j1 peaks at
                        about 100 MB (-m1 to -m4) or 250 MB (-m5).
  -j, --jobs N          work on N threads (default: one per processor):
                        the files of a non-solid archive are packed at once,
                        and large data (a big file, a solid stream's large
                        entries) is searched for repeats in 8 MB segments at
                        once, each thread taking about 35 MB more.
                        The archive is the same, byte for byte, for every N.
                        The text model (-m5 on text, --ppmd) codes one
                        stream on one thread.
  --solid               compress all files as one stream (better ratio;
                        extracting one file needs the ones before it)
  --ppmd[=ORDER:MB]     use the PPMd text model, with model order 2..64 and
                        1..256 MB of model memory (default 6:16)
  --filter NAME         apply a data filter: x86, delta:N, rgb:W, audio:N
                        (may be given several times; default: by content)
  --sfx MODULE          write a self-extractor: the module followed by the
                        archive, made executable. MODULE is posix, win32 or
                        win64 for the modules installed with kavpack (the
                        end of kavpack --help lists those found), or the
                        path of a module (./posix for a file of that name).
                        The module must be smaller than 524272 bytes.
  --comment FILE        store FILE as the archive comment (a self-extractor's
                        script, described in docs/script.md, installed as
                        share/doc/kavsfx/script.md). ASCII text is stored as
                        it is; other UTF-8 text (or a file with a UTF-16 byte
                        order mark) is stored as UTF-16.
  -p, --password-prompt ask for a password on the terminal (not echoed,
                        asked twice) and encrypt the files with it
  --password-file F     encrypt with the password in the first line of F
                        ("-" reads standard input). Passwords are never
                        taken on the command line, and never printed.
  --encrypt-headers     also encrypt names and all other headers
  --crypt-version V     key scheme 29 or 36 (default 36)
  --volume-size N       split the archive into volumes of at most N bytes
                        (suffix k, m or g for KiB, MiB, GiB). Volumes are
                        named OUT.part1.kav, OUT.part2.kav, ... with as many
                        digits as the set needs (an extension .kav given in
                        OUT is replaced, another one kept). With --sfx the
                        first volume is OUT.part1.exe when OUT ends in .exe,
                        and OUT.part1 when OUT has no extension (the module
                        then looks for OUT.part2 and so on).
  --old-naming          name volumes OUT, then OUT's base name with the
                        extensions .k00, .k01, ... (a self-extractor OUT.exe
                        or OUT continues with OUT.k00)
  --times               store modification times to 100 ns (the DOS time
                        kept by every entry has 2-second steps)
  --packed-names        store non-ASCII names in the older packed Unicode form
                        (beside an 8-bit form) instead of UTF-8
  --reproducible        the same inputs give the same bytes: salts are
                        derived from the password and the entry instead of
                        the random source, and DOS times are taken in UTC.
                        Setting SOURCE_DATE_EPOCH does the same and also
                        clamps later file times to it.
  -v, --verbose         print each entry as it is added
  -q, --quiet           no progress line (it is shown only when standard
                        error is a terminal)

Names are stored as plain ASCII when they are ASCII, as UTF-8 Unicode names
otherwise; folders are separated by "\" inside the archive.

list: prints the entries of an archive (or of a self-extractor) with their
sizes, method, attributes, times and flags, as the module reads them.

  -p, --password-prompt, --password-file F
                        the password of an archive with encrypted headers

test: decodes every entry with the self-extractor's own code and checks its
CRC, writing nothing. Prints one line on standard error for each problem and
a summary on standard output; the exit status is 0 only when every entry is
intact. A password is asked on the terminal when an entry needs one.

extract: extracts everything as the self-extractor does when run silently,
with full paths. The script's Overwrite line decides about existing files;
without it they are kept and reported as problems. Setup, Presetup, Delete
and Shortcut lines are not run.

  -C, --directory DIR   extract into DIR (made when missing) instead of the
                        current folder
  --overwrite           replace existing files whatever the script says
  -v, --verbose         print the name of each entry (test and extract)
  -p, --password-prompt, --password-file F
                        the password of encrypted entries or headers

A self-extractor takes options of its own: --help (or /?), --list, --test,
-d DIR (or /D=DIR), --overwrite=ask|replace|skip|older, --password-file=F
and -s for a silent run; other arguments, and all after "--", go to the
archive's setup program. Its --help lists them with the exit codes.

Errors are reported in one line on standard error and give a non-zero exit
status: 2 for usage errors (a module, comment or password file that cannot
be used among them), 1 for the others. Warnings start with "warning:".
)";
}

// A leading digit is required because std::stoull alone would accept leading whitespace or a sign.
// For example, "10m" parses as 10 with suffix "m", giving 10 * 1048576 = 10485760.
uint64_t ParseSize(const std::string& text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
    throw UsageError("bad size: '" + text + "'");
  size_t pos = 0;
  unsigned long long value;
  try {
    // Both failures of stoull, a non-number and a value past 64 bits, become the same usage error.
    value = std::stoull(text, &pos, 10);
  } catch (...) {
    throw UsageError("bad size: '" + text + "'");
  }
  uint64_t unit = 1;
  std::string suffix = text.substr(pos);
  // Only one suffix letter is allowed, so "10mb" is refused by the branch below.
  if (suffix.size() == 1) {
    switch (std::tolower(static_cast<unsigned char>(suffix[0]))) {
      case 'k': unit = 1024ull; break;
      case 'm': unit = 1024ull * 1024; break;
      case 'g': unit = 1024ull * 1024 * 1024; break;
      default: throw UsageError("bad size: '" + text + "' (use k, m or g)");
    }
  } else if (!suffix.empty()) {
    throw UsageError("bad size: '" + text + "' (use k, m or g)");
  }
  // This also refuses "0k", because the value is checked before the unit is applied.
  if (value == 0) throw UsageError("size must not be 0");
  // Checks for overflow before multiplying. With g, UINT64_MAX / 2^30 is 17179869183, so
  // "17179869183g" passes and "17179869184g" is refused.
  if (value > UINT64_MAX / unit) throw UsageError("size too large: '" + text + "'");
  return value * unit;
}

namespace {

// The whole text must be a number within lo..hi. When stoi fails, pos is reset to 0, so one
// message covers empty, non-numeric, out-of-range and trailing text. For example, "4x" stops at
// pos 1, which differs from its size of 2.
int ParseInt(const std::string& text, int lo, int hi, const std::string& what) {
  size_t pos = 0;
  int v = 0;
  try {
    v = std::stoi(text, &pos, 10);
  } catch (...) {
    pos = 0;
  }
  if (pos == 0 || pos != text.size() || v < lo || v > hi)
    throw UsageError(what + " must be " + std::to_string(lo) + ".." + std::to_string(hi) + ", not '" + text + "'");
  return v;
}

// Holds a reference to the argument vector, so the vector must outlive the reader.
class ArgReader {
 public:
  explicit ArgReader(const std::vector<std::string>& args) : args_(args) {}
  bool Done() const { return i_ >= args_.size(); }
  // Does no bounds check; callers test Done first, as Value does.
  std::string Next() { return args_[i_++]; }
  // Value of an option: "--opt=value" or "--opt value".
  std::string Value(const std::string& option, const std::string* inlineValue) {
    // An inline value wins even when it is empty. For example, "--output=" yields an empty output,
    // which is then refused as "no output given".
    if (inlineValue) return *inlineValue;
    if (Done()) throw UsageError("option " + option + " needs a value");
    return Next();
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_ = 0;
};

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty()) throw UsageError("no command given (try kavpack --help)");
  ArgReader r(args);
  std::string command = r.Next();
  // Help returns before any other argument is looked at.
  if (command == "--help" || command == "-h" || command == "help") {
    cl.command = CommandLine::Command::Help;
    return cl;
  }
  if (command == "--man") {
    cl.command = CommandLine::Command::Man;
    return cl;
  }
  if (command == "--version") {
    cl.command = CommandLine::Command::Version;
    return cl;
  }
  if (command == "create" || command == "c") {
    cl.command = CommandLine::Command::Create;
  } else if (command == "list" || command == "l") {
    cl.command = CommandLine::Command::List;
  } else if (command == "test" || command == "t") {
    cl.command = CommandLine::Command::Test;
  } else if (command == "extract" || command == "x") {
    cl.command = CommandLine::Command::Extract;
  } else {
    throw UsageError("unknown command '" + command + "' (try kavpack --help)");
  }
  bool create = cl.command == CommandLine::Command::Create;
  static const char* const kNames[] = {"help", "version", "create", "list", "test", "extract", "man"};
  // Replaces an alias such as "x" with the full name used in messages. The table is indexed by the
  // enum value, so its order must match Command.
  command = kNames[static_cast<int>(cl.command)];
  CreateOptions& o = cl.create;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  // Records whether -j was given, so that the per-processor default applies only when it was not.
  bool jobsGiven = false;
  bool cryptVersionGiven = false;

  while (!r.Done()) {
    std::string arg = r.Next();
    // A lone "-" and every argument after "--" are taken as operands.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::string inlineStore;
    const std::string* inlineValue = nullptr;
    // Only long options split at '='. For -o, -C and -j, a value glued to the letter (such as
    // "-j4") becomes the inline value under the name "-j". Other short forms, such as "-m3" or
    // "-psecret", keep their whole text as the name.
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineStore = arg.substr(eq + 1);
        inlineValue = &inlineStore;
      }
    } else if (arg.size() > 2 && (arg[1] == 'o' || arg[1] == 'C' || arg[1] == 'j')) {
      name = arg.substr(0, 2);
      inlineStore = arg.substr(2);
      inlineValue = &inlineStore;
    }
    // Used by flag options so that a form like "--solid=1" is refused instead of silently ignored.
    auto noValue = [&]() {
      if (inlineValue) throw UsageError("option " + name + " takes no value");
    };

    if (name == "--help" || name == "-h") {
      cl.command = CommandLine::Command::Help;
      return cl;
    } else if (name == "-p" || name == "--password-prompt") {
      noValue();
      cl.promptPassword = true;
    } else if (name == "--password-file") {
      cl.passwordFile = r.Value(name, inlineValue);
    } else if (name == "--password" || name.rfind("-p", 0) == 0) {
      throw UsageError("passwords are never taken on the command line; use -p or --password-file");
    } else if (cl.command == CommandLine::Command::Extract && (name == "-C" || name == "--directory")) {
      cl.extractDir = r.Value(name, inlineValue);
    } else if (cl.command == CommandLine::Command::Extract && name == "--overwrite") {
      noValue();
      cl.overwrite = true;
    } else if (!create && cl.command != CommandLine::Command::List && (name == "-v" || name == "--verbose")) {
      noValue();
      cl.verbose = true;
    } else if (!create) {
      throw UsageError("unknown option " + name + " for " + command);
    } else if (name == "-q" || name == "--quiet") {
      noValue();
      cl.quiet = true;
    } else if (name == "-o" || name == "--output") {
      o.output = r.Value(name, inlineValue);
    } else if (name == "-C" || name == "--directory") {
      o.baseDir = r.Value(name, inlineValue);
    } else if (name.size() == 3 && name[0] == '-' && name[1] == 'm' && name[2] >= '0' && name[2] <= '5') {
      o.level = name[2] - '0';
    } else if (name == "-j" || name == "--jobs") {
      o.threads = static_cast<unsigned>(ParseInt(r.Value(name, inlineValue), 1, 1024, "the number of jobs"));
      jobsGiven = true;
    } else if (name == "--solid") {
      noValue();
      o.encoder.solid = true;
    } else if (name == "--ppmd") {
      o.encoder.ppmdOrder = 6;
      o.encoder.ppmdMemoryMb = 16;
      if (inlineValue) {
        size_t colon = inlineValue->find(':');
        o.encoder.ppmdOrder = ParseInt(inlineValue->substr(0, colon), 2, 64, "PPMd order");
        if (colon != std::string::npos)
          o.encoder.ppmdMemoryMb = ParseInt(inlineValue->substr(colon + 1), 1, 256, "PPMd memory (MB)");
      }
    } else if (name == "--filter") {
      std::string f = r.Value(name, inlineValue);
      if (f.empty()) throw UsageError("empty filter name");
      // ParseFilterName's invalid_argument is turned into a UsageError, so a bad filter is
      // reported like any other command-line mistake.
      try {
        ParseFilterName(f);  // refuse a bad name now, not halfway through the archive
      } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
      }
      o.encoder.filters.push_back(f);
    } else if (name == "--sfx") {
      o.sfxModule = r.Value(name, inlineValue);
    } else if (name == "--comment") {
      o.commentFile = r.Value(name, inlineValue);
    } else if (name == "--encrypt-headers") {
      noValue();
      o.encryptHeaders = true;
    } else if (name == "--crypt-version") {
      std::string v = r.Value(name, inlineValue);
      // Only the exact strings are accepted, so "036" or "36.0" are refused.
      if (v != "29" && v != "36") throw UsageError("crypt version must be 29 or 36, not '" + v + "'");
      o.cryptVersion = v == "29" ? 29 : 36;
      cryptVersionGiven = true;
    } else if (name == "--volume-size") {
      // ParseSize never returns 0, so a volumeSize of 0 keeps meaning that no size was given, as
      // the --old-naming check relies on.
      o.volumeSize = ParseSize(r.Value(name, inlineValue));
    } else if (name == "--old-naming") {
      noValue();
      o.olderNaming = true;
    } else if (name == "--times") {
      noValue();
      o.extendedTimes = true;
    } else if (name == "--packed-names") {
      noValue();
      o.packedNames = true;
    } else if (name == "--reproducible") {
      noValue();
      o.reproducible = true;
    } else if (name == "-v" || name == "--verbose") {
      noValue();
      o.verbose = true;
    } else if (name.rfind("-m", 0) == 0) {
      throw UsageError("unknown method " + name + " (use -m0 .. -m5)");
    } else {
      throw UsageError("unknown option " + name + " (try kavpack --help)");
    }
  }

  // Checked after the loop, so the conflict is found whichever order the two options came in.
  if (!cl.passwordFile.empty() && cl.promptPassword)
    throw UsageError("give either -p or --password-file, not both");
  if (create) {
    if (o.output.empty()) throw UsageError("no output given (-o OUT)");
    if (operands.empty()) throw UsageError("no input files or folders given");
    o.inputs = operands;
    // Copied after the loop because -m can appear anywhere; the last -m given wins.
    o.encoder.level = o.level;
    // hardware_concurrency may report 0, and std::max turns that into 1 thread.
    if (!jobsGiven) o.threads = std::max(1u, std::thread::hardware_concurrency());
    if (o.level == 5) o.encoder.ppmdAuto = true;
    if (o.encryptHeaders && cl.passwordFile.empty() && !cl.promptPassword)
      throw UsageError("--encrypt-headers needs a password (-p or --password-file)");
    // A nonzero ppmdOrder means --ppmd was given, because the parser sets it only in that branch.
    if (o.level == 0 && (o.encoder.solid || o.encoder.ppmdOrder || !o.encoder.filters.empty()))
      throw UsageError("-m0 stores the files; --solid, --ppmd and --filter need compression");
    if (o.olderNaming && o.volumeSize == 0)
      cl.warnings.push_back("warning: --old-naming does nothing without --volume-size (there is one file)");
    if (cryptVersionGiven && cl.passwordFile.empty() && !cl.promptPassword)
      cl.warnings.push_back("warning: --crypt-version does nothing without a password (nothing is encrypted)");
  } else {
    // list, test and extract need exactly one operand; both none and several are refused.
    if (operands.size() != 1) throw UsageError(command + " takes one archive");
    cl.listArchive = operands[0];
  }
  return cl;
}

}  // namespace kavpack
