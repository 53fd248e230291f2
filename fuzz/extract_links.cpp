// Fuzz target: whole extractions into a destination that already holds
// links, FIFOs, hard links, read-only files and folders, laid out as the
// input says. Nothing outside the destination may change (the rest of the
// private folder is compared before and after every run), no temporary file
// may stay behind, and a FIFO must never block the run.
//
// Input: one byte (low 3 bits: how many things to plant, next 2 bits: the
// replace policy: always, never, ask), then per thing a kind byte, a length
// byte and that many name bytes, then the archive.
//
// The private folder holds outside/ (a file, a read-only file, a folder) and
// dest/, the current folder of the extraction. Links point only into the
// private folder, so even a broken build cannot touch anything else. Fatal
// stops return to the target (see extraction_run.h).
#include <fcntl.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "extract/extract_session.h"
#include "extraction_run.h"
#include "fixed_password_ui.h"
#include "platform/disk_file.h"
#include "platform/error_sink.h"
#include "platform/name_capacity.h"
#include "platform/run_services.h"
#include "platform/run_status.h"
#include "platform/ui_ops.h"
#include "unpack/ppm_model.h"

namespace {

std::string g_root;  // removed when the process ends

int RemoveOne(const char* path, const struct stat*, int, struct FTW* where) {
  if (where->level > 0) {
    chmod(path, 0700);  // a read-only folder would keep its contents
    remove(path);
  }
  return 0;
}

void Empty(const std::string& folder) {
  // Folders first get write access back (depth-first removal visits them
  // after their contents, too late for that).
  nftw(
      folder.c_str(),
      [](const char* path, const struct stat* st, int, struct FTW*) {
        if (S_ISDIR(st->st_mode)) chmod(path, 0700);
        return 0;
      },
      16, FTW_PHYS);
  nftw(folder.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Everything under the private folder except dest/: kind, mode, size,
// modification time, link target and content.
std::string g_snapshot;
std::string g_dest;
int Record(const char* path, const struct stat* st, int, struct FTW*) {
  if (strncmp(path, g_dest.c_str(), g_dest.size()) == 0 &&
      (path[g_dest.size()] == '/' || path[g_dest.size()] == 0))
    return 0;
  char line[512];
  snprintf(line, sizeof line, "%s %o %lld %lld.%ld ", path, st->st_mode,
           static_cast<long long>(st->st_size), static_cast<long long>(st->st_mtim.tv_sec),
           st->st_mtim.tv_nsec);
  g_snapshot += line;
  if (S_ISLNK(st->st_mode)) {
    char target[256];
    ssize_t n = readlink(path, target, sizeof target);
    if (n > 0) g_snapshot.append(target, static_cast<size_t>(n));
  } else if (S_ISREG(st->st_mode)) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    char buffer[256];
    ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
    if (n > 0) g_snapshot.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  }
  g_snapshot += '\n';
  return 0;
}

std::string Snapshot() {
  g_snapshot.clear();
  nftw(g_root.c_str(), Record, 16, FTW_PHYS);
  return g_snapshot;
}

bool g_strayFound = false;
int FindStray(const char* path, const struct stat*, int, struct FTW* where) {
  const char* leaf = path + where->base;
  if (strncmp(leaf, ".kav", 4) == 0) g_strayFound = true;
  return 0;
}

struct Sandbox {
  int fd = -1;
  int home = -1;
  char archive[64] = {};
  FixedPasswordUi ui;
  kav::RunRecord<kav::RunServices> services{kav::RunServices{.ui = &ui, .exitProcess = fuzz_run::JumpBack}};

  Sandbox() {
    char folder[] = "/tmp/kav_fuzz_links.XXXXXX";
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || !mkdtemp(folder)) std::abort();
    g_root = folder;
    g_dest = g_root + "/dest";
    fd = memfd_create("kav_extract_links", 0);
    if (fd < 0) std::abort();
    snprintf(archive, sizeof archive, "/proc/self/fd/%d", fd);
    std::atexit([] {
      Empty(g_root);
      rmdir(g_root.c_str());
    });
  }

  void Lay() {
    Empty(g_root);
    std::string outside = g_root + "/outside";
    mkdir(outside.c_str(), 0755);
    mkdir((outside + "/dir").c_str(), 0755);
    WriteSmall(outside + "/file", "outside file");
    WriteSmall(outside + "/ro", "outside read-only");
    chmod((outside + "/ro").c_str(), 0444);
    mkdir(g_dest.c_str(), 0755);
  }

  static void WriteSmall(const std::string& path, const char* text) {
    // Only ever a new file: a FIFO planted at the name before would block.
    int f = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (f < 0) return;
    ssize_t ignored = write(f, text, strlen(text));
    (void)ignored;
    close(f);
  }

  // Plants one thing at dest/name (folders on the way are made as plain
  // folders; a planted link on the way is followed here, which stays inside
  // the private folder and happens before the snapshot).
  static void Plant(int kind, const std::string& name) {
    std::string path = g_dest + "/" + name;
    for (size_t at = g_dest.size() + 1; (at = path.find('/', at)) != std::string::npos; ++at)
      mkdir(path.substr(0, at).c_str(), 0755);
    std::string outside = g_root + "/outside";
    switch (kind) {
      case 0: symlink((outside + "/file").c_str(), path.c_str()); break;
      case 1: symlink((outside + "/dir").c_str(), path.c_str()); break;
      case 2: symlink((outside + "/missing").c_str(), path.c_str()); break;
      case 3: mkfifo(path.c_str(), 0644); break;
      case 4: link((outside + "/file").c_str(), path.c_str()); break;
      case 5:
        WriteSmall(path, "read-only");
        chmod(path.c_str(), 0444);
        break;
      case 6: symlink(name.find('/') == std::string::npos ? ".." : "/nonexistent-kav", path.c_str()); break;
      default: symlink((outside + "/ro").c_str(), path.c_str()); break;
    }
  }
};

// Name bytes become letters and slashes only: no dots, so no way up.
std::string PlantName(const uint8_t* p, size_t n) {
  std::string name;
  for (size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == '/' || c == '\\') {
      if (!name.empty() && name.back() != '/') name += '/';
    } else {
      name += c >= 'a' && c <= 'z' ? c : static_cast<char>('a' + p[i] % 8);
    }
  }
  while (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

void Extract(const char* path, int policy) {
  kav::RunRecord<kav::RunStatus> status;
  kav::RunRecord<kav::PasswordHolder> password;
  status->replace = policy == 0 ? kav::ReplacePolicy::Always
                    : policy == 1 ? kav::ReplacePolicy::Never
                                  : kav::ReplacePolicy::Ask;
  fuzz_run::ExtractOnce(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kav::PpmModel::memoryCapMegabytes = 4;  // keeps each input fast
  static Sandbox* sandbox = new Sandbox;
  if (size < 1) return 0;
  int count = data[0] & 7;
  int policy = (data[0] >> 3) & 3;
  size_t at = 1;
  sandbox->Lay();
  for (int i = 0; i < count && at + 2 <= size; ++i) {
    int kind = data[at] & 7;
    size_t n = data[at + 1] % 24;
    at += 2;
    if (n > size - at) n = size - at;
    std::string name = PlantName(data + at, n);
    at += n;
    if (!name.empty()) Sandbox::Plant(kind, name);
  }
  const uint8_t* archive = data + at;
  size_t archiveSize = size - at;
  if (ftruncate(sandbox->fd, 0) != 0) return 0;
  if (archiveSize > 0 &&
      pwrite(sandbox->fd, archive, archiveSize, 0) != static_cast<ssize_t>(archiveSize))
    return 0;

  std::string before = Snapshot();
  if (chdir(g_dest.c_str()) != 0) std::abort();
  Extract(sandbox->archive, policy);
  if (fchdir(sandbox->home) != 0) std::abort();
  std::string after = Snapshot();
  if (after != before) {
    fprintf(stderr, "outside the destination changed:\n--- before\n%s--- after\n%s", before.c_str(),
            after.c_str());
    std::abort();
  }
  g_strayFound = false;
  nftw(g_dest.c_str(), FindStray, 16, FTW_PHYS);
  if (g_strayFound) {
    fprintf(stderr, "a temporary file was left in the destination\n");
    std::abort();
  }
  return 0;
}
