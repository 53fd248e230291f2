// Finds long repeats of earlier text for the text-block writer, which sends
// them as match codes (32..287 bytes) that the reader copies without model
// work. Only long repeats pay there, so candidates are keyed by as many bytes
// as the shortest repeat worth sending: a lookup then turns up only real
// repeats (barring hash collisions, which the key's tag mostly rejects), and
// costs one cache line where there is none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kavpack {

class PpmMatchFinder {
 public:
  // Repeats are found up to this far back (inside the reader's window).
  static constexpr size_t kMaxDistance = 0x400000 - 0x1000;
  static constexpr size_t kMinDistance = 2;

  // Starts over on text[0..size); repeats shorter than minLength (at least
  // 8) are not reported.
  void Reset(const uint8_t* text, size_t size, size_t minLength);
  // Makes pos a candidate for later positions.
  void Insert(size_t pos);
  // Requests the table line that Insert and Longest will need at pos.
  void Prefetch(size_t pos) const;
  // The longest repeat (up to limit bytes) of the text at pos among the most
  // recent candidates with its key: its length and distance, or 0 when none
  // reaches minLength. pos itself must not be inserted yet.
  size_t Longest(size_t pos, size_t limit, size_t* distance) const;

 private:
  struct Entry {
    uint32_t pos, tag;
  };
  // One cache line of the most recent entries whose keys share a bucket,
  // newest first.
  static constexpr int kWays = 8;
  struct alignas(64) Bucket {
    Entry entries[kWays];
  };
  // As many entries as positions up to this (32 MB of table); fewer for
  // less text, as every block clears what it uses.
  static constexpr int kMaxBucketBits = 19;

  uint64_t Key(size_t pos) const;
  Bucket& BucketOf(uint64_t key) const { return table_[key >> (64 - bucketBits_)]; }

  std::unique_ptr<Bucket[]> table_;
  int tableBits_ = 0, bucketBits_ = 0;
  const uint8_t* text_ = nullptr;
  size_t size_ = 0, minLength_ = 0, keyWords_ = 0;
};

}  // namespace kavpack
