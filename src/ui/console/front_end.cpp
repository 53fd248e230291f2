#include "ui/console/front_end.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/start_flow.h"
#include "platform/memory.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/messages.h"
#include "platform/run_state.h"
#include "platform/time_record.h"
#include "ui/html_text.h"

namespace kav::console {

volatile std::sig_atomic_t g_interrupted = 0;

namespace {

const char kBoldOn[] = "\033[1m";
const char kBoldOff[] = "\033[22m";
// Error lines: bold dark red, as in the dialog's log.
const char kErrorOn[] = "\033[1;38;2;160;0;0m";
const char kReset[] = "\033[0m";
const char kDialogTitle[] = "Tarvix self-extracting archive";

// Plain text for the terminal: HTML reduced, CR LF made LF.
std::string RenderText(const char* text, bool bold) {
  std::string shown = text;
  if (!IsHtml(text)) {
    // A plain text keeps its own line breaks.
    std::string out;
    for (char c : shown)
      if (c != '\r') out += c;
    return out;
  }
  char* plain = HtmlToPlainText(text, bold ? kBoldOn : nullptr, bold ? kBoldOff : nullptr);
  if (plain == nullptr) return std::string();
  std::string out;
  for (const char* p = plain; *p; p++)
    if (*p != '\r') out += *p;
  std::free(plain);
  // Trim leading blanks of each line, which HTML layout would not show.
  std::string trimmed;
  bool lineStart = true;
  for (char c : out) {
    if (lineStart && c == ' ') continue;
    trimmed += c;
    lineStart = c == '\n';
  }
  return trimmed;
}

std::string DosTimeText(uint32_t dos) {
  TimeRecord t;
  DosToTime(dos, t);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string StripAmpersand(const char* label) {
  std::string out;
  for (const char* p = label; *p; p++)
    if (*p != '&') out += *p;
  return out;
}

}  // namespace

FrontEnd::FrontEnd() {}

void FrontEnd::GetDestination(char* out, size_t capacity) {
  std::snprintf(out, capacity, "%s", destination_.c_str());
}

void FrontEnd::Show() {
  if (shown_) return;
  shown_ = true;
  std::string heading = title_.empty() ? kDialogTitle : title_;
  std::string line = terminal_.Colour() ? kBoldOn + heading + kBoldOff : heading;
  terminal_.Print((line + "\n\n").c_str());
  if (!startText_.empty()) {
    std::string text = RenderText(startText_.c_str(), terminal_.Colour());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    terminal_.Print((text + "\n\n").c_str());
  }
  FlushHeldLog();
}

void FrontEnd::FlushHeldLog() {
  auto held = std::move(heldLog_);
  heldLog_.clear();
  for (auto& [text, isError] : held) AppendLog(text.c_str(), isError);
}

void FrontEnd::WriteOutput(const char* line, bool isError) {
  if (isError) {
    terminal_.ClearProgress();
    std::fprintf(stderr, "%s\n", line);
    return;
  }
  terminal_.Print((std::string(line) + "\n").c_str());
}

void FrontEnd::CannotAsk(const std::string& question, const char* remedy) {
  LogError("Cannot ask %s: there is no terminal. %s", question.c_str(), remedy);
  g_errors.Abort(Unrecoverable);
}

void FrontEnd::AppendLog(const char* text, bool isError) {
  // A silent installation holds its log; a test shows it as it goes.
  if (!shown_ && g_sfx.silentMode == 1 && g_sfx.action == ActionInstall) {
    heldLog_.emplace_back(text, isError);
    return;
  }
  std::string line;
  if (isError && terminal_.Colour())
    line = std::string(kErrorOn) + text + kReset + "\n";
  else
    line = std::string(text) + "\n";
  terminal_.Print(line.c_str());
}

void FrontEnd::SetProgress(uint64_t total, uint64_t done) {
  uint32_t t = static_cast<uint32_t>(total), d = static_cast<uint32_t>(done);
  if (d > 1000000) {
    t >>= 8;
    d >>= 8;
  }
  unsigned percent = t == 0 ? 0 : d > t ? 100 : static_cast<unsigned>(uint64_t(d) * 100 / t);
  if (shown_ || g_sfx.silentMode != 1 || g_sfx.action != ActionInstall) terminal_.Progress(total, done, percent);
  PumpOneMessage();
}

void FrontEnd::PumpOneMessage() {
  if (g_interrupted) {
    g_interrupted = 0;
    StartDialogCancel(*this);
  }
}

void FrontEnd::FatalStop() {
  g_sfx.finished = true;
  g_sfx.extracting = false;
  g_sfx.fatalStop = true;
  terminal_.ClearProgress();
  if (g_sfx.startDialog != nullptr && g_sfx.cancelState == 0) Show();
  g_sfx.cancelState = 2;
}

bool FrontEnd::AskPassword(PasswordKind kind, const char* name, char* out, size_t capacity) {
  // Asked at most once per run: the first answer serves every later request.
  if (g_sfx.password[0] == 0) {
    if (!terminal_.CanAsk())
      CannotAsk(std::string("for the password of ") + name, "Give it with --password-file=FILE.");
    bool answered = false;
    {
      std::string label = StripAmpersand("&Enter password for the encrypted file:");
      if (kind == PasswordKind::EncryptedHeaders) label = "Enter password for the archive:";
      terminal_.Prompt((label + " " + name + "\nPassword: ").c_str());
      answered = terminal_.ReadLine(g_sfx.password, sizeof g_sfx.password, false);
    }
    if (!answered) {
      WipeMemory(g_sfx.password, sizeof g_sfx.password);
      std::snprintf(out, capacity, "%s", "");
      g_sfx.cancelState = 1;
      return false;
    }
  }
  std::snprintf(out, capacity, "%s", g_sfx.password);
  return out[0] != 0;
}

bool FrontEnd::PromptNextVolume(char* path, size_t capacity) {
  if (!terminal_.CanAsk())
    CannotAsk(std::string("for the next volume ") + path,
              "Put every volume of the set in the folder of the first one.");
  std::string text = "You need to have the following volume to continue extraction:\n  ";
  text += path;
  text += "\nPress Enter to try again, type another path, or press Ctrl-D to cancel: ";
  terminal_.Prompt(text.c_str());
  char typed[1024];
  if (!terminal_.ReadLine(typed, sizeof typed, true)) {
    g_sfx.cancelState = 1;  // the user's Ctrl-D
    return false;
  }
  if (typed[0] != 0) std::snprintf(path, capacity, "%s", typed);
  return true;
}

ReplaceChoice FrontEnd::ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) {
  std::string shown = path;
  for (char& c : shown)
    if (c == '\\') c = '/';
  if (!terminal_.CanAsk())
    CannotAsk("whether to replace " + shown, "Choose with --overwrite=replace, skip or older.");
  std::string text = "The following file already exists\n  " + shown + "\n";
  text += "Would you like to replace the existing file\n";
  // Looked at, never opened: a FIFO or device would block the open, and a
  // link is shown as the link it is. Only a regular file has a size to show.
  struct stat existing;
  if (lstat(shown.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    text += "  " + Thousands(static_cast<uint64_t>(existing.st_size)) + " " + LoadText(MsgBytes) + "\n";
  text += "with this one ?\n";
  text += "  " + Thousands(newSize) + " " + LoadText(MsgBytes) + ", " + LoadText(MsgModifiedOn) + " " +
          DosTimeText(newDosTime) + "\n";
  terminal_.Prompt(text.c_str());
  int i = Choose("[Y]es, [N]o, Yes to [A]ll, No to a[L]l, [R]ename, [C]ancel? ", "ynalrc");
  static const ReplaceChoice kChoices[] = {ReplaceChoice::Yes,     ReplaceChoice::No,
                                           ReplaceChoice::YesToAll, ReplaceChoice::NoToAll,
                                           ReplaceChoice::Rename,  ReplaceChoice::Cancel};
  return i < 0 ? ReplaceChoice::Cancel : kChoices[i];
}

bool FrontEnd::ShowRenamePrompt(char* name, size_t capacity) {
  if (!terminal_.CanAsk()) return false;
  terminal_.Prompt((std::string("Rename file ") + name + " to: ").c_str());
  char typed[80];  // at most 79 characters of new name
  if (!terminal_.ReadLine(typed, sizeof typed, true) || typed[0] == 0) return false;
  std::snprintf(name, capacity, "%s", typed);
  return true;
}

bool FrontEnd::OfferWriteRetry(const char* name) {
  char text[1200];
  std::snprintf(text, sizeof text, LoadText(MsgWriteError), name);
  terminal_.Prompt((std::string(LoadText(MsgError)) + ": " + text + "\n").c_str());
  return Choose("[R]etry or [C]ancel? ", "rc") == 0;
}

bool FrontEnd::RunLicenseDialog(const char* text) {
  if (!terminal_.CanAsk())
    CannotAsk("to accept the license", "Run it on a terminal, or with -s to install without questions.");
  Show();
  std::string heading = licenseTitle_.empty() ? "License" : licenseTitle_;
  terminal_.Prompt(((terminal_.Colour() ? kBoldOn + heading + kBoldOff : heading) + "\n\n").c_str());
  Page(RenderText(text, terminal_.Colour()));
  return Choose("\n[A]ccept or [D]ecline? ", "ad") == 0;
}

bool FrontEnd::AskYesNo(const char* question, const char* title) {
  if (!terminal_.CanAsk())
    CannotAsk(std::string("\"") + question + "\"", "Run with -s to answer Yes.");
  terminal_.Prompt((std::string(title) + "\n" + question + "\n").c_str());
  return Choose("[Y]es or [N]o? ", "yn") == 0;
}

void FrontEnd::ShowWarning(const char* text, const char* caption) {
  Show();
  std::string line = std::string(caption) + ": " + text;
  for (size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 3) line.replace(at, 1, "\n  ");
  terminal_.Print(((terminal_.Colour() ? kErrorOn + line + kReset : line) + "\n").c_str());
}

void FrontEnd::EndDialog(int) { ended_ = true; }

void FrontEnd::IssueInstall(bool) { installPending_ = true; }

int FrontEnd::Choose(const char* question, const char* letters) {
  if (!terminal_.CanAsk()) return -1;
  for (;;) {
    terminal_.Prompt(question);
    char typed[16];
    if (!terminal_.ReadLine(typed, sizeof typed, true)) return -1;
    char c = typed[0];
    if (c == 0) c = letters[0];  // Enter takes the default (first) answer
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (const char* at = std::strchr(letters, c); at != nullptr && c != 0)
      return static_cast<int>(at - letters);
  }
}

void FrontEnd::Page(const std::string& text) {
  int rows = terminal_.CanAsk() ? terminal_.Rows() - 2 : 0;
  int printed = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    terminal_.Prompt((text.substr(start, end - start) + "\n").c_str());
    start = end + 1;
    if (rows > 0 && ++printed >= rows && start < text.size()) {
      printed = 0;
      terminal_.Prompt("-- more (Enter) --");
      char typed[8];
      if (!terminal_.ReadLine(typed, sizeof typed, true)) return;
    }
  }
}

void FrontEnd::RunStartDialog() {
  g_sfx.startDialog = this;
  g_sfx.promptParent = this;
  StartDialogInitialise(*this);
  while (!ended_) {
    if (installPending_) {
      installPending_ = false;
      if (g_sfx.silentMode != 1) Show();
      StartDialogInstall(*this);
      continue;
    }
    if (g_sfx.finished) {
      // The run ended with errors: the log stays on the terminal, and the
      // Close button is pressed for the user.
      StartDialogInstall(*this);
      continue;
    }
    Show();
    if (!terminal_.CanAsk())
      CannotAsk("where to install", "Run with -s (and -d DIR) to install without questions.");
    if (destinationEnabled_) {
      std::string label = StripAmpersand("&Destination folder");
      terminal_.Prompt((label + " [" + destination_ + "]: ").c_str());
      char typed[1024];
      if (!terminal_.ReadLine(typed, sizeof typed, true)) {
        StartDialogCancel(*this);
        continue;
      }
      if (typed[0] != 0) destination_ = typed;
    }
    if (Choose("[I]nstall or [C]ancel? ", "ic") == 0)
      StartDialogInstall(*this);
    else
      StartDialogCancel(*this);
  }
  terminal_.ClearProgress();
  g_sfx.startDialog = nullptr;
}

}  // namespace kav::console
