/*
 * Runs an extraction from a terminal. FrontEnd answers the extraction's UserInterface calls (log,
 * progress, questions about passwords, volumes and existing files) and serves as the start
 * dialog's StartView; RunStartDialog loops over the StartDialog functions until EndDialog sets
 * ended_. Every question reads through ReadAnswer, and most first check that the terminal can ask,
 * stopping the run through CannotAsk otherwise. A signal only sets g_interrupted, which
 * PumpOneMessage (after each progress report) or ReadAnswer clears and turns into the start
 * dialog's cancel. A fully silent installation holds its log and progress until Show.
 */
#include "ui/console/front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/start_flow.h"
#include "driver/translation.h"
#include "platform/error_sink.h"
#include "platform/exit_status.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "platform/name_capacity.h"
#include "driver/run_settings.h"
#include "platform/time_record.h"
#include "ui/console/terminal_text.h"

namespace kav::console {

// A signal handler writes it, hence volatile sig_atomic_t. Each reader clears it before
// cancelling, so one signal cancels only once.
volatile std::sig_atomic_t g_interrupted = 0;

namespace {

// These are SGR codes: 1 turns bold on, and 22 returns to normal intensity without resetting
// colours.
const char kBoldOn[] = "\033[1m";
const char kBoldOff[] = "\033[22m";

// A text of a dialog template, translated as the window's would be.
std::string Dialog(const char* templateName, const char* text) {
  // Without a template the text comes back untranslated; otherwise the translation is bounded by
  // the 1024-byte buffer.
  if (templateName == nullptr) return text;
  char out[1024];
  TranslateText(text, out, sizeof out, templateName, kDialogText);
  return out;
}

std::string StripAmpersand(const std::string& label) {
  std::string out;
  for (char c : label)
    if (c != '&') out += c;
  return out;
}

// These handle ASCII only. Other bytes, such as those of UTF-8 letters, pass unchanged and never
// count as letters.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The letter that answers for a label: the one after '&', else the first.
char MnemonicOf(const std::string& label) {
  // "No to A&ll" gives 'l', "Accept" gives 'a', and a label without an ASCII letter gives 0.
  size_t amp = label.find('&');
  if (amp != std::string::npos && amp + 1 < label.size() && IsAsciiLetter(label[amp + 1]))
    return LowerAscii(label[amp + 1]);
  for (char c : label)
    if (IsAsciiLetter(c)) return LowerAscii(c);
  return 0;
}

// "[Y]es": the label with its answer letter marked.
std::string MarkedLabel(const std::string& label, char letter) {
  size_t amp = label.find('&');
  std::string plain = StripAmpersand(label);
  size_t at = std::string::npos;
  // The letter after the first '&' sits at index amp in the stripped text, because that '&' was
  // the only one before it: "Yes to &All" with 'a' gives "Yes to [A]ll". Otherwise the first
  // matching letter is marked, and a letter the label lacks is appended, so "Ja" with 'n' gives
  // "Ja [N]".
  if (amp != std::string::npos && amp + 1 < label.size() && LowerAscii(label[amp + 1]) == letter)
    at = amp;
  for (size_t i = 0; at == std::string::npos && i < plain.size(); i++)
    if (LowerAscii(plain[i]) == letter) at = i;
  if (at == std::string::npos) return plain + " [" + UpperAscii(letter) + "]";
  return plain.substr(0, at) + "[" + UpperAscii(plain[at]) + "]" + plain.substr(at + 1);
}

std::string DosTimeText(uint32_t dos) {
  TimeRecord t;
  DosToTime(dos, t);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

std::string LocalTimeText(time_t when) {
  tm local;
  char text[64] = "";
  if (localtime_r(&when, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string Thousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (size_t i = 0; i < digits.size(); i++) {
    // A comma goes before each digit that starts a group of three up to the end. For 1234567, i =
    // 1 leaves 6 and i = 4 leaves 3, giving "1,234,567". The test i > 0 keeps "123456" from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Slashes(const char* name) {
  std::string shown = name;
  for (char& c : shown)
    if (c == '\\') c = '/';
  return shown;
}

// "~" and "~/..." are the home folder, as a shell would have it.
std::string ExpandHome(const std::string& typed) {
  // Only "~" alone or followed by '/' is expanded, so "~user" stays as typed, and so does
  // everything when HOME is unset or empty. With HOME=/home/u, "~/a" becomes "/home/u/a".
  if (typed.empty() || typed[0] != '~' || (typed.size() > 1 && typed[1] != '/')) return typed;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return typed;
  return home + typed.substr(1);
}
}  // namespace

// Gives nullptr for any id not listed. MsgStartText1 to MsgStartText1 + 5 are successive pieces of
// one start text in HTML-like markup.
const char* TerminalWording(int id) {
  switch (id) {
    case MsgErrorsSummary:
      return "Errors encountered while performing the operation\nThe messages above tell more";
    case MsgFilesNotCreated:
      // Here a file is rarely held by a program; a folder the user may not
      // write to is the usual cause.
      return "Some files could not be created.\nCheck that you may write to the destination folder "
             "and run this installation again";
    case MsgStartText1:
      return "<ul><li>Answer <b>I</b> (or press Enter) at the question below to start extraction.</li>";
    case MsgStartText1 + 1:
      return "<li>To extract elsewhere, type another folder when asked";
    case MsgStartText1 + 2:
      return "(Enter keeps the one shown).";
    case MsgStartText1 + 3:
      return "</li>";
    case MsgStartText1 + 4:
      return "<li>If the destination folder does not exist, it will be";
    case MsgStartText1 + 5:
      return "created automatically before extraction.</li></ul>";
    default:
      return nullptr;
  }
}

FrontEnd::FrontEnd() {}

void FrontEnd::GetDestination(char* out, size_t capacity) {
  // snprintf cuts the text to capacity.
  std::snprintf(out, capacity, "%s", destination_.c_str());
}

void FrontEnd::Show() {
  if (shown_) return;
  // shown_ must be set before FlushHeldLog, because AppendLog holds lines while it is false and
  // would put the flushed lines straight back into heldLog_.
  shown_ = true;
  // An empty Title is an empty title: no heading at all.
  std::string heading = titleSet_ ? VisibleText(title_.c_str(), false)
                                  : Dialog("STARTDLG", "Tarvix self-extracting archive");
  if (!heading.empty())
    terminal_.Print(terminal_.Fit((terminal_.Colour() ? kBoldOn + heading + kBoldOff : heading) + "\n\n").c_str());
  if (!startText_.empty()) {
    bool bold = terminal_.Colour();
    std::string text = RenderForTerminal(startText_.c_str(), bold ? kBoldOn : nullptr,
                                         bold ? kBoldOff : nullptr);
    if (!text.empty()) terminal_.Print(terminal_.Fit(text + "\n\n").c_str());
  }
  FlushHeldLog();
}

void FrontEnd::FlushHeldLog() {
  // The list is moved out first and then cleared, since a moved-from vector is only valid, not
  // promised empty.
  auto held = std::move(heldLog_);
  heldLog_.clear();
  for (auto& [text, isError] : held) AppendLog(text.c_str(), isError);
}

void FrontEnd::WriteOutput(const char* line, bool isError) {
  if (isError) {
    // The progress line is cleared so that the error does not print over it.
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
  if (!shown_ && RunSilentMode() == SilentMode::Full && Options().action == ModuleAction::Install) {
    heldLog_.emplace_back(text, isError);
    return;
  }
  // Names are shown as this system writes them, and with every control
  // character visible: a name cannot rewrite the lines around it.
  std::string line = VisibleText(Slashes(text).c_str(), false);
  if (isError) {
    // errorLines_ gives the error count in PrintSummary and decides whether it reports errors.
    errorLines_++;
    terminal_.PrintError(line.c_str());
  } else {
    terminal_.Print((line + "\n").c_str());
  }
}

namespace {

// Test hook: KAVSFX_TEST_DELAY_MS slows every progress report, so that
// tests can interrupt an extraction whatever the machine's speed.
unsigned ProgressDelayMs() {
  // Read once, on first use. A missing or non-numeric value gives 0, and anything above 1000 ms is
  // capped, so no report waits longer than a second.
  static const unsigned delay = [] {
    const char* value = std::getenv("KAVSFX_TEST_DELAY_MS");
    unsigned long ms = value ? std::strtoul(value, nullptr, 10) : 0;
    return static_cast<unsigned>(ms > 1000 ? 1000 : ms);
  }();
  return delay;
}

}  // namespace

void FrontEnd::SetProgress(uint64_t total, uint64_t done) {
  if (unsigned delay = ProgressDelayMs()) {
    // Splits the milliseconds for timespec: 1000 gives 1 s and 0 ns, and 250 gives 0 s and
    // 250,000,000 ns.
    timespec pause{static_cast<time_t>(delay / 1000), static_cast<long>(delay % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  unsigned percent = ProgressPercent(total, done);
  // Progress is hidden under the same condition that makes AppendLog hold the log.
  if (shown_ || RunSilentMode() != SilentMode::Full || Options().action != ModuleAction::Install) terminal_.Progress(percent, written_);
  // Pumping after each report is what lets a signal cancel a running extraction.
  PumpOneMessage();
}

void FrontEnd::PumpOneMessage() {
  if (g_interrupted) {
    g_interrupted = 0;
    StartDialogCancel(*this);
  }
}

void FrontEnd::FatalStop() {
  Status().finished = true;
  Status().extracting = false;
  Status().fatalStop = true;
  terminal_.ClearProgress();
  // Inside the start dialog and unless the user cancelled, Show prints the start screen and any
  // held log, so the errors are seen even in a silent run.
  if (inStartDialog_ && !Status().Cancelled()) Show();
  Status().cancel = CancelState::Ended;
  PrintSummary();
}

bool FrontEnd::ReadAnswer(char* out, size_t capacity, bool echo) {
  // The flag is checked before reading, so a signal that came earlier is not lost behind a
  // blocking read. End of input without a signal returns false without cancelling and leaves that
  // to the caller.
  if (g_interrupted == 0 && terminal_.ReadLine(out, capacity, echo)) return true;
  if (g_interrupted) {
    g_interrupted = 0;
    interrupted_ = true;
    StartDialogCancel(*this);
  }
  return false;
}

bool FrontEnd::AskPassword(PasswordKind kind, const char* name) {
  // Asked at most once per run: the first answer serves every later request.
  PasswordHolder& password = Password();
  if (password.Empty()) {
    if (!terminal_.CanAsk())
      CannotAsk(std::string("for the password of ") + name, "Give it with --password-file=FILE.");
    bool answered = false;
    {
      std::string label = StripAmpersand(Dialog("GETPASSWORD1", "&Enter password for the encrypted file:"));
      // Encrypted headers get a fixed, untranslated label that names the whole archive instead of
      // one file.
      if (kind == PasswordKind::EncryptedHeaders) label = "Enter password for the archive:";
      terminal_.Prompt((label + " " + VisibleText(Slashes(name).c_str(), false) + "\nPassword: ").c_str());
      // The password is read without echo; false (end of input or Ctrl-C) cancels the run below.
      answered = password.ReadFrom([this](char* typed, size_t room) { return ReadAnswer(typed, room, false); });
    }
    if (!answered) {
      Status().Cancel();
      return false;
    }
  }
  // Returns true only when the shared holder now holds a password.
  return !password.Empty();
}

bool FrontEnd::PromptNextVolume(char* path, size_t capacity) {
  if (!terminal_.CanAsk())
    CannotAsk(std::string("for the next volume ") + path,
              "Put every volume of the set in the folder of the first one.");
  std::string text = Dialog("ASKNEXTVOL", "You need to have the following volume to continue extraction:");
  text += "\n  " + VisibleText(path, false);
  text += "\nPress Enter to try again, type another path, or press Ctrl-C to cancel: ";
  terminal_.Prompt(text.c_str());
  char typed[1024];
  if (!ReadAnswer(typed, sizeof typed, true)) {
    Status().Cancel();  // the user's Ctrl-D
    return false;
  }
  // An empty line keeps the path as it is, so the caller tries the same volume again. A typed path
  // is home-expanded and cut to capacity.
  if (typed[0] != 0) std::snprintf(path, capacity, "%s", ExpandHome(typed).c_str());
  return true;
}

ReplaceChoice FrontEnd::ShowReplacePrompt(const char* path, uint64_t newSize, uint32_t newDosTime) {
  std::string host = Slashes(path);
  if (!terminal_.CanAsk())
    CannotAsk("whether to replace " + host, "Choose with --overwrite=replace, skip or older.");
  std::string text = Dialog("REPLACEFILEDLG", "The following file already exists") + "\n  " +
                     VisibleText(host.c_str(), false) + "\n";
  text += Dialog("REPLACEFILEDLG", "Would you like to replace the existing file") + "\n";
  // Looked at, never opened: a FIFO or device at the name must not block.
  struct stat existing;
  // lstat does not follow a symbolic link, so a link is described as a link, not as its target.
  if (lstat(host.c_str(), &existing) == 0) {
    std::string what = S_ISREG(existing.st_mode)
                           ? Thousands(static_cast<uint64_t>(existing.st_size)) + " " + LoadText(MsgBytes)
                       : S_ISDIR(existing.st_mode) ? std::string("folder")
                       : S_ISLNK(existing.st_mode) ? std::string("symbolic link")
                                                   : std::string("special file");
    text += "  " + what + ", " + LoadText(MsgModifiedOn) + " " + LocalTimeText(existing.st_mtime) + "\n";
  }
  text += Dialog("REPLACEFILEDLG", "with this one ?") + "\n";
  text += "  " + Thousands(newSize) + " " + LoadText(MsgBytes) + ", " + LoadText(MsgModifiedOn) + " " +
          DosTimeText(newDosTime) + "\n";
  terminal_.Prompt(text.c_str());
  int i = Choose("REPLACEFILEDLG", {"&Yes", "&No", "Yes to &All", "No to A&ll", "&Rename", "&Cancel"});
  // This list follows the order of the answers given to Choose, so the index maps directly. -1 (no
  // terminal, end of input or Ctrl-C) becomes Cancel.
  static const ReplaceChoice kChoices[] = {ReplaceChoice::Yes,     ReplaceChoice::No,
                                           ReplaceChoice::YesToAll, ReplaceChoice::NoToAll,
                                           ReplaceChoice::Rename,  ReplaceChoice::Cancel};
  return i < 0 ? ReplaceChoice::Cancel : kChoices[i];
}

bool FrontEnd::ShowRenamePrompt(char* name, size_t capacity) {
  // Without a terminal the rename is refused instead of stopping the run.
  if (!terminal_.CanAsk()) return false;
  terminal_.Prompt((Dialog("RENAMEDLG", "Rename file") + " " + VisibleText(Slashes(name).c_str(), false) +
                    " " + Dialog("RENAMEDLG", "to") + ": ")
                       .c_str());
  // Room for more than fits, so that a longer name is refused rather than
  // cut: the file would be written under a name no one typed.
  char typed[kNameCapacity];
  for (;;) {
    // An empty line or end of input refuses the rename and leaves name untouched. A name of
    // capacity bytes or more is asked for again.
    if (!ReadAnswer(typed, sizeof typed, true) || typed[0] == 0) return false;
    if (std::strlen(typed) < capacity) break;
    terminal_.Prompt(("That name is too long (at most " + std::to_string(capacity - 1) +
                      " bytes). New name: ").c_str());
  }
  std::snprintf(name, capacity, "%s", typed);
  return true;
}

bool FrontEnd::OfferWriteRetry(const char* name) {
  // No one to answer: the write error itself is the report.
  if (!terminal_.CanAsk()) return false;
  char text[1200];
  // The loaded message is the format and name its argument; the result is bounded by the 1200-byte
  // buffer.
  std::snprintf(text, sizeof text, LoadText(MsgWriteError), name);
  terminal_.Prompt((std::string(LoadText(MsgError)) + ": " + VisibleText(Slashes(text).c_str(), false) + "\n").c_str());
  // Index 0 is Retry; Cancel, end of input and Ctrl-C all give up.
  return Choose(nullptr, {"&Retry", "&Cancel"}) == 0;
}

bool FrontEnd::RunLicenseDialog(const char* text) {
  if (!terminal_.CanAsk())
    CannotAsk("to accept the license", "Run it on a terminal, or with -s to install without questions.");
  Show();
  std::string heading = licenseTitle_.empty() ? Dialog("LICENSEDLG", "License")
                                              : VisibleText(licenseTitle_.c_str(), false);
  bool bold = terminal_.PromptColour();
  terminal_.Prompt(((bold ? kBoldOn + heading + kBoldOff : heading) + "\n\n").c_str());
  // Paging that is broken off declines, while 'q' during paging still leads to the accept
  // question.
  if (!Page(RenderForTerminal(text, bold ? kBoldOn : nullptr, bold ? kBoldOff : nullptr))) return false;
  terminal_.Prompt("\n");
  // Accept is index 0 and so the default, meaning Enter accepts; -1 declines.
  return Choose("LICENSEDLG", {"Accept", "Decline"}) == 0;
}

bool FrontEnd::AskYesNo(const char* question, const char* title) {
  if (!terminal_.CanAsk())
    CannotAsk(std::string("\"") + question + "\"", "Run with -s to answer Yes.");
  terminal_.Prompt((VisibleText(title, false) + "\n" + VisibleText(question, true) + "\n").c_str());
  return Choose(nullptr, {"&Yes", "&No"}) == 0;
}

void FrontEnd::ShowWarning(const char* text, const char* caption) {
  (void)caption;  // every warning of the run is an error line on the terminal
  Show();
  // Each line becomes its own error line and empty lines are skipped. The loop condition also
  // prints the last piece when there is no trailing newline, so "a\n\nb" prints "a" and "b".
  std::string lines = VisibleText(Slashes(text).c_str(), true);
  size_t start = 0;
  while (start <= lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    if (end > start) terminal_.PrintError(lines.substr(start, end - start).c_str());
    start = end + 1;
  }
}

// Only raises the flag: RunStartDialog finishes its current pass and then leaves its loop.
void FrontEnd::EndDialog(int) { ended_ = true; }

// The install is deferred, and the start loop runs it on its next pass.
void FrontEnd::IssueInstall(bool) { installPending_ = true; }

int FrontEnd::Choose(const char* dialog, std::initializer_list<const char*> answers) {
  if (!terminal_.CanAsk()) return -1;
  // Letters from the translated labels where they are usable and distinct,
  // else from the built-in ones.
  std::vector<std::string> labels;
  std::string letters;
  for (const char* builtin : answers) {
    std::string label = Dialog(dialog, builtin);
    char letter = MnemonicOf(label);
    // A translated label is replaced by the built-in one when it has no ASCII letter or its letter
    // is already taken by an earlier answer.
    if (letter == 0 || letters.find(letter) != std::string::npos) {
      label = builtin;
      letter = MnemonicOf(label);
    }
    labels.push_back(label);
    letters += letter;
  }
  std::string question;
  std::string valid;
  for (size_t i = 0; i < labels.size(); i++) {
    // ", " goes between answers and " or " before the last, giving for example "[Y]es, [N]o or
    // [C]ancel? (Enter = Yes) ".
    question += i == 0 ? "" : i + 1 == labels.size() ? " or " : ", ";
    question += MarkedLabel(labels[i], letters[i]);
    valid += i == 0 ? "" : i + 1 == labels.size() ? " or " : ", ";
    valid += UpperAscii(letters[i]);
  }
  question += "? (Enter = " + StripAmpersand(labels[0]) + ") ";
  for (;;) {
    terminal_.Prompt(question.c_str());
    char typed[16];
    if (!ReadAnswer(typed, sizeof typed, true)) return -1;
    char c = LowerAscii(typed[0]);
    if (c == 0) return 0;  // Enter takes the default (first) answer
    // Only a lone letter is accepted, so "yes" is refused and the question is asked again.
    if (size_t at = letters.find(c); at != std::string::npos && typed[1] == 0)
      return static_cast<int>(at);
    terminal_.Prompt(("Please answer " + valid + ".\n").c_str());
  }
}

bool FrontEnd::Page(const std::string& page) {
  int rows = terminal_.Rows() - 2;
  // Broken between words first, so that every line takes one row.
  std::string text = WrapToWidth(page, terminal_.Columns() - 1);
  int printed = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    terminal_.Prompt((text.substr(start, end - start) + "\n").c_str());
    printed++;
    start = end + 1;
    // The more prompt appears only when text remains after a full page, so a text ending exactly
    // at a page's end asks nothing. 'q' stops printing and counts as read through, while end of
    // input or Ctrl-C counts as broken off.
    if (printed >= rows && start < text.size()) {
      printed = 0;
      terminal_.Prompt("-- more: Enter for the next page, q to skip to the end --");
      char typed[8];
      if (!ReadAnswer(typed, sizeof typed, true)) return false;
      if (LowerAscii(typed[0]) == 'q') return true;
    }
  }
  return true;
}

bool FrontEnd::AskDestination() {
  // The folder shown first is the one the run would use; the others (the
  // script's default beside a saved one) can be picked by number.
  std::vector<std::string> offered{destination_};
  // Choices are added after the current destination in their order, skipping duplicates and empty
  // ones, so number 1 is always the current folder.
  for (const std::string& choice : choices_) {
    bool known = false;
    for (const std::string& o : offered) known = known || o == choice;
    if (!known && !choice.empty()) offered.push_back(choice);
  }
  std::string label = StripAmpersand(Dialog("STARTDLG", "&Destination folder"));
  if (offered.size() == 1) {
    terminal_.Prompt((label + " [" + VisibleText(destination_.c_str(), false) + "]: ").c_str());
  } else {
    std::string text = label + ":\n";
    for (size_t i = 0; i < offered.size(); i++)
      text += "  " + std::to_string(i + 1) + ") " + VisibleText(offered[i].c_str(), false) + "\n";
    text += "Number, or another folder [1]: ";
    terminal_.Prompt(text.c_str());
  }
  // Room beyond the longest usable name, so that a longer one is seen and
  // refused instead of cut to another folder's name.
  char typed[kNameCapacity * 2];
  if (!ReadAnswer(typed, sizeof typed, true)) return false;
  std::string answer = typed;
  // Enter keeps destination_ as it is.
  if (answer.empty()) return true;
  // The length is measured after home expansion, since the expanded text is what gets stored; a
  // name that is too long starts the question over.
  if (ExpandHome(answer).size() >= kNameCapacity) {
    terminal_.Prompt(("That folder's name is too long (at most " + std::to_string(kNameCapacity - 1) +
                      " bytes).\n").c_str());
    return AskDestination();
  }
  // With several folders offered, one or two digits pick by number. With 3 offered, "2" picks the
  // second, while "7" is out of range and becomes a folder named 7. With one folder offered, any
  // number is a folder name.
  if (offered.size() > 1 && answer.size() <= 2 && answer.find_first_not_of("0123456789") == std::string::npos) {
    size_t n = static_cast<size_t>(std::atoi(answer.c_str()));
    if (n >= 1 && n <= offered.size()) {
      destination_ = offered[n - 1];
      return true;
    }
  }
  destination_ = ExpandHome(answer);
  return true;
}

void FrontEnd::PrintSummary() {
  if (summaryPrinted_) return;
  summaryPrinted_ = true;
  terminal_.ClearProgress();
  int code = g_errors.processResult;
  std::string line;
  // A cancel is reported only when no error was seen; otherwise the error count wins, and an error
  // code without error lines gives the short form.
  if (code == UserCancelled || (Status().Cancelled() && errorLines_ == 0 && code == 0)) {
    line = "Cancelled.";
  } else if (errorLines_ > 0 || code != 0) {
    if (errorLines_ > 0)
      line = "Finished with " + Thousands(errorLines_) + (errorLines_ == 1 ? " error" : " errors") + ": see above.";
    else
      line = "Finished with errors.";
  } else {
    // A silent run that went well says nothing.
    if (RunSilentMode() == SilentMode::Full && !shown_) return;
    char size[32], folder[4096];
    FormatBytes(finishedBytes_, size, sizeof size);
    // The folder named is the process's current directory, and destination_ is used only when that
    // cannot be read.
    if (getcwd(folder, sizeof folder) == nullptr) std::snprintf(folder, sizeof folder, "%s", destination_.c_str());
    line = "Extracted " + Thousands(finishedFiles_) + (finishedFiles_ == 1 ? " file (" : " files (") + size +
           ") into " + VisibleText(folder, false) + ".";
  }
  if (line.empty()) return;
  bool bold = terminal_.Colour();
  terminal_.Print(terminal_.Fit((bold ? kBoldOn + line + kBoldOff : line) + "\n").c_str());
}

void FrontEnd::RunStartDialog() {
  inStartDialog_ = true;
  StartDialogInitialise(*this);
  // Each pass handles one case: a pending install from IssueInstall, a run that already finished,
  // or a fresh round of questions. The loop ends only when EndDialog sets ended_.
  while (!ended_) {
    if (installPending_) {
      installPending_ = false;
      if (RunSilentMode() != SilentMode::Full) Show();
      StartDialogInstall(*this);
      continue;
    }
    if (Status().finished) {
      // The run ended with errors: the log stays on the terminal, and the
      // Close button is pressed for the user.
      StartDialogInstall(*this);
      continue;
    }
    Show();
    if (!terminal_.CanAsk())
      CannotAsk("where to install", "Run with -s (and -d DIR) to install without questions.");
    // A refused or broken destination question cancels, unless it already ended the dialog, since
    // ReadAnswer cancels on Ctrl-C by itself.
    if (destinationEnabled_ && !AskDestination()) {
      if (!ended_) StartDialogCancel(*this);
      continue;
    }
    // Install is index 0 and the default. Cancel, end of input or Ctrl-C lead to the cancel,
    // unless the dialog has already ended.
    int answer = Choose("STARTDLG", {"Install", "Cancel"});
    if (answer == 0)
      StartDialogInstall(*this);
    else if (!ended_)
      StartDialogCancel(*this);
  }
  terminal_.ClearProgress();
  // PrintSummary's own guard keeps the closing line from printing twice when FatalStop already
  // printed it.
  PrintSummary();
  inStartDialog_ = false;
}

}  // namespace kav::console
