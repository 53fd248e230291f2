// LZ encoder of the creator: produces the bit stream that the module's
// LzDecoder reads (compression versions 29/36), one entry at a time, with the
// decoder's state mirrored exactly so that solid entries continue it.
//
// Stream model. An entry is a sequence of blocks; an LZ block starts with a
// table set (four canonical Huffman codes, delta-coded against the previous
// set) and ends with main symbol 256 followed either by "1" (new table set or
// a PPMd block follows, byte-aligned) or by "00" (end of entry; the tables
// stay valid so the next solid entry may go on with them).
//
// Use: BeginEntry, then any mix of CompressLz (with optional filter records)
// and PPMd blocks, then EndEntry, which returns the entry's packed bytes.
// Encode() does the common case in one call.
//
// Filter records: a FilterRecord placed at `position` (offset into the data
// of the CompressLz call) is written as main symbol 257 followed by the
// record, after all bytes before `position` and before any byte from it on
// (no match straddles it). `flags` carries the record's bits 7..3 (0x80
// number, 0x40 +258, 0x20 length, 0x10 registers, 0x08 global data); the
// encoder sets the low three bits from body.size() (1..65535 bytes).
//
// PPMd blocks: BeginPpmBlock ends the current LZ block (256, "1", zero bits
// to the byte boundary) so that the decoder's next table read sees the PPMd
// header; the caller then appends its bytes with AppendPpmBytes (header byte
// with bit 7 set first). The bytes the PPMd block decodes to must be passed
// to AddHistory, since later LZ matches may refer to them. To go back to LZ
// in the same entry, the caller codes escape + 0 in its PPMd stream and calls
// EndPpmBlock; the next CompressLz starts with a table set at the byte where
// the caller's bytes ended. To end the entry inside the PPMd block, the caller
// codes escape + 2 and calls EndEntry (no LZ end code is written then).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kavpack {

struct FilterRecord {
  size_t position = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> body;
};

// A record as it stands in the stream, LZ or PPMd alike: the first byte
// (flags and a length form), the length bytes, then the body (at most 65535).
std::vector<uint8_t> FrameFilterRecord(const FilterRecord& record);

// Data that does not compress (packed already, encrypted, random) would
// cost the full search at every position for nothing: the encoder sends a
// stretch of kProbeBytes whose bytes are evenly spread and show no repeat as
// literals with tables of their own, without a search (about 8 bits a byte,
// near copy speed). LooksIncompressible judges whole data the same way.
inline constexpr size_t kProbeBytes = 65536;
bool LooksIncompressible(const uint8_t* data, size_t size);

// Threads that find the matches of large data for every encoder of a run:
// data is searched in fixed segments, each from the window before it, so the
// packed bytes are the same whether one thread or many did the search. With
// fewer than two threads the encoders search on the calling thread.
class ParsePool {
 public:
  explicit ParsePool(unsigned threads);
  ~ParsePool();
  ParsePool(const ParsePool&) = delete;
  ParsePool& operator=(const ParsePool&) = delete;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Large data is searched in segments of this size, each by a finder that
// first loads the window (4 MB) before it: work one thread going straight
// through would not do. At twice the window that extra is a fifth of a 16 MB
// file's insertions instead of three sevenths at the window's size, and the
// file still splits in two for two cores. Output depends on it, never on
// the thread count.
inline constexpr size_t kSearchSegmentBytes = size_t{8} << 20;

class LzEncoder {
 public:
  // pool: shared search threads, or null to search on the calling thread.
  // segmentBytes: see kSearchSegmentBytes (tests use smaller ones).
  explicit LzEncoder(int level, ParsePool* pool = nullptr, size_t segmentBytes = kSearchSegmentBytes);
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  std::vector<uint8_t> Encode(const uint8_t* data, size_t size, bool continueSolid);

  void BeginEntry(bool continueSolid);
  void CompressLz(const uint8_t* data, size_t size,
                  const std::vector<FilterRecord>& records = {});
  void BeginPpmBlock();
  void AppendPpmBytes(const uint8_t* data, size_t size);
  void AddHistory(const uint8_t* data, size_t size);
  void EndPpmBlock();
  std::vector<uint8_t> EndEntry();
  // The whole bytes of the entry coded so far; the entry goes on after them.
  std::vector<uint8_t> TakeBytes();
  // Told of the bytes coded as they go (a few MB at a time), on the thread
  // that calls CompressLz.
  void SetProgress(std::function<void(uint64_t)> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavpack
