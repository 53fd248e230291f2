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
  // Inserts from..to-1, each table line requested a few positions early.
  void InsertRange(size_t from, size_t to);
  // Requests the table line that Insert and Longest will need at pos. The
  // table is far larger than the caches: a caller that goes through the
  // text requests each line this many positions early, so the misses
  // overlap instead of stalling each step.
  static constexpr size_t kAhead = 8;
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
  // As many entries as positions up to 2M (16 MB of table), fewer for less
  // text, as every block clears what it uses. The size trades cache misses
  // against reach: on 8 MB of a tar of headers, twice the table packs 0.06%
  // smaller but encodes 10% slower, half of it packs 0.2% larger and
  // encodes 15% faster.
  static constexpr int kMaxBucketBits = 18;

  uint64_t Key(size_t pos) const;
  Bucket& BucketOf(uint64_t key) const { return table_[key >> (64 - bucketBits_)]; }

  std::unique_ptr<Bucket[]> table_;
  int tableBits_ = 0, bucketBits_ = 0;
  const uint8_t* text_ = nullptr;
  size_t size_ = 0, minLength_ = 0, keyWords_ = 0;
};

}  // namespace kavpack
