/*
 * Lists the contents of an archive by opening it through the module's reader and printing one row
 * per file or service entry, followed by the totals. Front-end messages go through ListInterface,
 * which holds them back until the archive opens and then prints only errors. The main block's
 * flags give a "Kind" line. The header loop follows a volume set through its end blocks, and the
 * exit status is 1 when the module recorded an error or a later volume could not be reached.
 */
#include "list_command.h"

#include <cinttypes>
#include <cstring>
#include <stdexcept>
#include <string>

#include "archive/archive_reader.h"
#include "archive/volumes.h"
#include "name_encoding.h"
#include "password_input.h"
#include "platform/charset.h"
#include "platform/error_sink.h"
#include "platform/run_services.h"
#include "platform/ui_ops.h"

namespace kavpack {

namespace {

// The reader reports through the module's front-end interface: here its
// lines go to standard error, and a password for encrypted headers is asked
// on the terminal.
class ListInterface : public kav::SilentInterface {
 public:
  // While the archive is being opened, lines are held back so a failure can
  // be reported as one line that names the file.
  void AppendLog(const char* text, bool isError) override {
    // Progress lines of the reader ("Extracting from ...") mean nothing here.
    if (!isError && !holding) return;
    // Held messages are joined into one line, separated by "; ".
    if (holding) {
      held += held.empty() ? text : std::string("; ") + text;
      return;
    }
    std::fprintf(stderr, "kavpack: %s\n", Printable(text).c_str());
  }
  bool holding = true;
  std::string held;
  // Returns false when the prompt throws or the password does not fit, and the narrow copy is
  // wiped either way.
  bool AskPassword(kav::PasswordKind, const char*) override {
    try {
      std::u16string wide = PromptPassword(false);
      std::string narrow = Utf16ToUtf8(wide);
      bool fits = kav::Password().Set(narrow.data(), narrow.size());
      WipePassword(narrow);
      return fits;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kavpack: %s\n", e.what());
      return false;
    }
  }
};

// Names come from the archive, which anyone may have made: they are shown
// with their control characters escaped.
std::string EntryName(const kav::EntryHeader& h) {
  // The wide name is used whenever its first character is nonzero, and the narrow name is used
  // otherwise.
  if (h.wideName[0]) return Printable(Utf16ToUtf8(std::u16string(h.wideName)));
  return Printable(h.name);
}

std::string Attributes(const kav::EntryHeader& h) {
  bool folder = kav::IsDirectoryEntry(h);
  std::string s = "......";
  // Systems 0 to 2 show attribute bits as letters: 0x21 prints ".R..A.".
  if (h.creatorSystem <= 2) {
    const char letters[] = "DRHSAL";  // folder, read-only, hidden, system, archive, label
    const uint32_t bits[] = {0x10, 0x01, 0x02, 0x04, 0x20, 0x08};
    for (int i = 0; i < 6; i++)
      if (h.attributes & bits[i]) s[i] = letters[i];
  } else if (h.creatorSystem == 3) {
    char mode[16];
    // System 3 prints permission bits in octal, so a mode of 0100644 on a file prints ".0644".
    std::snprintf(mode, sizeof mode, "%c%04o", folder ? 'D' : '.', static_cast<unsigned>(h.attributes & 07777));
    s = mode;
  } else if (folder) {
    s[0] = 'D';
  }
  return s;
}

std::string Method(const kav::EntryHeader& h) {
  if (h.packingMethod == 0x30) return "store";
  // Method bytes 0x31 to 0x35 print as "m1" to "m5", and anything else prints as hex, so 0x40
  // prints "?40".
  if (h.packingMethod > 0x30 && h.packingMethod <= 0x35) return "m" + std::to_string(h.packingMethod - 0x30);
  char buf[16];
  std::snprintf(buf, sizeof buf, "?%02X", h.packingMethod);
  return buf;
}

std::string Time(const kav::TimeRecord& t, bool precise) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string s = buf;
  if (precise) {
    // The fraction of a second is zero-padded to seven digits.
    std::snprintf(buf, sizeof buf, ".%07u", t.subSecond);
    s += buf;
  }
  return s;
}

std::string Flags(const kav::EntryHeader& h) {
  std::string s;
  auto add = [&](const char* f) {
    if (!s.empty()) s += ',';
    s += f;
  };
  if (h.Has(kav::kEntryEncrypted)) add("encrypted");
  if (h.Has(kav::kEntrySolid)) add("solid");
  if (h.Has(kav::kEntrySplitBefore)) add("from-previous");
  if (h.Has(kav::kEntrySplitAfter)) add("to-next");
  if (h.Has(kav::kEntryUnicodeName)) add("unicode");
  if (h.Has(kav::kEntryExtendedTimes)) add("times");
  return s.empty() ? "-" : s;
}

}  // namespace

int ListArchive(const std::string& path, const std::optional<std::u16string>& password, FILE* out) {
  ListInterface ui;
  kav::FrontEndScope front(&ui);
  kav::g_errors.Reset();
  if (path.size() >= kav::kNameCapacity) throw std::runtime_error("archive name too long: " + path);

  kav::RunRecord<kav::PasswordHolder> runPassword;
  kav::ArchiveReader reader;
  if (password) {
    std::string narrow = Utf16ToUtf8(*password);
    bool fits = runPassword->Set(narrow.data(), narrow.size());
    WipePassword(narrow);
    // A password that does not fit is rejected before the archive is opened.
    if (!fits) throw std::runtime_error("the password is longer than 127 characters");
    reader.UseGivenPassword();
  }
  // When the open fails, the messages held back during it become the reason, and "not an archive"
  // is used only when none were reported.
  if (!reader.OpenArchiveFile(path.c_str(), nullptr))
    throw std::runtime_error("cannot read " + path + ": " + (ui.held.empty() ? "not an archive" : ui.held));
  if (!ui.held.empty()) std::fprintf(stderr, "kavpack: %s\n", Printable(ui.held).c_str());
  // From here on, errors print at once and progress lines are dropped.
  ui.holding = false;

  const uint16_t mainFlags = reader.Block().main.blockFlags;
  std::fprintf(out, "Archive: %s\n", Printable(path).c_str());
  std::string traits;
  auto trait = [&](const char* t) { traits += traits.empty() ? t : std::string(", ") + t; };
  if (reader.Block().markerOffset) trait(("self-extractor, archive at " + std::to_string(reader.Block().markerOffset)).c_str());
  if (mainFlags & kav::kMainVolume) trait((mainFlags & kav::kMainFirstVolume) ? "first volume" : "volume");
  if (mainFlags & kav::kMainVolume) trait((mainFlags & kav::kMainNewNumbering) ? "newer naming" : "older naming");
  if (reader.Block().isSolid) trait("solid");
  if (reader.Block().encryptedHeaders)
    trait(("encrypted headers (version " + std::to_string(reader.Block().main.cipherVersion) + ")").c_str());
  if (!traits.empty()) std::fprintf(out, "Kind: %s\n", traits.c_str());

  kav::GrowArray<uint8_t> comment;
  if (reader.LoadArchiveComment(comment)) std::fprintf(out, "Comment: %zu bytes\n", comment.Size());

  std::fprintf(out, "%-6s %14s %14s %-6s %-3s %-27s %-8s %s\n", "Attr", "Size", "Packed", "Method", "Ver",
               "Modified", "CRC", "Name [flags]");
  uint64_t files = 0, folders = 0, total = 0, packed = 0;
  bool another = false;
  while (reader.LoadNextHeader() != 0) {
    if (reader.Block().type == kav::kEndBlock) {
      // An end block without the next-volume flag ends the listing.
      another = (reader.Block().endBlock.blockFlags & kav::kEndNextVolume) != 0;
      if (!another) break;
      // Go on with the next volume of the set, as the module does.
      if (!kav::SwitchToNextVolume(reader, nullptr)) break;
      // another stays true when the switch fails, which adds the closing note and makes the exit
      // status 1.
      another = false;
      std::fprintf(out, "Volume: %s\n", Printable(reader.ArchiveName()).c_str());
      // The reader goes back to the start offset of its current block before the loop loads the
      // next header.
      reader.MoveTo(static_cast<int64_t>(reader.Block().start));
      continue;
    }
    if (reader.Block().type == kav::kFileBlock || reader.Block().type == kav::kServiceBlock) {
      const kav::EntryHeader& h =
          reader.Block().type == kav::kFileBlock ? reader.Block().file : reader.Block().service;
      bool service = reader.Block().type == kav::kServiceBlock;
      std::string name = service ? "<service " + Printable(h.name) + ">" : EntryName(h);
      std::fprintf(out, "%-6s %14" PRIu64 " %14" PRIu64 " %-6s %-3u %-27s %08" PRIX32 " %s [%s]\n",
                   Attributes(h).c_str(), h.unpackedSize, h.packedSize, Method(h).c_str(), h.neededVersion,
                   Time(h.modifiedAt, h.Has(kav::kEntryExtendedTimes)).c_str(), h.contentCrc, name.c_str(),
                   Flags(h).c_str());
      if (!service) {
        if (kav::IsDirectoryEntry(h)) {
          folders++;
        } else if (!h.Has(kav::kEntrySplitBefore)) {
          files++;
          total += h.unpackedSize;
        }
        packed += h.packedSize;
      }
    }
    // Every block is skipped to its end, whatever its type, before the next header is read.
    reader.SkipToBlockEnd();
  }
  std::fprintf(out, "%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes (%" PRIu64 " packed)\n", files,
               folders, total, packed);
  if (another) std::fprintf(out, "The set continues in a volume that could not be opened.\n");
  int status = kav::g_errors.processResult;
  // The exit status is 0 only when the module's processResult is 0 and the whole set was read.
  return status == 0 && !another ? 0 : 1;
}

}  // namespace kavpack
