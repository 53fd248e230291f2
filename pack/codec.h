// The interface between the archive writer and the compressors. One encoder
// object lives for a whole archive; in solid mode it keeps its state (window,
// tables, models) from one entry to the next, exactly as the decoder will.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavpack {

class ParsePool;

struct EncoderOptions {
  int level = 3;            // 1 fast .. 5 best (0 = store, never reaches an encoder)
  bool solid = false;       // entries continue one stream
  int ppmdOrder = 0;        // 0: no PPMd; otherwise the model order (2..64)
  int ppmdMemoryMb = 0;     // PPMd model size in MB
  bool ppmdAuto = false;    // pick PPMd for text-like data where it pays (-m5)
  // Filters: requested by name ("x86", "delta:N", "rgb:W", "audio:N") or
  // empty for detection by content.
  std::vector<std::string> filters;
  // A file larger than twice this is read and packed in pieces of this size
  // (see EntryEncoder::Feed), so that memory stays bounded.
  uint64_t pieceBytes = uint64_t{16} << 20;
  // Large data is searched for matches in segments of this size (the
  // default, kSearchSegmentBytes, outside tests); the bytes depend on it.
  size_t segmentBytes = size_t{8} << 20;
  // Threads that search large data for matches (shared by the encoders of a
  // run); null: the encoder's own thread searches.
  ParsePool* pool = nullptr;
};

class EntryEncoder {
 public:
  virtual ~EntryEncoder() = default;
  // Compresses one entry. continueSolid: this entry continues the stream of
  // the previous one (flag 0x10 in its header). Returns the packed bytes.
  virtual std::vector<uint8_t> Encode(const uint8_t* data, size_t size, bool continueSolid,
                                      const char* nameHint) = 0;
  // A large entry is fed in pieces instead, so that neither it nor its
  // packed form lies whole in memory: Begin, Feed for each piece in order,
  // End. Take hands over the packed bytes made so far (End returns the
  // rest). `history` bytes before each piece are the end of the previous
  // one and stay readable during the call: matches may reach into them.
  // Filters are planned for whole entries only; pieces go without them.
  virtual void Begin(bool continueSolid) = 0;
  virtual void Feed(const uint8_t* data, size_t size, size_t history) = 0;
  virtual std::vector<uint8_t> Take() = 0;
  virtual std::vector<uint8_t> End() = 0;
  // Told of the bytes coded as they go, a few MB at a time, on the thread
  // that calls Encode: a single large file moves the progress line.
  virtual void SetProgress(std::function<void(uint64_t)> hook) = 0;
  // Compression version written in the entry header (29 or 36).
  virtual int Version() const { return 29; }
};

// True when no stretch of the data looks compressible (packed, encrypted or
// random data): an entry that needs no encoder state is then stored at once.
bool NotWorthCompressing(const uint8_t* data, size_t size);

// Made by the compressors' side (pack/codec.cpp). Returns null when no
// compressor is available yet; the writer then stores the data.
std::unique_ptr<EntryEncoder> MakeEncoder(const EncoderOptions& options);

}  // namespace kavpack
