// Creates an archive (or a volume set, or a self-extractor) from files and
// folders: the whole job of `kavpack create` once the options are parsed.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "codec.h"
#include "progress.h"

namespace kavpack {

struct CreateOptions {
  std::string output;
  std::vector<std::string> inputs;
  std::string baseDir;  // -C

  int level = 3;  // 0 store, 1..5 compress
  unsigned threads = 1;  // -j: files of a non-solid archive packed at once
  EncoderOptions encoder;

  std::string sfxModule;    // path of the module, empty: plain archive
  std::string commentFile;  // empty: no comment
  // Their bytes once LoadNamedFiles has read them (each file is read once:
  // it may be a pipe); read from the paths when not loaded.
  std::optional<Bytes> sfxModuleData, commentData;

  std::optional<std::u16string> password;
  int cryptVersion = 36;
  bool encryptHeaders = false;

  uint64_t volumeSize = 0;
  bool olderNaming = false;

  bool extendedTimes = false;
  bool packedNames = false;  // non-ASCII names in the packed Unicode form
  bool reproducible = false;
  std::optional<int64_t> sourceDateEpoch;  // times later than this are clamped to it

  // Packed bytes of an entry held in memory until it is written; beyond this
  // they wait in a temporary file beside the output.
  size_t packedInMemory = size_t{4} << 20;

  bool verbose = false;
  ProgressSink* progress = nullptr;  // told of each file and its bytes; may be null
};

struct CreateResult {
  std::vector<std::string> files;  // the archive or its volumes, in order
  size_t entries = 0;
  bool storedForLackOfEncoder = false;
};

// Throws std::runtime_error with a one-line message on failure; nothing is
// left at the output names then. note() receives progress and warning lines.
CreateResult CreateArchive(const CreateOptions& options,
                           const std::function<void(const std::string&)>& note);

// A module must leave room for the marker within the part of the file the
// module searches, and must not contain the marker itself (the first marker
// found is taken as the archive's start). Throws when the module is unusable.
inline constexpr uint64_t kMaxSfxModuleSize = 524272;
void CheckSfxModule(const std::vector<uint8_t>& module, const std::string& path);

// Reads the module and the comment file named by the options into them.
// Throws std::runtime_error when one cannot be read or used: a mistake of the
// command line, told before any work.
void LoadNamedFiles(CreateOptions& options);

}  // namespace kavpack
