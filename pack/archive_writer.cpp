#include "archive_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "crypt/crc32.h"
#include "block_layout.h"
#include "dos_time.h"
#include "input_tree.h"
#include "lz_encoder.h"
#include "name_encoding.h"
#include "packed_data.h"
#include "password_seal.h"
#include "volume_naming.h"
#include "volume_writer.h"

namespace kavpack {

namespace {

// An input that was listed but is gone when its turn comes: the tree as it
// is now goes into the archive, without it.
struct InputVanished : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// what: "" for an input, else what the file is for ("module ").
[[noreturn]] void CannotOpen(const std::string& path, const char* what) {
  int error = errno;
  if (!*what && error == ENOENT) throw InputVanished(path);
  throw std::runtime_error(std::string("cannot open ") + what + path + ": " + std::strerror(error));
}

Bytes ReadWholeFile(const std::string& path, const char* what) {
  struct stat st;
  bool known = stat(path.c_str(), &st) == 0;
  // A folder opens as a stream and then fails to read, with no reason to tell.
  if (known && S_ISDIR(st.st_mode))
    throw std::runtime_error(std::string("cannot read ") + what + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) CannotOpen(path, what);
  // Read in large pieces: a byte-wise iterator costs more than the fastest
  // level's compression. Reserved at the file's size: growing by doubling
  // would hold up to three times the file for a moment.
  Bytes data;
  // Only a regular file has a length to ask for: seeking a pipe (a comment
  // given as <(command)) fails and would leave the stream unreadable.
  bool regular = known && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0 && static_cast<uint64_t>(st.st_size) < (uint64_t{1} << 40))
    data.reserve(static_cast<size_t>(st.st_size));
  char piece[1 << 16];
  while (in.read(piece, sizeof(piece)) || in.gcount() > 0) {
    data.insert(data.end(), piece, piece + in.gcount());
    if (!in) break;
  }
  if (in.bad()) throw std::runtime_error(std::string("cannot read ") + what + path);
  return data;
}

FileStamp ClampStamp(FileStamp stamp, const CreateOptions& o) {
  if (o.sourceDateEpoch && stamp.seconds >= *o.sourceDateEpoch) {
    stamp.seconds = *o.sourceDateEpoch;
    stamp.nanoseconds = 0;
  }
  return stamp;
}

// Context of a reproducible salt: everything that makes this entry itself.
std::string SaltContext(const std::string& kind, size_t index, const std::string& name, uint32_t crc,
                        uint64_t size) {
  return kind + '\0' + std::to_string(index) + '\0' + name + '\0' + std::to_string(crc) + '\0' +
         std::to_string(size);
}

// Where the packed bytes of an entry go meanwhile once they outgrow
// holdBytes: a temporary file in the output's folder.
struct SpoolPlace {
  std::string folder;
  size_t holdBytes = PackedData::kDefaultMemoryLimit;
};

// A file as it goes into the archive: its bytes, packed when that paid.
struct PackedFile {
  PackedData bytes;
  uint32_t crc = 0;
  uint64_t size = 0;
  bool compressed = false;
};

// Large files are read and packed in pieces: the memory of an encoder
// stays bounded whatever the file's size (at -m5 its models take about
// 175 MB; a piece and the window before it take 20 MB as read and 20 MB
// more in the encoder).
constexpr size_t kPieceHistory = size_t{4} << 20;  // the reach of the encoders' windows

// Packs a large file piece by piece into p (size and CRC of the bytes read).
void PackInPieces(std::ifstream& in, const std::string& path, EntryEncoder* encoder, bool continueSolid,
                  size_t pieceBytes, PackedFile& p) {
  Bytes buf;
  buf.reserve(kPieceHistory + pieceBytes);
  uint32_t crc = 0xFFFFFFFF;
  encoder->Begin(continueSolid);
  for (;;) {
    // The end of the previous piece stays in front as the window of this one.
    size_t history = std::min(buf.size(), kPieceHistory);
    buf.erase(buf.begin(), buf.end() - static_cast<ptrdiff_t>(history));
    buf.resize(history + pieceBytes);
    in.read(reinterpret_cast<char*>(buf.data() + history), static_cast<std::streamsize>(pieceBytes));
    size_t got = static_cast<size_t>(in.gcount());
    buf.resize(history + got);
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    if (got == 0) break;
    crc = kav::Crc32Update(crc, buf.data() + history, got);
    p.size += got;
    encoder->Feed(buf.data() + history, got, history);
    p.bytes.Append(encoder->Take());
    if (got < pieceBytes) break;
  }
  p.bytes.Append(encoder->End());
  p.crc = ~crc;
}

// Stores a large file as it is, read in pieces into p.
void StoreInPieces(const std::string& path, size_t pieceBytes, PackedFile& p) {
  std::ifstream in(path, std::ios::binary);
  if (!in) CannotOpen(path, "");
  Bytes buf(pieceBytes);
  uint32_t crc = 0xFFFFFFFF;
  for (;;) {
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    if (got == 0) break;
    crc = kav::Crc32Update(crc, buf.data(), got);
    p.size += got;
    p.bytes.Append(buf.data(), got);
    if (got < buf.size()) break;
  }
  p.crc = ~crc;
}
// Bytes of the run's files coded so far, counted by the encoders as they go
// (from any thread) and made whole when a file is done.
struct CodedTally {
  std::atomic<uint64_t> bytes{0};
  std::function<void()> onCoderThread;  // also called by the writer's own coder
};

// Counts a file's bytes into the tally while it is packed, and all of them
// once it is done, whatever the coder told.
class FileTally {
 public:
  FileTally(CodedTally* tally, EntryEncoder* encoder, bool coderOnWriterThread)
      : tally_(tally), encoder_(encoder) {
    if (!tally_ || !encoder_) return;
    encoder_->SetProgress([this, coderOnWriterThread](uint64_t n) {
      told_ += n;
      tally_->bytes += n;
      if (coderOnWriterThread && tally_->onCoderThread) tally_->onCoderThread();
    });
  }
  ~FileTally() {
    if (encoder_ && tally_) encoder_->SetProgress(nullptr);
  }
  FileTally(const FileTally&) = delete;
  FileTally& operator=(const FileTally&) = delete;
  void Done(uint64_t size) {
    if (tally_) tally_->bytes += size - std::min(size, told_);
  }

 private:
  CodedTally* tally_;
  EntryEncoder* encoder_;
  uint64_t told_ = 0;
};

// Reads and packs one file. Touches nothing but the encoder, so entries of a
// non-solid archive can be packed on several threads, each with its own.
PackedFile PackFile(const InputEntry& entry, EntryEncoder* encoder, bool solid, bool continueSolid,
                    uint64_t pieceBytes, CodedTally* tally, bool coderOnWriterThread, const SpoolPlace& spool) {
  PackedFile p;
  p.bytes.SpillTo(spool.folder, spool.holdBytes);
  FileTally fileTally(tally, encoder, coderOnWriterThread);
  if (encoder && pieceBytes > 0 && entry.size / 2 > pieceBytes) {
    std::ifstream in(entry.diskPath, std::ios::binary);
    if (!in) CannotOpen(entry.diskPath, "");
    PackInPieces(in, entry.diskPath, encoder, continueSolid, static_cast<size_t>(pieceBytes), p);
    // In a solid stream the decoder must see every entry the encoder saw.
    if (solid || p.bytes.Size() < p.size) {
      p.compressed = true;
      fileTally.Done(p.size);
      return p;
    }
    // It did not pay: stored as read the first time (a file that changed
    // meanwhile is taken as it is now, CRC and all), in pieces as well.
    p = PackedFile{};
    p.bytes.SpillTo(spool.folder, spool.holdBytes);
    StoreInPieces(entry.diskPath, static_cast<size_t>(pieceBytes), p);
    fileTally.Done(p.size);
    return p;
  }
  if (!encoder && pieceBytes > 0 && entry.size / 2 > pieceBytes) {
    StoreInPieces(entry.diskPath, static_cast<size_t>(pieceBytes), p);
    fileTally.Done(p.size);
    return p;
  }
  Bytes data = ReadWholeFile(entry.diskPath, "");
  p.size = data.size();
  p.crc = kav::Crc32(data.data(), data.size());
  struct Whole {
    FileTally& t;
    uint64_t size;
    ~Whole() { t.Done(size); }
  } whole{fileTally, p.size};
  // Outside a solid stream, data that will not compress is stored without
  // a try.
  if (encoder && !data.empty() && (solid || !NotWorthCompressing(data.data(), data.size()))) {
    Bytes encoded = encoder->Encode(data.data(), data.size(), continueSolid, entry.archivePath.c_str());
    // In a solid stream the decoder must see every entry the encoder saw, so
    // the packed form is kept even when it did not pay.
    if (solid || encoded.size() < data.size()) {
      p.bytes = PackedData(std::move(encoded));
      p.compressed = true;
      return p;
    }
  }
  p.bytes = PackedData(std::move(data));
  return p;
}

// Packs the files of a non-solid archive on worker threads, a few entries
// ahead of the writer, which takes them in order. Each entry is packed from
// a fresh start whichever worker takes it, so the bytes do not depend on the
// number of threads.
class ParallelPacker {
 public:
  ParallelPacker(const std::vector<InputEntry>& entries, const EncoderOptions& options, unsigned threads,
                 CodedTally* tally, const SpoolPlace& spool)
      : entries_(entries), options_(options), results_(entries.size()), tally_(tally), spool_(spool) {
    ahead_ = 2 * threads;
    for (unsigned i = 0; i < threads; i++) workers_.emplace_back([this] { Work(); });
  }
  ~ParallelPacker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& w : workers_) w.join();
  }
  ParallelPacker(const ParallelPacker&) = delete;
  ParallelPacker& operator=(const ParallelPacker&) = delete;

  // Waits for entry i (taken in order); rethrows what packing it threw.
  // tick: called now and then while it waits, to show the coders' progress.
  PackedFile Take(size_t i, const std::function<void()>& tick) {
    std::unique_lock<std::mutex> lock(mutex_);
    at_ = i;  // the workers keep within a few entries of this one
    changed_.notify_all();
    while (!changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return results_[i].done; }))
      if (tick) tick();
    Result r = std::move(results_[i]);
    results_[i] = Result{};
    if (r.error) std::rethrow_exception(r.error);
    return std::move(r.file);
  }

 private:
  struct Result {
    PackedFile file;
    std::exception_ptr error;
    bool done = false;
  };

  void Work() {
    std::unique_ptr<EntryEncoder> encoder;  // made on first use: models are large
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // Directories need no work; the writer passes them by. Skipped after
        // every wake-up too: another worker may have left next_ on one.
        for (;;) {
          bool skipped = false;
          while (next_ < entries_.size() && entries_[next_].isDirectory) {
            results_[next_++].done = true;
            skipped = true;
          }
          if (skipped) changed_.notify_all();
          if (stop_ || next_ >= entries_.size() || next_ < at_ + ahead_) break;
          changed_.wait(lock);
        }
        if (stop_ || next_ >= entries_.size()) return;
        i = next_++;
      }
      Result r;
      try {
        if (!encoder) encoder = MakeEncoder(options_);
        r.file = PackFile(entries_[i], encoder.get(), false, false, options_.pieceBytes, tally_, false, spool_);
      } catch (...) {
        r.error = std::current_exception();
      }
      r.done = true;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[i] = std::move(r);
      }
      changed_.notify_all();
    }
  }

  const std::vector<InputEntry>& entries_;
  const EncoderOptions& options_;
  std::vector<Result> results_;
  CodedTally* tally_;
  const SpoolPlace& spool_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0, at_ = 0, ahead_ = 2;
  bool stop_ = false;
};

class Builder {
 public:
  Builder(const CreateOptions& o, const std::function<void(const std::string&)>& note)
      : o_(o), note_(note), utc_(o.reproducible || o.sourceDateEpoch.has_value()) {}

  CreateResult Run();

 private:
  void AddComment(VolumeWriter& out);
  void AddEntry(VolumeWriter& out, const InputEntry& entry, size_t index, ParallelPacker* packer);

  // Shows the bytes coded beyond the files already written.
  void ShowWorking();

  const CreateOptions& o_;
  const std::function<void(const std::string&)>& note_;
  bool utc_;
  SpoolPlace spool_;
  std::unique_ptr<PasswordSeal> seal_;
  std::unique_ptr<ParsePool> pool_;
  EncoderOptions encoderOptions_;
  CodedTally tally_;
  uint64_t advanced_ = 0;  // bytes the progress line counts as written
  std::unique_ptr<EntryEncoder> encoder_;
  bool solidStarted_ = false;
  CreateResult result_;
};

void Builder::AddComment(VolumeWriter& out) {
  Bytes raw = o_.commentData ? *o_.commentData : ReadWholeFile(o_.commentFile, "comment file ");
  CommentForm form = EncodeComment(raw);
  if (form.data.empty()) return;  // an empty comment is no comment
  struct stat st;
  FileStamp stamp;
  if (stat(o_.commentFile.c_str(), &st) == 0) stamp = {st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)};
  stamp = ClampStamp(stamp, o_);

  EntryFields f;
  f.type = kServiceBlock;
  f.unpackedSize = form.data.size();
  f.contentCrc = kav::Crc32(form.data.data(), form.data.size());
  f.dosTime = DosTimeOf(stamp, utc_);
  f.attributes = form.utf16 ? kCommentUtf16 : 0;
  f.storedName = {'C', 'M', 'T'};
  Bytes data = form.data;
  // With encrypted headers the comment is hidden as well; the module asks for
  // the password before it reads the comment in that case.
  if (seal_ && o_.encryptHeaders && !data.empty()) {
    f.flags |= kEntryEncrypted;
    f.neededVersion = static_cast<uint8_t>(seal_->CryptVersion());
    f.hasSalt = true;
    seal_->NewSalt(SaltContext("comment", 0, "CMT", f.contentCrc, data.size()), f.salt);
    seal_->Encrypt(data, f.salt);
  }
  f.packedSize = data.size();
  out.AddBlock(BuildEntryHeader(f), data);
}

void Builder::AddEntry(VolumeWriter& out, const InputEntry& entry, size_t index, ParallelPacker* packer) {
  StoredName name = EncodeEntryName(entry.archivePath, o_.packedNames);
  FileStamp stamp = ClampStamp(entry.modified, o_);

  EntryFields f;
  f.type = kFileBlock;
  f.storedName = name.bytes;
  f.unicodeName = name.unicode;
  f.dosTime = DosTimeOf(stamp, utc_);
  if (o_.extendedTimes) f.extendedTimes = ModificationTimeRecord(stamp, utc_);
  // Made on Unix, the entry keeps its mode: extracted on Unix, programs stay
  // executable and private files private.
  f.creatorSystem = kHostUnix;
  f.attributes = entry.mode;
  if (o_.verbose) note_("adding " + entry.archivePath + (entry.isDirectory ? "/" : ""));
  if (o_.progress && !entry.isDirectory) o_.progress->Entry(entry.archivePath);

  PackedData packed;
  if (entry.isDirectory) {
    f.flags |= kEntryDirectoryMask;
  } else {
    bool continueSolid = o_.encoder.solid && solidStarted_;
    CodedTally* tally = o_.progress ? &tally_ : nullptr;
    PackedFile file;
    try {
      file = packer ? packer->Take(index, tally_.onCoderThread)
                    : PackFile(entry, encoder_.get(), o_.encoder.solid, continueSolid, o_.encoder.pieceBytes, tally,
                               true, spool_);
    } catch (const InputVanished&) {
      note_("warning: skipping " + entry.diskPath + ": it was removed before it was read");
      if (o_.progress) {
        o_.progress->Advance(entry.size);
        advanced_ += entry.size;
      }
      return;
    }
    struct stat now;
    if (stat(entry.diskPath.c_str(), &now) == 0 &&
        (static_cast<uint64_t>(now.st_size) != entry.size || now.st_mtim.tv_sec != entry.modified.seconds ||
         static_cast<uint32_t>(now.st_mtim.tv_nsec) != entry.modified.nanoseconds))
      note_("warning: " + entry.diskPath + " changed while it was packed; the archive holds the " +
            std::to_string(file.size) + " bytes read");
    f.unpackedSize = file.size;
    f.contentCrc = file.crc;
    packed = std::move(file.bytes);
    if (file.compressed) {
      f.method = static_cast<uint8_t>(kMethodStore + o_.level);
      f.neededVersion = static_cast<uint8_t>(encoder_->Version());
      if (continueSolid) f.flags |= kEntrySolid;
      solidStarted_ = true;
    }
    if (seal_ && !packed.Empty()) {
      f.flags |= kEntryEncrypted;
      // The entry's version selects the key scheme on the reading side.
      f.neededVersion = static_cast<uint8_t>(seal_->CryptVersion());
      f.hasSalt = true;
      seal_->NewSalt(SaltContext("entry", index, entry.archivePath, f.contentCrc, f.unpackedSize), f.salt);
      seal_->Encrypt(packed, f.salt);
    }
  }
  // The header keeps one length in every part: the high sizes are chosen
  // from the whole entry.
  f.largeSizes = NeedsLargeSizes(packed.Size(), f.unpackedSize);
  PartHeaderMaker make = [f](uint16_t splitFlags, uint64_t partSize, uint32_t partCrc) {
    EntryFields part = f;
    part.flags |= splitFlags;
    part.packedSize = partSize;
    part.contentCrc = partCrc;
    return BuildEntryHeader(part);
  };
  out.AddEntry(make, packed, f.contentCrc);
  result_.entries++;
  if (o_.progress) {
    o_.progress->Advance(f.unpackedSize);
    advanced_ += f.unpackedSize;
    ShowWorking();
  }
}

void Builder::ShowWorking() {
  uint64_t coded = tally_.bytes.load();
  o_.progress->Working(coded > advanced_ ? coded - advanced_ : 0);
}

CreateResult Builder::Run() {
  if (o_.inputs.empty()) throw std::runtime_error("no input files or folders given");
  if (o_.encryptHeaders && !o_.password) throw std::runtime_error("--encrypt-headers needs a password");

  VolumeConfig vc;
  vc.output = o_.output;
  vc.volumeSize = o_.volumeSize;
  vc.olderNaming = o_.olderNaming;

  ScanOptions scan;
  scan.baseDir = o_.baseDir;
  scan.warn = note_;
  struct stat st;
  auto exclude = [&scan, &st](const std::string& path) {
    if (stat(path.c_str(), &st) != 0) return false;
    scan.excluded.emplace_back(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    return true;
  };
  exclude(o_.output);
  if (o_.volumeSize != 0) {
    // The volumes of an earlier run under this name are outputs too: they are
    // replaced by this run's, and packing them would pack the archive into itself.
    for (size_t digits = 1; digits <= (o_.olderNaming ? 1 : 6); digits++) {
      std::string name = FirstVolumeName(o_.output, digits, o_.olderNaming, !o_.sfxModule.empty());
      for (size_t i = 0; i < 100000 && exclude(name); i++) name = NextVolumeName(name, o_.olderNaming);
    }
  }
  if (!o_.sfxModule.empty() && stat(o_.sfxModule.c_str(), &st) == 0)
    scan.excluded.emplace_back(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
  std::vector<InputEntry> entries = CollectInputs(o_.inputs, scan);
  if (entries.empty()) throw std::runtime_error("nothing to archive");

  if (!o_.sfxModule.empty()) {
    vc.sfxModule = o_.sfxModuleData ? *o_.sfxModuleData : ReadWholeFile(o_.sfxModule, "module ");
    CheckSfxModule(vc.sfxModule, o_.sfxModule);
  }
  if (o_.password) {
    seal_ = std::make_unique<PasswordSeal>(*o_.password, o_.cryptVersion, o_.reproducible);
    if (o_.encryptHeaders) {
      vc.mainFlags |= kMainEncryptedHeaders;
      vc.cipherVersion = static_cast<uint8_t>(o_.cryptVersion);
      PasswordSeal* seal = seal_.get();
      vc.sealHeader = [seal](const Bytes& header) { return seal->SealHeader(header); };
    }
  }
  encoderOptions_ = o_.encoder;
  if (o_.progress) tally_.onCoderThread = [this] { ShowWorking(); };
  if (o_.level > 0 && o_.threads > 1) {
    // Large data (a big file, a solid stream) is searched in segments on
    // these threads, whatever packs its entries.
    pool_ = std::make_unique<ParsePool>(o_.threads);
    encoderOptions_.pool = pool_.get();
  }
  if (o_.level > 0) {
    encoder_ = MakeEncoder(encoderOptions_);
    if (!encoder_) {
      result_.storedForLackOfEncoder = true;
      note_("compression is not available in this build; storing the files");
    } else if (o_.encoder.solid) {
      vc.mainFlags |= kMainSolid;
    }
  }

  VolumeWriter out(vc);
  {
    size_t slash = o_.output.find_last_of('/');
    spool_.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : o_.output.substr(0, slash);
    spool_.holdBytes = o_.packedInMemory;
  }
  if (!o_.commentFile.empty()) AddComment(out);
  if (o_.progress) {
    uint64_t total = 0;
    for (const InputEntry& e : entries)
      if (!e.isDirectory) total += e.size;
    o_.progress->Begin(total);
  }
  // Entries of a solid stream follow one another in one encoder; the others
  // are packed on as many threads as asked (and as there are files).
  std::unique_ptr<ParallelPacker> packer;
  if (encoder_ && !o_.encoder.solid && o_.threads > 1) {
    size_t files = static_cast<size_t>(std::count_if(entries.begin(), entries.end(),
                                                     [](const InputEntry& e) { return !e.isDirectory; }));
    unsigned threads = static_cast<unsigned>(std::min<size_t>(o_.threads, files));
    if (threads > 1)
      packer = std::make_unique<ParallelPacker>(entries, encoderOptions_, threads, o_.progress ? &tally_ : nullptr,
                                                spool_);
  }
  for (size_t i = 0; i < entries.size(); i++) AddEntry(out, entries[i], i, packer.get());
  result_.files = out.Finish();
  if (o_.volumeSize != 0) {
    // Volumes of an earlier, longer set under these names are not part of
    // this one (its last volume says so); they are the publisher's to remove.
    std::string first = NextVolumeName(result_.files.back(), o_.olderNaming), name = first;
    size_t stale = 0;
    while (stale < 100000 && stat(name.c_str(), &st) == 0) {
      stale++;
      name = NextVolumeName(name, o_.olderNaming);
    }
    if (stale > 0)
      note_("warning: " + first + (stale > 1 ? " and " + std::to_string(stale - 1) + " more are" : " is") +
            " left from an earlier, longer set; not part of this one");
  }
  if (o_.progress) o_.progress->End();
  return result_;
}

}  // namespace

void CheckSfxModule(const std::vector<uint8_t>& module, const std::string& path) {
  if (module.empty()) throw std::runtime_error("module " + path + " is empty");
  // Every module is a program: an ELF file or a Windows executable. Anything
  // else would make a self-extractor that never starts.
  static const uint8_t kElf[] = {0x7F, 'E', 'L', 'F'};
  bool elf = module.size() >= 4 && std::equal(std::begin(kElf), std::end(kElf), module.begin());
  bool windows = module.size() >= 2 && module[0] == 'M' && module[1] == 'Z';
  if (!elf && !windows) throw std::runtime_error("module " + path + " is not a program, so not a self-extractor module");
  if (module.size() >= kMaxSfxModuleSize)
    throw std::runtime_error("module " + path + " is " + std::to_string(module.size()) +
                             " bytes; it must be smaller than 524272 bytes, or the archive after it is not found");
  auto hit = std::search(module.begin(), module.end(), std::begin(kMarker), std::end(kMarker));
  if (hit != module.end())
    throw std::runtime_error("module " + path +
                             " contains an archive marker (is it already a self-extractor?); the archive after it would not be found");
}

void LoadNamedFiles(CreateOptions& options) {
  if (!options.sfxModule.empty() && !options.sfxModuleData) {
    options.sfxModuleData = ReadWholeFile(options.sfxModule, "module ");
    CheckSfxModule(*options.sfxModuleData, options.sfxModule);
  }
  if (!options.commentFile.empty() && !options.commentData)
    options.commentData = ReadWholeFile(options.commentFile, "comment file ");
}

CreateResult CreateArchive(const CreateOptions& options,
                           const std::function<void(const std::string&)>& note) {
  Builder builder(options, note);
  return builder.Run();
}

}  // namespace kavpack
