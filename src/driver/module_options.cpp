#include "driver/module_options.h"

#include <cstring>

#include "driver/path_text.h"
#include "platform/bounded_text.h"
#include "platform/disk_file.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "driver/run_settings.h"
#include "platform/system.h"

namespace kav {

const char kModuleVersion[] = "1.0";

namespace {

// The option parser is the one writer of the command line's record.
ModuleOptions& Own() { return RunRecord<ModuleOptions>::Current(); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One word of the command line: its place in the text and its value with
// the double quotes that group it removed.
struct Word {
  size_t begin = 0, end = 0;
  char value[kNameCapacity] = {};
  bool cut = false;  // longer than value holds
};

bool NextWord(const char* text, size_t& at, Word& word) {
  while (IsBlank(text[at])) ++at;
  if (text[at] == 0) return false;
  word.begin = at;
  size_t n = 0;
  bool quoted = false;
  for (; text[at] && (quoted || !IsBlank(text[at])); ++at) {
    if (text[at] == '"') {
      quoted = !quoted;
      continue;
    }
    if (n + 1 < sizeof word.value)
      word.value[n++] = text[at];
    else
      word.cut = true;
  }
  word.value[n] = 0;
  word.end = at;
  return true;
}

// The value of "--name=VALUE" or of "--name VALUE"; null when the word is
// another option. A missing separate value is an error.
const char* LongValue(const char* text, size_t& at, Word& word, Word& next, const char* name,
                      bool& takesNext) {
  size_t length = std::strlen(name);
  takesNext = false;
  if (std::strncmp(word.value, name, length) != 0) return nullptr;
  if (word.value[length] == '=') return word.value + length + 1;
  if (word.value[length] != 0) return nullptr;
  takesNext = true;
  if (!NextWord(text, at, next)) return "";
  return next.value;
}

void Refuse(const char* format, const char* detail) {
  Own().action = ModuleAction::BadOption;
  FormatText(Own().optionError, sizeof Own().optionError, format, detail);
}

void SetDestination(const char* value, bool cut) {
  if (value[0] == 0) {
    Refuse("%s needs a folder", "--destination");
    return;
  }
  // Relative to the folder the module was started in, whatever the script
  // or the user changes later; shown as a full path.
  if (!cut && sys::FullPath(value, Own().destination, sizeof Own().destination)) return;
  // A name cut to fit would be another folder: the files would land there.
  if (cut || !CopyBounded(Own().destination, sizeof Own().destination, value)) {
    Own().destination[0] = 0;
    Refuse("%s: the folder's name is too long (at most 1023 bytes)", "--destination");
  }
}

void SetOverwrite(const char* value) {
  static const char* const kModes[] = {"ask", "replace", "skip", "older"};
  for (int i = 0; i < 4; ++i) {
    if (std::strcmp(value, kModes[i]) == 0) {
      Own().overwrite = static_cast<OverwriteOption>(static_cast<int>(OverwriteOption::Ask) + i);
      return;
    }
  }
  Refuse("--overwrite takes ask, replace, skip or older, not \"%s\"", value);
}

void SetAction(ModuleAction action) {
  // Help and version win over the rest; a refused option over everything.
  if (Own().action == ModuleAction::BadOption || Own().action == ModuleAction::Help) return;
  if (Own().action == ModuleAction::Version && action != ModuleAction::Help) return;
  Own().action = action;
}

// Takes the module's option in word (and its value in the next word); false
// when the word is not one of them.
bool TakeOption(const char* text, size_t& at, Word& word) {
  const char* v = word.value;
  if (std::strcmp(v, "-h") == 0 || std::strcmp(v, "--help") == 0 || std::strcmp(v, "/?") == 0) {
    SetAction(ModuleAction::Help);
  } else if (std::strcmp(v, "--version") == 0) {
    SetAction(ModuleAction::Version);
  } else if (std::strcmp(v, "-l") == 0 || std::strcmp(v, "--list") == 0) {
    SetAction(ModuleAction::List);
  } else if (std::strcmp(v, "-t") == 0 || std::strcmp(v, "--test") == 0) {
    SetAction(ModuleAction::Test);
  } else if (v[0] == '-' && v[1] == 'd') {
    Word next;
    if (v[2] != 0) {
      SetDestination(v + 2, word.cut);
    } else if (NextWord(text, at, next)) {
      SetDestination(next.value, next.cut);
    } else {
      Refuse("%s needs a folder", "-d");
    }
#ifdef _WIN32
  } else if (v[0] == '/' && (v[1] == 'D' || v[1] == 'd') && v[2] == '=') {
    SetDestination(v + 3, word.cut);
#endif
  } else {
    Word next;
    bool takesNext = false;
    const char* value;
    if ((value = LongValue(text, at, word, next, "--destination", takesNext))) {
      SetDestination(value, word.cut || next.cut);
    } else if ((value = LongValue(text, at, word, next, "--overwrite", takesNext))) {
      SetOverwrite(value);
    } else if ((value = LongValue(text, at, word, next, "--password-file", takesNext))) {
      if (value[0] == 0) Refuse("%s needs a file", "--password-file");
      if (word.cut || next.cut) Refuse("%s: the file's name is too long", "--password-file");
      CopyBounded(Own().passwordFile, sizeof Own().passwordFile, value);
    } else {
      return false;
    }
  }
  return true;
}

// The silent switch: a slash anywhere, or a hyphen at the start of a word,
// then s or S and a blank or the end, outside double quotes.
void ScanForSilentSwitch(const char* tail) {
  int quotes = 0;
  for (size_t i = 0; tail[i]; ++i) {
    char c = tail[i];
    if (c == '"') ++quotes;
    if (quotes % 2 != 0) continue;
    bool opens = c == '/' || (c == '-' && (i == 0 || tail[i - 1] == ' '));
    if (opens && (tail[i + 1] == 's' || tail[i + 1] == 'S') &&
        (tail[i + 2] == 0 || tail[i + 2] == ' ')) {
      Own().silent = true;
      return;
    }
  }
}

}  // namespace

void ParseCommandLine(const char* commandLine) {
  char* tail = Own().commandTail;
  tail[0] = 0;
  const char* start = commandLine;
  if (start[0] == '"') {
    // An unclosed quoted program path: nothing more is examined.
    start = std::strchr(start + 1, '"');
    if (!start) return;
  }
  const char* from = std::strpbrk(start, " /");
  if (!from) return;

  // The words the module takes leave the tail together with the blanks
  // before them; everything else stays as it was written.
  char kept[4096] = {};
  size_t keptLength = 0;
  auto keep = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && keptLength + 1 < sizeof kept; ++i) kept[keptLength++] = from[i];
    kept[keptLength] = 0;
  };
  size_t copied = 0, at = 0;
  const char* rest = nullptr;
  Word word;
  while (NextWord(from, at, word)) {
    size_t gap = word.begin;
    while (gap > copied && IsBlank(from[gap - 1])) --gap;
    if (std::strcmp(word.value, "--") == 0 && word.end - word.begin == 2) {
      keep(copied, gap);
      rest = from + word.end;
      break;
    }
    if (!TakeOption(from, at, word)) continue;
    keep(copied, gap);
    copied = at;
  }
  if (!rest) keep(copied, std::strlen(from));

  ScanForSilentSwitch(kept);
  if (rest) {
    // After "--" the text goes to Setup as it is: not scanned for the switch.
    for (size_t i = 0; rest[i] && keptLength + 1 < sizeof kept; ++i) kept[keptLength++] = rest[i];
    kept[keptLength] = 0;
  }
  bool onlyBlanks = true;
  for (const char* p = kept; *p; ++p)
    if (*p != ' ') onlyBlanks = false;
  if (!onlyBlanks) CopyBounded(tail, sizeof Own().commandTail, kept);
}

ReplacePolicy StartingReplacePolicy() {
  switch (Options().overwrite) {
    case OverwriteOption::Ask:
      return ReplacePolicy::Ask;
    case OverwriteOption::Replace:
      return ReplacePolicy::Always;
    case OverwriteOption::Skip:
      return ReplacePolicy::Never;
    case OverwriteOption::Older:
      return ReplacePolicy::Older;
    case OverwriteOption::NotGiven:
    default:
      return Settings().replace;
  }
}

bool ReadPasswordFile() {
  DiskFile file;
  file.reportErrors = false;
  char line[PasswordHolder::kCapacity + 8] = {};
  int64_t got = -1;
  if (file.OpenExisting(Own().passwordFile)) got = file.ReadInto(line, sizeof line - 1);
  file.Release();
  if (got < 0) {
    FormatText(Own().optionError, sizeof Own().optionError, "Cannot read the password file %s",
               Own().passwordFile);
    return false;
  }
  line[got] = 0;
  const char* text = line;
  if (std::strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;  // a UTF-8 mark of an editor
  size_t length = std::strcspn(text, "\r\n");
  bool fits = Password().Set(text, length);
  WipeMemory(line, sizeof line);
  if (!fits) {
    FormatText(Own().optionError, sizeof Own().optionError,
               "The first line of %s must hold the password (1 to 127 bytes)", Own().passwordFile);
    return false;
  }
  return true;
}

void FormatUsage(char* out, unsigned capacity, const char* program, const char* title) {
  FormatText(out, capacity,
             "%s%s"
             "Usage: %s [options] [arguments for the setup program]\n"
             "\n"
             "Without options the archive is installed after a few questions.\n"
             "\n"
#ifdef _WIN32
             "  /s, -s                 install without questions (silent)\n"
             "  /D=DIR, -d DIR, --destination=DIR\n"
#else
             "  -s                     install without questions (silent)\n"
             "  -d DIR, --destination=DIR\n"
#endif
             "                         extract into DIR (made when missing)\n"
             "  -l, --list             list the contents; extract nothing\n"
             "  -t, --test             check every file's data; write nothing\n"
             "  --overwrite=MODE       files that exist already: ask, replace,\n"
             "                         skip, or older (replace older files only)\n"
             "  --password-file=FILE   the password is the first line of FILE\n"
             "  -h, --help, /?         this help\n"
             "  --version              the module's name and version\n"
             "  --                     what follows goes to the setup program\n"
             "\n"
             "Other arguments are handed to the setup program.\n"
             "\n"
             "Exit codes:\n"
             "  0    success\n"
             "  1    warning (for example nothing to extract)\n"
             "  2    fatal error, or a question no one could answer\n"
             "  3    damaged data (CRC error) or a wrong password\n"
             "  5    write error\n"
             "  6    the archive cannot be opened\n"
             "  7    command-line error\n"
             "  8    not enough memory\n"
             "  9    a file or folder could not be created\n"
             "  255  cancelled by the user\n",
             title ? title : "", title ? "\n\n" : "", program);
}

// The record the accessors give outside any run (a unit test of one function).
namespace {
ModuleOptions g_idleOptions;
}  // namespace

template <>
ModuleOptions& RunRecord<ModuleOptions>::Idle() {
  return g_idleOptions;
}

}  // namespace kav
