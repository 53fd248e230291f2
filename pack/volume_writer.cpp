#include "volume_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "crypt/crc32.h"
#include "block_layout.h"
#include "progress.h"
#include "volume_naming.h"

namespace kavpack {

namespace {

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Errno() { return std::strerror(errno); }

// Temporary files of the run, for the interrupt handler (which may only make
// async-signal-safe calls, so the names are kept in fixed storage).
constexpr size_t kMaxTracked = 4096;
constexpr size_t kTrackedName = 1100;
char g_tracked[kMaxTracked][kTrackedName];
volatile sig_atomic_t g_trackedCount = 0;

void Track(const std::string& path) {
  if (g_trackedCount >= static_cast<sig_atomic_t>(kMaxTracked) || path.size() >= kTrackedName) return;
  std::memcpy(g_tracked[g_trackedCount], path.c_str(), path.size() + 1);
  g_trackedCount = g_trackedCount + 1;
}

void Untrack(const std::string& path) {
  for (sig_atomic_t i = 0; i < g_trackedCount; i++)
    if (path == g_tracked[i]) g_tracked[i][0] = '\0';
}

volatile sig_atomic_t g_renaming = 0;
volatile sig_atomic_t g_heldSignal = 0;

extern "C" void RemoveTempsAndExit(int sig) {
  if (g_renaming) {
    g_heldSignal = sig;
    return;
  }
  ClearProgressLineFromSignal();
  for (sig_atomic_t i = 0; i < g_trackedCount; i++)
    if (g_tracked[i][0]) unlink(g_tracked[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

// The renames are over: an interrupt that came meanwhile ends the run now.
void EndRenaming() {
  g_renaming = 0;
  if (g_heldSignal) RemoveTempsAndExit(g_heldSignal);
}

}  // namespace

void InstallInterruptCleanup() {
  signal(SIGINT, RemoveTempsAndExit);
  signal(SIGTERM, RemoveTempsAndExit);
  signal(SIGHUP, RemoveTempsAndExit);
}

VolumeWriter::VolumeWriter(VolumeConfig config) : config_(std::move(config)) {
  if (config_.output.empty()) throw std::runtime_error("no output name");
  struct stat st;
  if (BaseOf(config_.output).empty() || (stat(config_.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    throw std::runtime_error("output " + config_.output + " is a folder");
  try {
    OpenVolume();
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    for (const auto& t : temps_) {
      unlink(t.c_str());
      Untrack(t);
    }
    throw;
  }
}

VolumeWriter::~VolumeWriter() {
  if (fd_ >= 0) close(fd_);
  for (const auto& t : temps_) {
    if (!finished_) unlink(t.c_str());
    Untrack(t);
  }
}

// The file being written, as the user knows it: its final names are fixed
// only when the set is complete, so a volume goes by its number.
std::string VolumeWriter::Being() const {
  if (config_.volumeSize == 0) return config_.output;
  return "volume " + std::to_string(temps_.size()) + " of " + config_.output;
}

size_t VolumeWriter::SealedSize(size_t plainSize) const {
  if (!config_.sealHeader) return plainSize;
  return 8 + (plainSize + 15) / 16 * 16;
}

Bytes VolumeWriter::Seal(const Bytes& plain) const {
  if (!config_.sealHeader) return plain;
  Bytes sealed = config_.sealHeader(plain);
  if (sealed.size() != SealedSize(plain.size())) throw std::logic_error("sealed header size");
  return sealed;
}

void VolumeWriter::Write(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (count > 0) {
    ssize_t n = write(fd_, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write " + Being() + ": " + Errno());
    }
    p += n;
    count -= static_cast<size_t>(n);
    used_ += static_cast<uint64_t>(n);
  }
}

void VolumeWriter::OpenVolume() {
  std::string temp = DirectoryOf(config_.output) + "/." + BaseOf(config_.output) + ".kavpack-" +
                     std::to_string(getpid()) + "-" + std::to_string(temps_.size()) + ".tmp";
  fd_ = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot create " + config_.output + ": " + Errno());
  temps_.push_back(temp);
  Track(temp);
  used_ = 0;
  volumeHasBlocks_ = false;

  bool first = temps_.size() == 1;
  uint16_t flags = config_.mainFlags;
  if (config_.volumeSize != 0) {
    flags |= kMainVolume;
    if (!config_.olderNaming) flags |= kMainNewNumbering;
    if (first) flags |= kMainFirstVolume;
  }
  if (first && !config_.sfxModule.empty()) Write(config_.sfxModule.data(), config_.sfxModule.size());
  Write(kMarker.data(), kMarker.size());
  Bytes main = BuildMainHeader(flags, config_.cipherVersion);
  Write(main.data(), main.size());
  if (config_.volumeSize != 0 && used_ + SealedSize(7) >= config_.volumeSize)
    throw std::runtime_error("volume size " + std::to_string(config_.volumeSize) +
                             " is too small for the archive headers");
}

void VolumeWriter::CloseVolume(bool anotherFollows) {
  Bytes end = Seal(BuildEndHeader(anotherFollows ? kEndNextVolume : 0));
  Write(end.data(), end.size());
  // On the disk before it is renamed: a crash after the rename must not
  // leave an empty or partial file where the archive (or the one it
  // replaced) was. It also hears of a write the file system refused late.
  int error = fsync(fd_) == 0 ? 0 : errno;
  if (close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) throw std::runtime_error("cannot write " + Being() + ": " + std::strerror(error));
}

uint64_t VolumeWriter::Room() const {
  if (config_.volumeSize == 0) return UINT64_MAX;
  uint64_t reserved = used_ + SealedSize(7);
  return reserved >= config_.volumeSize ? 0 : config_.volumeSize - reserved;
}

void VolumeWriter::AddBlock(const Bytes& plainHeader, const Bytes& data) {
  Bytes header = Seal(plainHeader);
  uint64_t need = header.size() + data.size();
  if (need > Room()) {
    if (!volumeHasBlocks_)
      throw std::runtime_error("volume size " + std::to_string(config_.volumeSize) +
                               " is too small for the comment");
    CloseVolume(true);
    OpenVolume();
    if (need > Room())
      throw std::runtime_error("volume size " + std::to_string(config_.volumeSize) + " is too small");
  }
  Write(header.data(), header.size());
  Write(data.data(), data.size());
  volumeHasBlocks_ = true;
}

void VolumeWriter::AddEntry(const PartHeaderMaker& makeHeader, const PackedData& data, uint32_t fileCrc) {
  size_t headerSize = SealedSize(makeHeader(0, data.Size(), fileCrc).size());
  auto writeData = [&](uint64_t from, uint64_t count) {
    data.Visit(from, count, [this](const uint8_t* p, size_t n) { Write(p, n); });
  };
  uint64_t offset = 0;
  uint16_t fromPrevious = 0;
  for (;;) {
    uint64_t left = data.Size() - offset;
    uint64_t room = Room();
    uint64_t dataRoom = room > headerSize ? room - headerSize : 0;
    bool fitsHeader = room >= headerSize;
    if (fitsHeader && left <= dataRoom) {
      Bytes header = Seal(makeHeader(fromPrevious, left, fileCrc));
      Write(header.data(), header.size());
      writeData(offset, left);
      volumeHasBlocks_ = true;
      return;
    }
    if (fitsHeader && dataRoom > 0) {
      uint32_t partCrc = 0xFFFFFFFF;
      data.Visit(offset, dataRoom, [&](const uint8_t* p, size_t n) { partCrc = kav::Crc32Update(partCrc, p, n); });
      Bytes header = Seal(makeHeader(fromPrevious | kEntrySplitAfter, dataRoom, ~partCrc));
      Write(header.data(), header.size());
      writeData(offset, dataRoom);
      offset += dataRoom;
      fromPrevious = kEntrySplitBefore;
    } else if (!volumeHasBlocks_) {
      throw std::runtime_error("volume size " + std::to_string(config_.volumeSize) +
                               " is too small for an entry header");
    }
    CloseVolume(true);
    OpenVolume();
  }
}

std::vector<std::string> VolumeWriter::Finish() {
  CloseVolume(false);
  std::vector<std::string> names;
  if (config_.volumeSize == 0)
    names.push_back(config_.output);
  else
    names = VolumeNames(config_.output, temps_.size(), config_.olderNaming, !config_.sfxModule.empty());
  if (!config_.sfxModule.empty()) {
    mode_t mask = umask(0);
    umask(mask);
    if (chmod(temps_[0].c_str(), 0777 & ~mask) != 0)
      throw std::runtime_error("cannot make " + names[0] + " executable: " + Errno());
  }
  for (size_t i = 0; i < names.size(); i++) {
    struct stat st;
    if (stat(names[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw std::runtime_error("cannot write " + names[i] + ": it is a folder");
  }
  // An interrupt in the middle of the renames would leave part of a set
  // under its final names; it waits until the set is whole. (The signal may
  // come to any of the run's threads, so the handler itself holds it back.)
  g_renaming = 1;
  for (size_t i = 0; i < names.size(); i++) {
    if (rename(temps_[i].c_str(), names[i].c_str()) != 0) {
      std::string why = Errno();
      // Take back the volumes already in place: a set with holes is worse than none.
      for (size_t k = 0; k < i; k++) unlink(names[k].c_str());
      EndRenaming();
      throw std::runtime_error("cannot write " + names[i] + ": " + why);
    }
  }
  finished_ = true;
  // Nothing is left to remove: the temporary names may be someone else's by now.
  for (const auto& t : temps_) Untrack(t);
  EndRenaming();
  return names;
}

}  // namespace kavpack
