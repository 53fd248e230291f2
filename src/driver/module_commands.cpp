/*
 * Carries out the module's non-installing actions over its own archive: usage, version, a listing
 * of entries, a test extraction, or the refusal of a bad option. Listing walks the headers volume
 * by volume and gathers the parts of a split entry into one pending ListedEntry, writing its line
 * once the last part is seen. The script read from the archive comment supplies the title and the
 * setup and license facts. Text leaves through Ui().WriteOutput, and the exit code comes from
 * g_errors.processResult or from a fixed code per action.
 */
#include "driver/module_commands.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "crypt/key_derivation.h"
#include "driver/module_options.h"
#include "driver/path_text.h"
#include "driver/script.h"
#include "extract/extract_session.h"
#include "platform/bounded_text.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/messages.h"
#include "driver/run_settings.h"
#include "platform/system.h"
#include "platform/ui_ops.h"

namespace kav {
namespace {

void Out(const char* line) { Ui().WriteOutput(line, false); }

// Sends a text of several lines out line by line.
void OutLines(const char* text) {
  // A line longer than the buffer is cut to kNameCapacity-1 bytes. For "ab\ncd\n" two lines go
  // out, and the final newline adds no empty one.
  char line[kNameCapacity];
  while (*text) {
    size_t length = std::strcspn(text, "\n");
    size_t n = length < sizeof line - 1 ? length : sizeof line - 1;
    std::memcpy(line, text, n);
    line[n] = 0;
    Out(line);
    text += length;
    if (*text == '\n') ++text;
  }
}

// The script of the archive, read without asking anything: an archive
// whose headers need a password it has not been given shows no script.
ScriptFacts ReadScriptQuietly(const char* path) {
  ScriptFacts facts;
  ArchiveReader reader;
  reader.NeverAskPassword();
  reader.QuietErrors();
  {
    FrontEndScope silent(nullptr);  // no log lines of the reader
    GrowArray<uint8_t> comment;
    if (reader.OpenArchiveFile(path, nullptr) && reader.IsOpen() && reader.LoadArchiveComment(comment)) {
      comment.Push(0);
      DescribeScript(reinterpret_cast<const char*>(comment.Data()), facts);
    }
  }
  // Failures of this quiet read must not become the exit code of the help command.
  g_errors.Reset();
  return facts;
}

// Control characters of a name would act on the terminal: shown as "?".
void MakeShowable(char* text) {
  // Bytes 0x80 and above are kept, so non-ASCII names pass unchanged.
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p < 0x20 || *p == 0x7F) *p = '?';
}

// What the line of one entry shows, kept from its first part.
struct ListedEntry {
  char name[kNameCapacity];
  char16_t wideName[kNameCapacity];
  uint64_t size, packed;
  uint32_t dosTime, attributes;
  uint16_t flags;
  uint8_t creatorSystem;
  bool folder, split;

  // Copies the fields because a split entry's line is written later, after further headers have
  // been loaded.
  void Take(const EntryHeader& h) {
    std::memcpy(name, h.name, sizeof name);
    std::memcpy(wideName, h.wideName, sizeof wideName);
    size = h.unpackedSize;
    packed = h.packedSize;
    dosTime = h.dosModTime;
    attributes = h.attributes;
    flags = h.blockFlags;
    creatorSystem = h.creatorSystem;
    folder = IsDirectoryEntry(h);
    split = h.Has(kEntrySplitBefore) || h.Has(kEntrySplitAfter);
  }
};

// Converts the OEM name in place, then prefers the wide name when the entry is flagged for it and
// the conversion succeeds. Backslashes become the system separator and control bytes become '?'.
void EntryName(ListedEntry& e, char* out, size_t capacity) {
  OemToAnsiInPlace(e.name);
  CopyBounded(out, capacity, e.name);
  if ((e.flags & kEntryUnicodeName) && e.wideName[0] != 0) {
    char converted[kNameCapacity];
    if (WideToAnsi(e.wideName, converted, sizeof converted)) CopyBounded(out, capacity, converted);
  }
  for (char* p = out; *p; ++p)
    if (*p == '\\') *p = sys::kSeparator;
  MakeShowable(out);
}

void AttributeText(const ListedEntry& e, char* out) {
  std::strcpy(out, ".....");
  // For creator values up to 2 the attributes are DOS bits, each set bit showing its letter: 0x21
  // gives ".R..A".
  if (e.creatorSystem <= 2) {
    const char letters[] = "DRHSA";
    const uint32_t bits[] = {0x10, 0x01, 0x02, 0x04, 0x20};
    for (int i = 0; i < 5; ++i)
      if (e.attributes & bits[i]) out[i] = letters[i];
  } else if (e.creatorSystem == 3) {
    // A Unix mode word.
    std::strcpy(out, "----------");
    uint32_t mode = e.attributes;
    if ((mode & 0xF000) == 0x4000) out[0] = 'd';
    if ((mode & 0xF000) == 0xA000) out[0] = 'l';
    const char rwx[] = "rwxrwxrwx";
    // Bit 0x100 is the owner's read bit and each later bit is one lower, so mode 0x41ED gives
    // "drwxr-xr-x".
    for (int i = 0; i < 9; ++i)
      if (mode & (0x100u >> i)) out[1 + i] = rwx[i];
  } else if (e.folder) {
    out[0] = 'D';
  }
}

void RatioText(uint64_t size, uint64_t packed, char* out, size_t capacity) {
  // A tenfold or larger ratio is shown as 999%. Size 100 with packed 250 gives 250%, and packed
  // 1000 gives 999%; a size of 0 shows "-".
  uint64_t percent = size == 0 ? 0 : packed / size >= 10 ? 999 : packed * 100 / size;
  if (size == 0)
    CopyBounded(out, capacity, "-");
  else
    FormatText(out, capacity, "%u%%", static_cast<unsigned>(percent));
}

void WriteEntryLine(ListedEntry& e) {
  char name[kNameCapacity];
  EntryName(e, name, sizeof name);
  char attributes[12], ratio[8];
  AttributeText(e, attributes);
  // Folders list a size of 0, which also makes their ratio "-".
  uint64_t size = e.folder ? 0 : e.size;
  RatioText(size, e.packed, ratio, sizeof ratio);
  TimeRecord t;
  DosToTime(e.dosTime, t);
  char line[kNameCapacity + 100];
  // '*' marks an encrypted entry, and '+' marks one with parts in other volumes.
  FormatText(line, sizeof line, "%12" PRIu64 " %12" PRIu64 " %5s  %04u-%02u-%02u %02u:%02u  %-10s %c%c %s",
             size, e.packed, ratio, t.year, t.month, t.day, t.hour, t.minute, attributes,
             (e.flags & kEntryEncrypted) ? '*' : ' ', e.split ? '+' : ' ', name);
  Out(line);
}

}  // namespace

int ListArchive(const char* path) {
  g_errors.Reset();
  ArchiveReader reader;
  if (!reader.OpenArchiveFile(path, nullptr) || !reader.IsOpen()) {
    // An opening failure that recorded its own code keeps it; otherwise ArchiveUnopenable becomes
    // the result.
    if (g_errors.processResult == 0) g_errors.RecordCode(ArchiveUnopenable);
    return g_errors.processResult;
  }
  ScriptFacts facts;
  GrowArray<uint8_t> comment;
  if (reader.LoadArchiveComment(comment)) {
    comment.Push(0);
    DescribeScript(reinterpret_cast<const char*>(comment.Data()), facts);
  }
  if (facts.title[0]) {
    MakeShowable(facts.title);
    Out(facts.title);
    Out("");
  }
  Out("        Size       Packed Ratio  Modified          Attributes    Name");
  uint64_t files = 0, folders = 0, total = 0, packedTotal = 0;
  bool anyEncrypted = false, anySplit = false;
  ListedEntry entry;
  bool havePending = false;
  for (;;) {
    if (reader.LoadNextHeader() == 0) break;
    // An end block without the next-volume flag ends the set. With the flag, the next volume is
    // opened and reading goes on there, and a failure to open it is recorded as Minor.
    if (reader.Block().type == kEndBlock) {
      if ((reader.Block().endBlock.blockFlags & kEndNextVolume) == 0) break;
      if (!SwitchToNextVolume(reader, nullptr)) {
        g_errors.RecordCode(Minor);
        break;
      }
      reader.MoveTo(static_cast<int64_t>(reader.Block().start));
      continue;
    }
    const EntryHeader& h = reader.Block().file;
    if (reader.Block().type == kFileBlock && !IsVolumeLabelEntry(h)) {
      // A continuation part only adds its packed size to the pending entry, so one line and one
      // count stand for a whole split entry.
      if (h.Has(kEntrySplitBefore) && havePending) {
        entry.packed += h.packedSize;
      } else {
        // A new entry first flushes a pending one whose last part never came.
        if (havePending) WriteEntryLine(entry);
        entry.Take(h);
        havePending = true;
        if (entry.folder) {
          ++folders;
        } else {
          ++files;
          total += h.unpackedSize;
        }
        anyEncrypted |= h.Has(kEntryEncrypted);
      }
      anySplit |= entry.split;
      // The packed total counts every part, including continuations.
      packedTotal += h.packedSize;
      // A part with no successor completes the entry, so its line is written now.
      if (!h.Has(kEntrySplitAfter)) {
        WriteEntryLine(entry);
        havePending = false;
      }
    }
    // Every block, whether listed or not, is skipped to its end before the next header is loaded.
    reader.SkipToBlockEnd();
  }
  // The set ended inside an entry (a volume is missing).
  if (havePending) WriteEntryLine(entry);

  char line[kNameCapacity + 100], ratio[8];
  RatioText(total, packedTotal, ratio, sizeof ratio);
  FormatText(line, sizeof line, "%12" PRIu64 " %12" PRIu64 " %5s  %" PRIu64 " files, %" PRIu64 " folders",
             total, packedTotal, ratio, files, folders);
  Out(line);
  if (anyEncrypted || anySplit) Out("  * encrypted   + split across volumes");
  Out("");
  // Reports whether any comment was read, even one without a title or a setup.
  Out(comment.Empty() ? "Script: none" : "Script: yes");
  Out(facts.license ? "License: yes" : "License: none");
  if (facts.setup[0]) {
    MakeShowable(facts.setup);
    FormatText(line, sizeof line, "Setup: %s", facts.setup);
    Out(line);
  } else {
    Out("Setup: none");
  }
  return g_errors.processResult;
}

int RunModuleCommand() {
  const char* program = NameStartOf(Options().modulePath);
  // A module path ending in a separator gives an empty name, so a fixed program name is used.
  if (!program[0]) program = "kavsfx";
  char line[kNameCapacity + 100];
  switch (Options().action) {
    case ModuleAction::BadOption:
      // The refusal passes true as the second argument, unlike Out, and the action returns
      // BadCommandLine.
      FormatText(line, sizeof line, "%s: %s", program, Options().optionError);
      Ui().WriteOutput(line, true);
      FormatText(line, sizeof line, "Try \"%s --help\".", program);
      Ui().WriteOutput(line, true);
      return BadCommandLine;
    case ModuleAction::Version:
      FormatText(line, sizeof line, "Tarvix self-extracting module %s", kModuleVersion);
      Out(line);
      return AllGood;
    case ModuleAction::Help: {
      // The title comes from a quiet read, so help never asks for a password. An empty title is
      // passed as null, which leaves the title lines out of the usage.
      ScriptFacts facts = ReadScriptQuietly(Options().modulePath);
      MakeShowable(facts.title);
      char* text = static_cast<char*>(std::malloc(4096));
      if (!text) return NoMemory;
      FormatUsage(text, 4096, program, facts.title[0] ? facts.title : nullptr);
      OutLines(text);
      std::free(text);
      return AllGood;
    }
    case ModuleAction::List:
      return ListArchive(Options().modulePath);
    case ModuleAction::Test:
      ExtractAllFrom(Options().modulePath, true);
      // The all-OK message is logged only when no result was recorded and no error was counted.
      if (g_errors.processResult == 0 && Status().errorCount == 0) LogLine("%s", LoadText(MsgAllOk));
      return g_errors.processResult;
    default:
      return AllGood;
  }
}

void EndCommandRun(int code) {
  // The password and the derived keys are cleared before the process ends, since the exit call
  // does not return.
  Password().Clear();
  ForgetDerivedKeys();
  ExitProcessWith(code);
}

}  // namespace kav
