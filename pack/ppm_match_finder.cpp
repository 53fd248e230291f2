#include "ppm_match_finder.h"

#include <algorithm>
#include <cstring>

namespace kavpack {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Bytes that a and b have in common from the start, up to limit.
size_t CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + (static_cast<size_t>(__builtin_ctzll(x ^ y)) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

void PpmMatchFinder::Reset(const uint8_t* text, size_t size, size_t minLength) {
  bucketBits_ = 8;
  while (bucketBits_ < kMaxBucketBits && (size_t{8} << bucketBits_) < size) ++bucketBits_;
  const size_t buckets = size_t{1} << bucketBits_;
  if (tableBits_ < bucketBits_) {
    table_ = std::make_unique<Bucket[]>(buckets);
    tableBits_ = bucketBits_;
  }
  Bucket empty;
  std::fill_n(empty.entries, kWays, Entry{kNone, 0});
  std::fill_n(table_.get(), buckets, empty);
  text_ = text;
  size_ = size;
  minLength_ = std::max<size_t>(minLength, 8);
  keyWords_ = minLength_ / 8;
}

uint64_t PpmMatchFinder::Key(size_t pos) const {
  // Each word by its own odd multiplier, summed: the products do not wait
  // for each other, as they would in a chain.
  uint64_t h = 0, mult = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < keyWords_; ++i) {
    uint64_t w;
    std::memcpy(&w, text_ + pos + 8 * i, 8);
    h += w * mult;
    mult += 0xD6E8FEB86659FD92ull;  // even step: every multiplier stays odd
  }
  return h ^ (h >> 29);
}

void PpmMatchFinder::Prefetch(size_t pos) const {
  if (pos + 8 * keyWords_ <= size_) __builtin_prefetch(&BucketOf(Key(pos)));
}

void PpmMatchFinder::Insert(size_t pos) {
  if (pos + 8 * keyWords_ > size_) return;
  uint64_t key = Key(pos);
  Entry* e = BucketOf(key).entries;
  Entry older[kWays - 1];
  std::memcpy(older, e, sizeof older);
  std::memcpy(e + 1, older, sizeof older);
  e[0] = {static_cast<uint32_t>(pos), static_cast<uint32_t>(key)};
}

void PpmMatchFinder::InsertRange(size_t from, size_t to) {
  for (size_t pos = from; pos < to; ++pos) {
    Prefetch(pos + kAhead);
    Insert(pos);
  }
}

size_t PpmMatchFinder::Longest(size_t pos, size_t limit, size_t* distance) const {
  size_t best = 0;
  if (limit < minLength_ || pos + 8 * keyWords_ > size_) return 0;
  uint64_t key = Key(pos);
  const uint32_t tag = static_cast<uint32_t>(key);
  // A candidate must at least reach the shortest repeat worth sending, and
  // then be longer than the best so far: the byte there decides quickly.
  size_t probe = minLength_ - 1;
  for (const Entry& e : BucketOf(key).entries) {
    if (e.pos == kNone) break;
    // Positions are kept modulo 2^32; every candidate is checked against the
    // text, so one from further back than that is merely not found.
    size_t d = static_cast<uint32_t>(static_cast<uint32_t>(pos) - e.pos);
    if (d > kMaxDistance || d > pos) break;  // the rest are older still
    const uint8_t* cand = text_ + pos - d;
    if (e.tag != tag || d < kMinDistance || cand[probe] != text_[pos + probe]) continue;
    size_t len = CommonLength(cand, text_ + pos, limit);
    if (len > best) {
      best = len;
      *distance = d;
      if (len == limit) break;
      probe = len;
    }
  }
  return best >= minLength_ ? best : 0;
}

}  // namespace kavpack
