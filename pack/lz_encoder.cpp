#include "lz_encoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "lz_bit_writer.h"
#include "lz_huffman.h"
#include "unpack/lz_tables.h"

namespace kavpack {

std::vector<uint8_t> FrameFilterRecord(const FilterRecord& record) {
  std::vector<uint8_t> coded;
  size_t n = std::min<size_t>(record.body.size(), 0xFFFF);
  uint8_t first = record.flags & 0xF8;
  if (n >= 1 && n <= 6) {
    coded.push_back(static_cast<uint8_t>(first | (n - 1)));
  } else if (n >= 7 && n <= 262) {
    coded.push_back(static_cast<uint8_t>(first | 6));
    coded.push_back(static_cast<uint8_t>(n - 7));
  } else {
    coded.push_back(static_cast<uint8_t>(first | 7));
    coded.push_back(static_cast<uint8_t>(n >> 8));
    coded.push_back(static_cast<uint8_t>(n));
  }
  coded.insert(coded.end(), record.body.begin(), record.body.begin() + static_cast<ptrdiff_t>(n));
  return coded;
}

// Bytes nearly evenly spread: no order-0 gain to be had.
bool FlatHistogram(const uint8_t* data, size_t size) {
  if (size < 4096) return false;
  uint32_t count[256] = {};
  for (size_t i = 0; i < size; i++) count[data[i]]++;
  double bits = 0;
  for (uint32_t c : count) {
    if (c != 0) bits -= c * std::log2(static_cast<double>(c) / static_cast<double>(size));
  }
  // 7.9 bits a byte: even the densest text and code stay well below.
  return bits >= 7.9 * static_cast<double>(size);
}

// Positions whose 4-byte hash has its low four bits clear: chosen by the
// content, so a repeat holds the same anchors as its original whatever its
// distance, about one in 16 bytes.
inline uint32_t AnchorHash(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v * 0x9E3779B1u;
}
inline bool IsAnchor(uint32_t h) { return (h & (15u << 8)) == 0; }

bool Same8(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 8) == 0; }

bool LooksIncompressible(const uint8_t* data, size_t size) {
  for (size_t at = 0; at < size; at += kProbeBytes) {
    size_t n = std::min(kProbeBytes, size - at);
    // A short tail judged alone says little; it goes with the stretch before.
    if (n < kProbeBytes / 2 && at > 0) break;
    if (!FlatHistogram(data + at, n)) return false;
  }
  // Flat bytes may still repeat (the same packed file twice): any 8 bytes
  // at an anchor seen before make it worth a try.
  std::vector<uint32_t> seen(size_t{1} << 16, UINT32_MAX);
  for (size_t pos = 0; pos + 8 <= size && pos < UINT32_MAX; pos++) {
    uint32_t h = AnchorHash(data + pos);
    if (!IsAnchor(h)) continue;
    uint32_t& slot = seen[h >> 16];
    if (slot != UINT32_MAX && Same8(data + slot, data + pos)) return false;
    slot = static_cast<uint32_t>(pos);
  }
  return true;
}

namespace {

namespace lz = kav::lz;

constexpr uint32_t kWindow = 0x400000;
constexpr uint32_t kWindowMask = kWindow - 1;
// Matches never reach further back than this; it keeps every distance inside
// the decoder's window whatever it has flushed.
constexpr uint32_t kMaxDistance = kWindow - 1;
// History kept beyond the window before it is dropped (see TrimHistory).
constexpr size_t kHistorySlack = size_t{16} << 20;
// Longest match the encoder emits: fits both the long-match coding (258 plus
// the distance adjustments) and the repeat-length coding (257).
constexpr uint32_t kMaxMatch = 257;
constexpr unsigned kMainSymbols = 299, kDistSymbols = 60, kLowSymbols = 17, kRepSymbols = 28;
constexpr unsigned kTableSetSize = kMainSymbols + kDistSymbols + kLowSymbols + kRepSymbols;
constexpr unsigned kDistOffset = kMainSymbols;
constexpr unsigned kLowOffset = kDistOffset + kDistSymbols;
constexpr unsigned kRepOffset = kLowOffset + kLowSymbols;
constexpr uint8_t kNoLow = 0xFF;

struct LevelParams {
  int chainDepth;       // candidates visited per position
  uint32_t niceLength;  // a match this long ends the search
  uint32_t goodLength;  // with a match this long, only a quarter of the chain is visited
  uint32_t lazyBelow;   // try the next position when the match is shorter (0: greedy)
  size_t chunkTokens;   // granularity of block splitting
  unsigned hashBits;    // size of the chains' head table
  unsigned keyBytes;    // bytes a chain's hash covers (4..8)
};

// Chains on text are long, and every candidate is a cache miss or two: the
// depth is what the time goes into. Beyond 64 candidates the best level
// gained 0.3% on libraries (and nothing on text, which goes to the text
// model there) for twice the time. A head table of 2^20 entries (4 MB)
// packs within 0.05% of one of 2^22 and misses the cache less.
//
// Chains keyed by 8 bytes instead of 4 hold only candidates that already
// match that far, so a few steps find what a 4-byte chain finds in many: on
// 16 MB of a tar of headers, 12 steps on 8-byte chains pack 1% smaller than
// 48 steps on 4-byte chains, in less than half the time. Matches of 4 to 7
// bytes then come from a table of the latest position of each 4-byte hash.
// Levels 1 to 3 keep their candidates in rows (see Finder): 12 of them fit
// a cache line, and a lookup there misses the cache once instead of once per
// step.
LevelParams ParamsFor(int level) {
  switch (level) {
    case 1: return {4, 32, 8, 0, 16384, 18, 6};
    case 2: return {12, 64, 16, 16, 16384, 20, 8};
    case 3: return {12, 128, 64, 64, 4096, 20, 8};
    case 4: return {48, 257, 64, 257, 8192, 20, 8};
    default: return {64, 257, 64, 257, 4096, 20, 8};
  }
}

constexpr unsigned kHash4Bits = 18;

constexpr unsigned kHash3Bits = 16;

// One coded item of an LZ block.
struct Token {
  uint16_t main;       // main symbol
  uint8_t slot;        // distance slot (271..298) or repeat-length slot (259..262)
  uint8_t low;         // low-distance symbol of slots above 9, else kNoLow
  uint32_t lenExtra;   // extra bits of the length (or of a short distance)
  uint32_t distExtra;  // direct distance bits (all of them up to slot 9, the high part above)
};

struct Freqs {
  uint32_t v[kTableSetSize];
  void Clear() { std::memset(v, 0, sizeof(v)); }
  void Add(const Token& t) {
    v[t.main]++;
    if (t.main >= 271) {
      v[kDistOffset + t.slot]++;
      if (t.low != kNoLow) v[kLowOffset + t.low]++;
    } else if (t.main >= 259 && t.main <= 262) {
      v[kRepOffset + t.slot]++;
    }
  }
  void Merge(const Freqs& o) {
    for (unsigned i = 0; i < kTableSetSize; i++) v[i] += o.v[i];
  }
};

struct Tables {
  uint8_t len[kTableSetSize];
  uint16_t code[kTableSetSize];
};

void BuildTables(const Freqs& f, Tables& t) {
  uint32_t main[kMainSymbols];
  std::memcpy(main, f.v, sizeof(main));
  main[256]++;  // every block ends with symbol 256
  BuildCodeLengths(main, kMainSymbols, 15, t.len);
  BuildCodeLengths(f.v + kDistOffset, kDistSymbols, 15, t.len + kDistOffset);
  BuildCodeLengths(f.v + kLowOffset, kLowSymbols, 15, t.len + kLowOffset);
  BuildCodeLengths(f.v + kRepOffset, kRepSymbols, 15, t.len + kRepOffset);
  BuildCanonicalCodes(t.len, kMainSymbols, t.code);
  BuildCanonicalCodes(t.len + kDistOffset, kDistSymbols, t.code + kDistOffset);
  BuildCanonicalCodes(t.len + kLowOffset, kLowSymbols, t.code + kLowOffset);
  BuildCanonicalCodes(t.len + kRepOffset, kRepSymbols, t.code + kRepOffset);
}

// Bits of the symbols (not the extra bits, which do not depend on the tables).
uint64_t SymbolBits(const Freqs& f, const uint8_t* len) {
  uint64_t bits = 0;
  for (unsigned i = 0; i < kTableSetSize; i++) bits += static_cast<uint64_t>(f.v[i]) * len[i];
  return bits;
}

// Writes (or, with w null, only measures) a table set: 2 header bits, the
// bit-length code, then the 404 lengths run-length and delta coded.
size_t TableSetBits(LzBitWriter* w, const uint8_t* len, const uint8_t* prev, bool keep) {
  static const uint8_t kZeros[kTableSetSize] = {};
  const uint8_t* base = keep ? prev : kZeros;
  struct Item {
    uint8_t sym;
    uint8_t extra;
  };
  Item items[kTableSetSize];
  size_t count = 0;
  for (unsigned i = 0; i < kTableSetSize;) {
    unsigned run = 1;
    if (len[i] == 0) {
      while (i + run < kTableSetSize && len[i + run] == 0 && run < 138) run++;
      if (run >= 3) {
        items[count++] = run <= 10 ? Item{18, static_cast<uint8_t>(run - 3)}
                                   : Item{19, static_cast<uint8_t>(run - 11)};
        i += run;
        continue;
      }
    } else if (i > 0 && len[i] == len[i - 1]) {
      run = 0;
      while (i + run < kTableSetSize && len[i + run] == len[i - 1] && run < 138) run++;
      if (run >= 3) {
        items[count++] = run <= 10 ? Item{16, static_cast<uint8_t>(run - 3)}
                                   : Item{17, static_cast<uint8_t>(run - 11)};
        i += run;
        continue;
      }
    }
    items[count++] = Item{static_cast<uint8_t>((len[i] - base[i]) & 15), 0};
    i++;
  }
  uint32_t freq[20] = {};
  for (size_t i = 0; i < count; i++) freq[items[i].sym]++;
  uint8_t bitLen[20];
  uint16_t bitCode[20];
  BuildCodeLengths(freq, 20, 15, bitLen);
  BuildCanonicalCodes(bitLen, 20, bitCode);

  size_t bits = 2;
  if (w) {
    w->Put(0, 1);
    w->Put(keep ? 1 : 0, 1);
  }
  for (unsigned i = 0; i < 20;) {
    if (bitLen[i] == 0) {
      unsigned run = 1;
      while (i + run < 20 && bitLen[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        if (w) {
          w->Put(15, 4);
          w->Put(run - 2, 4);
        }
        bits += 8;
        i += run;
        continue;
      }
    }
    if (w) {
      w->Put(bitLen[i], 4);
      if (bitLen[i] == 15) w->Put(0, 4);
    }
    bits += bitLen[i] == 15 ? 8 : 4;
    i++;
  }
  for (size_t i = 0; i < count; i++) {
    unsigned s = items[i].sym;
    unsigned extraBits = s < 16 ? 0 : (s == 16 || s == 18) ? 3 : 7;
    bits += bitLen[s] + extraBits;
    if (w) {
      w->Put(bitCode[s], bitLen[s]);
      w->Put(items[i].extra, extraBits);
    }
  }
  return bits;
}

struct SlotTables {
  uint8_t length[256];  // coded length value (0..255) -> length slot
  uint8_t shortDist[256];
  SlotTables() {
    for (unsigned v = 0; v < 256; v++) {
      unsigned k = 27;
      while (lz::kLengthBase[k] > v) k--;
      length[v] = static_cast<uint8_t>(k);
      unsigned s = 7;
      while (lz::kShortBase[s] > v) s--;
      shortDist[v] = static_cast<uint8_t>(s);
    }
  }
};
const SlotTables kSlots;

unsigned DistanceSlot(uint32_t dv) {
  const uint32_t* b = lz::kDistance.base;
  return static_cast<unsigned>(std::upper_bound(b, b + 60, dv) - b - 1);
}

uint32_t MinLengthFor(uint32_t distance) {
  return 3 + (distance >= 0x2000) + (distance >= 0x40000);
}

enum class DecoderState { kExpectTableSet, kInLzBlock, kPpm };

}  // namespace


namespace {

// Matches of a stream are found segment by segment, each segment by a finder
// that starts from nothing, loads the window before the segment and then
// searches from the segment's first byte. What it finds depends on the data
// alone, not on which thread ran it or what it ran before, so the segments
// can be searched at once and the stream is the same for every thread count.
// Stream bytes held at once beside the window, in segments: bounds the memory
// of a large entry, and the segments of one job are what the threads share out.
constexpr size_t kSegmentsPerJob = 4;

// One step of a segment's parse, replayed in order by the emitter.
struct Op {
  static constexpr uint32_t kLiterals = 0;              // b literals
  static constexpr uint32_t kLiteralBlock = 0xFFFFFFFF;  // b literals with tables of their own
  static constexpr uint32_t kRecord = 0xFFFFFFFE;        // filter record number b
  uint32_t a;  // kLiterals, kLiteralBlock, kRecord or a match length
  uint32_t b;  // count, record number or match distance
};

// What the finders of one job share: the stream bytes (read only while the
// job runs) and where the job's data and its filter records lie.
struct Job {
  const uint8_t* buf = nullptr;
  size_t bufSize = 0;
  size_t streamStart = 0;  // first buffer position a match may reach
  // Changes whenever the buffer's positions stop meaning the same bytes
  // (history dropped or cleared, or a caller's buffer searched in place).
  uint64_t generation = 0;
  size_t dataFrom = 0;     // buffer position of the job's first byte
  size_t callFrom = 0;     // the same byte's offset in the caller's data
  size_t callSize = 0;     // size of the caller's data
  const std::vector<const FilterRecord*>* records = nullptr;  // by position in the caller's data
  struct Segment {
    size_t from = 0, to = 0;  // offsets in the caller's data
    std::vector<Op> ops;
    bool done = false;
  };
  std::vector<Segment> segments;
  std::mutex mutex;
  std::condition_variable finished;
};

// The match finder of one thread, reset for every segment.
struct Finder {
  LevelParams p;
  const uint8_t* buf = nullptr;
  size_t bufSize = 0;
  size_t streamStart = 0;
  size_t inserted = 0;  // positions below are in the hash chains
  // Chains link positions with equal hashes of p.keyBytes bytes; head4,
  // head3 and head2 keep the latest position of each 4-byte and 3-byte hash
  // and 2-byte value for short matches.
  std::vector<int32_t> head, prev, head2, head3, head4;
  // Levels that visit a dozen candidates or fewer keep them in rows instead
  // of chains: the latest positions of a hash side by side in one cache
  // line, with a byte of the hash each that turns away most collisions
  // before the window is touched. A lookup costs one miss where a chain
  // costs one per step.
  static constexpr unsigned kRowWays = 12;
  static constexpr unsigned kRowBits = 18;  // 16 MB of rows
  struct alignas(64) Row {
    int32_t pos[kRowWays];  // a ring, the newest at `newest`
    uint8_t tag[kRowWays];
    uint8_t newest;
  };
  std::vector<Row> rows;
  bool useRows = false;
  static constexpr size_t kPrefetchAhead = 16;
  static constexpr unsigned kAnchorBits = 12;
  int32_t anchors[1 << kAnchorBits];  // anchors of the stretch being probed
  // Recent distances as this segment's own parse leaves them: they guide the
  // choice only; the emitter codes every match against the decoder's real
  // ones.
  uint32_t rep[4] = {};

  explicit Finder(const LevelParams& params) : p(params), useRows(params.chainDepth <= static_cast<int>(kRowWays)) {
    if (useRows) {
      rows.resize(size_t{1} << kRowBits);
    } else {
      head.assign(size_t{1} << p.hashBits, -1);
      prev.assign(kWindow, -1);
    }
    head2.assign(65536, -1);
    head3.assign(size_t{1} << kHash3Bits, -1);
    head4.assign(size_t{1} << kHash4Bits, -1);
  }

  // Where the last parse of this finder ended, and the end of the last
  // stretch it sent as literals (whose chains hold anchors only).
  size_t parsedTo = SIZE_MAX, literalEnd = 0;
  uint64_t generation = 0;

  // A fresh finder over the job's bytes, primed with the window before
  // `from`. Slots of prev are only read through positions inserted since, so
  // they need no clearing.
  //
  // A finder that has just parsed the segment before (follows: the caller
  // parses a job's segments in order on one thread) is already in that state
  // when no stretch of literals lies in the window: its chains hold every
  // position of the window, older ones lie beyond every search's reach. It
  // goes on without priming, a quarter of the search's work on large data.
  void Start(const Job& job, size_t from, bool follows) {
    const size_t lo = std::max(job.streamStart, from - std::min<size_t>(from, kMaxDistance));
    std::memset(rep, 0, sizeof(rep));
    // The positions not yet inserted were only the last few of the buffer
    // parsed before (too near its end for a full key): they go in now, with
    // the bytes after them known, as a primed finder would insert them. The
    // next entry of a solid stream goes on the same way.
    if (follows && generation == job.generation && streamStart == job.streamStart &&
        parsedTo == from && inserted <= from && from - inserted < 8 && literalEnd <= lo) {
      buf = job.buf;
      bufSize = job.bufSize;
      InsertUpTo(from);
      return;
    }
    literalEnd = 0;
    generation = job.generation;
    buf = job.buf;
    bufSize = job.bufSize;
    streamStart = job.streamStart;
    std::fill(head.begin(), head.end(), -1);
    Row empty;
    std::fill(std::begin(empty.pos), std::end(empty.pos), -1);
    std::fill(std::begin(empty.tag), std::end(empty.tag), uint8_t{0});
    empty.newest = 0;
    std::fill(rows.begin(), rows.end(), empty);
    std::fill(head2.begin(), head2.end(), -1);
    std::fill(head3.begin(), head3.end(), -1);
    std::fill(head4.begin(), head4.end(), -1);
    inserted = lo;
    InsertUpTo(from);
  }

  // The chains' hash. The last bytes of the buffer are keyed by 4 bytes: a
  // different key only costs a match there, as every candidate is compared.
  uint32_t ChainHash(size_t pos) const {
    if (p.keyBytes > 4 && pos + 8 <= bufSize) {
      uint64_t v;
      std::memcpy(&v, buf + pos, 8);
      v <<= 64 - 8 * p.keyBytes;
      return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - p.hashBits));
    }
    uint32_t v;
    std::memcpy(&v, buf + pos, 4);
    return (v * 0x9E3779B1u) >> (32 - p.hashBits);
  }
  // The rows' hash: the row from its top bits, the tag from the byte below.
  uint64_t RowHash(size_t pos) const {
    if (p.keyBytes > 4 && pos + 8 <= bufSize) {
      uint64_t v;
      std::memcpy(&v, buf + pos, 8);
      v <<= 64 - 8 * p.keyBytes;
      return v * 0x9E3779B97F4A7C15ull;
    }
    uint32_t v;
    std::memcpy(&v, buf + pos, 4);
    return v * 0x9E3779B97F4A7C15ull;
  }
  static uint8_t RowTag(uint64_t h) { return static_cast<uint8_t>(h >> (56 - kRowBits)); }
  Row& RowOf(uint64_t h) { return rows[h >> (64 - kRowBits)]; }

  // Candidates of a row whose tag matches, newest first, as bits.
  static unsigned RowMatches(const Row& r, uint8_t tag) {
    unsigned mask = 0;
    for (unsigned i = 0; i < kRowWays; i++) mask |= static_cast<unsigned>(r.tag[i] == tag) << i;
    return ((mask >> r.newest) | (mask << (kRowWays - r.newest))) & ((1u << kRowWays) - 1);
  }
  static int32_t RowEntry(const Row& r, unsigned k) {
    unsigned i = r.newest + k;
    return r.pos[i >= kRowWays ? i - kRowWays : i];
  }

  void InsertKey(size_t pos) {
    if (useRows) {
      uint64_t h = RowHash(pos);
      Row& r = RowOf(h);
      r.newest = static_cast<uint8_t>(r.newest == 0 ? kRowWays - 1 : r.newest - 1);
      r.pos[r.newest] = static_cast<int32_t>(pos);
      r.tag[r.newest] = RowTag(h);
    } else {
      uint32_t h = ChainHash(pos);
      prev[pos & kWindowMask] = head[h];
      head[h] = static_cast<int32_t>(pos);
    }
  }

  uint32_t Hash4(size_t pos) const {
    uint32_t v;
    std::memcpy(&v, buf + pos, 4);
    return (v * 0x9E3779B1u) >> (32 - kHash4Bits);
  }
  uint32_t Hash3(size_t pos) const {
    uint32_t v = (uint32_t{buf[pos]} << 16) | (uint32_t{buf[pos + 1]} << 8) | buf[pos + 2];
    return (v * 0x9E3779B1u) >> (32 - kHash3Bits);
  }

  void InsertUpTo(size_t end) {
    // Positions without 8 bytes after them wait: keyed short now, they would
    // differ from what a finder primed over the longer buffer of the next
    // segment or entry holds.
    size_t limit = bufSize >= 8 ? bufSize - 7 : 0;
    if (end > limit) end = limit;
    for (; inserted < end; inserted++) {
      size_t pos = inserted;
      // The row a few positions on is fetched now: by the time that
      // position is looked up or inserted, it is in the cache.
      if (useRows && pos + kPrefetchAhead + 8 <= bufSize)
      {
        __builtin_prefetch(&RowOf(RowHash(pos + kPrefetchAhead)));
        __builtin_prefetch(&head4[Hash4(pos + kPrefetchAhead)]);
      }
      InsertKey(pos);
      if (p.keyBytes > 4) head4[Hash4(pos)] = static_cast<int32_t>(pos);
      head3[Hash3(pos)] = static_cast<int32_t>(pos);
      head2[(buf[pos] << 8) | buf[pos + 1]] = static_cast<int32_t>(pos);
    }
  }

  // A repeat in [from, to) of something earlier in the window or in the
  // stretch itself, looked for at the anchors only.
  bool ShowsRepeats(size_t from, size_t to) {
    InsertUpTo(from);
    const int64_t lowest = static_cast<int64_t>(from - std::min<size_t>(from - streamStart, kMaxDistance));
    std::fill(std::begin(anchors), std::end(anchors), -1);
    for (size_t pos = from; pos + 8 <= to; pos++) {
      uint32_t h = AnchorHash(buf + pos);
      if (!IsAnchor(h)) continue;
      // A few candidates: the newest with this hash may be a collision.
      if (useRows) {
        uint64_t hr = RowHash(pos);
        const Row& r = RowOf(hr);
        for (unsigned m = RowMatches(r, RowTag(hr)); m != 0; m &= m - 1) {
          int64_t cand = RowEntry(r, static_cast<unsigned>(__builtin_ctz(m)));
          if (cand < lowest) break;
          if (Same8(buf + cand, buf + pos)) return true;
        }
      } else {
        int64_t cand = head[ChainHash(pos)];
        for (int k = 0; k < 8 && cand >= lowest; k++) {
          if (Same8(buf + cand, buf + pos)) return true;
          int64_t next = prev[static_cast<size_t>(cand) & kWindowMask];
          if (next >= cand) break;
          cand = next;
        }
      }
      int32_t& local = anchors[h >> (32 - kAnchorBits)];
      if (local >= 0 && Same8(buf + local, buf + pos)) return true;
      local = static_cast<int32_t>(pos);
    }
    return false;
  }

  // The chains of a stretch sent as literals hold its anchors only: a later
  // repeat of it is found (from an anchor on) at a sixteenth of the cost.
  void InsertAnchors(size_t from, size_t to) {
    size_t limit = bufSize >= 4 ? bufSize - 3 : 0;
    for (size_t pos = from; pos < to && pos < limit; pos++) {
      if (!IsAnchor(AnchorHash(buf + pos))) continue;
      InsertKey(pos);
    }
    inserted = std::max(inserted, to);
  }

  uint32_t MatchLength(size_t a, size_t b, uint32_t maxLen) const {
    const uint8_t* x = buf + a;
    const uint8_t* y = buf + b;
    uint32_t n = 0;
    while (n + 8 <= maxLen) {
      uint64_t u, v;
      std::memcpy(&u, x + n, 8);
      std::memcpy(&v, y + n, 8);
      if (u != v) return n + static_cast<uint32_t>(__builtin_ctzll(u ^ v) >> 3);
      n += 8;
    }
    while (n < maxLen && x[n] == y[n]) n++;
    return n;
  }

  struct Choice {
    uint32_t length = 0;  // 0: literal
    uint32_t distance = 0;
    bool isRep = false;
  };

  // Best way to code the bytes at pos, given the recent distances.
  // Inserts pos into the chains after searching.
  Choice Evaluate(size_t pos, uint32_t maxLen) {
    InsertUpTo(pos);
    Choice c;
    size_t reach = std::min<size_t>(pos - streamStart, kMaxDistance);
    if (maxLen >= 2) {
      uint32_t repLen = 0, repDist = 0;
      for (int k = 0; k < 4; k++) {
        uint32_t d = rep[k];
        if (d == 0 || d > reach) continue;
        uint32_t l = MatchLength(pos - d, pos, maxLen);
        if (l > repLen) {
          repLen = l;
          repDist = d;
        }
      }
      uint32_t mainLen = 0, mainDist = 0;
      const int64_t lowest = static_cast<int64_t>(pos - reach);
      if (maxLen >= 4 && pos + 3 < bufSize && repLen < p.niceLength) {
        int chain = p.chainDepth;
        uint32_t best = 3;
        // False when the search is done.
        auto consider = [&](size_t cpos) {
          if (buf[cpos + best] != buf[pos + best]) return true;
          uint32_t l = MatchLength(cpos, pos, maxLen);
          uint32_t d = static_cast<uint32_t>(pos - cpos);
          if (l > best && l >= MinLengthFor(d)) {
            best = l;
            mainLen = l;
            mainDist = d;
            if (l >= p.niceLength || l >= maxLen) return false;
            if (l >= p.goodLength && chain > 4) chain >>= 2;
          }
          return true;
        };
        if (useRows) {
          uint64_t h = RowHash(pos);
          const Row& r = RowOf(h);
          for (unsigned m = RowMatches(r, RowTag(h)); m != 0 && chain-- > 0; m &= m - 1) {
            int64_t cand = RowEntry(r, static_cast<unsigned>(__builtin_ctz(m)));
            if (cand < lowest || !consider(static_cast<size_t>(cand))) break;
          }
        } else {
          int64_t cand = head[ChainHash(pos)];
          while (cand >= lowest && chain-- > 0) {
            size_t cpos = static_cast<size_t>(cand);
            if (!consider(cpos)) break;
            int64_t next = prev[cpos & kWindowMask];
            if (next >= cand) break;
            cand = next;
          }
        }
      }
      if (p.keyBytes > 4 && mainLen < p.keyBytes && maxLen >= 4 && pos + 3 < bufSize) {
        // Shorter than the chains' key: the latest position with these 4 bytes.
        int64_t cand = head4[Hash4(pos)];
        if (cand >= lowest) {
          size_t cpos = static_cast<size_t>(cand);
          uint32_t l = MatchLength(cpos, pos, maxLen);
          uint32_t d = static_cast<uint32_t>(pos - cpos);
          if (l > mainLen && l >= 4 && l >= MinLengthFor(d)) {
            mainLen = l;
            mainDist = d;
          }
        }
      }
      if (mainLen < 3 && maxLen >= 3 && pos + 2 < bufSize) {
        // A three-byte match pays only at a short distance.
        int64_t cand = head3[Hash3(pos)];
        if (cand >= lowest && pos - static_cast<size_t>(cand) <= 2048) {
          size_t cpos = static_cast<size_t>(cand);
          if (MatchLength(cpos, pos, 3) == 3) {
            mainLen = 3;
            mainDist = static_cast<uint32_t>(pos - cpos);
          }
        }
      }
      if (repLen >= 2 && (repLen + 1 >= mainLen || (repLen + 2 >= mainLen && mainDist > 0x10000))) {
        c.length = repLen;
        c.distance = repDist;
        c.isRep = true;
      } else if (mainLen >= 3) {
        c.length = mainLen;
        c.distance = mainDist;
      } else {
        int64_t cand = head2[(buf[pos] << 8) | (pos + 1 < bufSize ? buf[pos + 1] : 0)];
        if (cand >= static_cast<int64_t>(pos - reach) && pos + 1 < bufSize &&
            pos - static_cast<size_t>(cand) <= 256 && buf[cand + 1] == buf[pos + 1]) {
          c.length = 2;
          c.distance = static_cast<uint32_t>(pos - static_cast<size_t>(cand));
        }
      }
    }
    InsertUpTo(pos + 1);
    return c;
  }

  // Whether the match one byte on beats the one here (a literal is spent on
  // the way): four units a byte of length against the bits of the distance,
  // so a slightly longer match far away does not displace a near one.
  static int Gain(const Choice& c) {
    if (c.length == 0) return INT32_MIN / 2;
    int distanceBits = c.isRep || c.distance == 0 ? 2 : 32 - __builtin_clz(c.distance);
    return static_cast<int>(c.length) * 4 - distanceBits;
  }
  static bool Better(const Choice& next, const Choice& cur) { return Gain(next) > Gain(cur) + 2; }

  // The recent distances after a match, as the decoder moves them.
  void NoteMatch(uint32_t distance) {
    unsigned k = 0;
    while (k < 3 && rep[k] != distance) k++;
    for (; k > 0; k--) rep[k] = rep[k - 1];
    rep[0] = distance;
  }

  // Finds the steps of segment s of the job. Filter records bound matches:
  // none straddles one, and each goes out before the byte it stands at.
  void Parse(Job& job, size_t s, bool follows = false) {
    Job::Segment& seg = job.segments[s];
    const auto& order = *job.records;
    const bool lastOfCall = seg.to == job.callSize;
    const size_t base = job.dataFrom + (seg.from - job.callFrom);  // buffer position of seg.from
    const size_t end = base + (seg.to - seg.from);
    Start(job, base, follows);
    std::vector<Op>& ops = seg.ops;
    auto literal = [&] {
      if (!ops.empty() && ops.back().a == Op::kLiterals)
        ops.back().b++;
      else
        ops.push_back(Op{Op::kLiterals, 1});
    };
    auto callPos = [&](size_t at) { return seg.from + (at - base); };
    size_t nextRec = static_cast<size_t>(
        std::lower_bound(order.begin(), order.end(), seg.from,
                         [](const FilterRecord* r, size_t at) { return r->position < at; }) -
        order.begin());
    auto recordLimit = [&](size_t at) -> size_t {
      // First record strictly after `at` bounds a match.
      for (size_t i = nextRec; i < order.size(); i++) {
        size_t rp = order[i]->position;
        if (rp > callPos(at)) return std::min(end, base + (rp - seg.from));
      }
      return end;
    };
    auto maxLenAt = [&](size_t at) {
      return static_cast<uint32_t>(std::min<size_t>(recordLimit(at) - at, kMaxMatch));
    };
    auto recordsAt = [&](size_t at) {
      while (nextRec < order.size() && order[nextRec]->position <= callPos(at))
        ops.push_back(Op{Op::kRecord, static_cast<uint32_t>(nextRec++)});
    };
    size_t pos = base;
    Choice c;
    bool haveChoice = false;
    size_t nextProbe = pos;
    while (pos < end) {
      recordsAt(pos);
      if (!haveChoice && pos >= nextProbe) {
        size_t stop = std::min(recordLimit(pos), pos + kProbeBytes);
        nextProbe = stop;
        if (FlatHistogram(buf + pos, stop - pos) && !ShowsRepeats(pos, stop)) {
          ops.push_back(Op{Op::kLiteralBlock, static_cast<uint32_t>(stop - pos)});
          InsertAnchors(pos, stop);
          literalEnd = stop;
          pos = stop;
          continue;
        }
      }
      if (!haveChoice) c = Evaluate(pos, maxLenAt(pos));
      haveChoice = false;
      if (c.length == 0) {
        literal();
        pos++;
        continue;
      }
      if (c.length < p.lazyBelow && pos + 1 < end &&
          !(nextRec < order.size() && order[nextRec]->position == callPos(pos + 1))) {
        Choice n = Evaluate(pos + 1, maxLenAt(pos + 1));
        if (Better(n, c)) {
          literal();
          pos++;
          c = n;
          haveChoice = true;
          continue;
        }
      }
      ops.push_back(Op{c.length, c.distance});
      NoteMatch(c.distance);
      pos += c.length;
      InsertUpTo(pos);
    }
    InsertUpTo(end);
    parsedTo = end;
    // Records at or beyond the end of the data.
    if (lastOfCall)
      while (nextRec < order.size()) ops.push_back(Op{Op::kRecord, static_cast<uint32_t>(nextRec++)});
  }
};

// Runs segment parses for the encoders of a run, each thread with a finder
// of its own.
class ParseThreads {
 public:
  ParseThreads(unsigned count) {
    for (unsigned i = 0; i < count; i++) threads_.emplace_back([this] { Work(); });
  }
  ~ParseThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  unsigned Count() const { return static_cast<unsigned>(threads_.size()); }

  void Submit(Job* job, size_t segment, const LevelParams& p) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(Task{job, segment, p});
    }
    wake_.notify_one();
  }

 private:
  struct Task {
    Job* job;
    size_t segment;
    LevelParams p;
  };

  void Work() {
    std::unique_ptr<Finder> finder;
    for (;;) {
      Task t;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        t = queue_.front();
        queue_.pop_front();
      }
      if (!finder || finder->p.hashBits != t.p.hashBits ||
          finder->useRows != (t.p.chainDepth <= static_cast<int>(Finder::kRowWays)))
        finder = std::make_unique<Finder>(t.p);
      finder->p = t.p;
      finder->Parse(*t.job, t.segment);
      {
        std::lock_guard<std::mutex> lock(t.job->mutex);
        t.job->segments[t.segment].done = true;
      }
      t.job->finished.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::deque<Task> queue_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace

struct ParsePool::Impl {
  explicit Impl(unsigned threads) : threads(threads) {}
  ParseThreads threads;
};

ParsePool::ParsePool(unsigned threads) {
  if (threads > 1) impl_ = std::make_unique<Impl>(threads);
}
ParsePool::~ParsePool() = default;

struct LzEncoder::Impl {
  LevelParams p;
  ParsePool* pool = nullptr;
  std::function<void(uint64_t)> progress;
  // Stream bytes: the window of history, then the data being coded.
  std::vector<uint8_t> buf;
  uint64_t generation = 1;  // see Job::generation
  size_t streamStart = 0;       // first position a match may reach
  std::unique_ptr<Finder> own;  // parses when no pool threads do

  // The decoder's state as the emitted stream leaves it.
  uint32_t rep[4] = {};
  uint32_t repDistance = 0, repLength = 0;
  uint8_t prevLengths[kTableSetSize] = {};
  Tables cur{};  // tables the decoder currently uses (valid in kInLzBlock)
  DecoderState state = DecoderState::kExpectTableSet;

  // Current entry.
  LzBitWriter out;
  bool firstBlock = true;
  std::vector<Token> block, chunk;
  Freqs blockFreq{}, chunkFreq{};
  uint64_t blockCost = 0;  // CostWithNewTables(blockFreq), kept to spare a table build per chunk
  std::vector<std::vector<uint8_t>> records;  // coded records, by token index

  size_t segmentBytes;

  Impl(int level, ParsePool* pool, size_t segmentBytes)
      : p(ParamsFor(level)), pool(pool), segmentBytes(std::max<size_t>(segmentBytes, 1)) {
    blockFreq.Clear();
    chunkFreq.Clear();
  }

  // ---- history ----

  // Keeps the window of history (and never more): what a match may reach.
  // History is dropped only once it runs well past the window: the drop moves
  // every position, and the finder must be primed again after it. Dropped at
  // every entry, a solid stream of small files primed the whole window for
  // each of them.
  void TrimHistory() {
    if (buf.size() <= kWindow + kHistorySlack) return;
    generation++;
    size_t drop = buf.size() - kWindow;
    buf.erase(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(drop));
    streamStart = streamStart >= drop ? streamStart - drop : 0;
  }

  // ---- symbols, mirroring the decoder's state ----

  void AddToken(const Token& t) {
    chunk.push_back(t);
    chunkFreq.Add(t);
    if (chunk.size() >= p.chunkTokens) ConsiderChunk();
  }

  void EmitLiteral(uint8_t b) { AddToken(Token{b, 0, kNoLow, 0, 0}); }

  void EmitMatch(uint32_t length, uint32_t distance) {
    if (repLength != 0 && distance == repDistance && length == repLength) {
      AddToken(Token{258, 0, kNoLow, 0, 0});
      return;
    }
    for (unsigned k = 0; k < 4; k++) {
      if (rep[k] != distance) continue;
      for (unsigned i = k; i > 0; i--) rep[i] = rep[i - 1];
      rep[0] = distance;
      uint32_t v = length - 2;
      unsigned s = kSlots.length[v];
      AddToken(Token{static_cast<uint16_t>(259 + k), static_cast<uint8_t>(s), kNoLow,
                     v - lz::kLengthBase[s], 0});
      repDistance = distance;
      repLength = length;
      return;
    }
    rep[3] = rep[2];
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = distance;
    repDistance = distance;
    repLength = length;
    if (length == 2) {
      uint32_t dv = distance - 1;
      unsigned k = kSlots.shortDist[dv];
      AddToken(Token{static_cast<uint16_t>(263 + k), 0, kNoLow, dv - lz::kShortBase[k], 0});
      return;
    }
    uint32_t coded = length - (distance >= 0x2000) - (distance >= 0x40000) - 3;
    unsigned k = kSlots.length[coded];
    uint32_t dv = distance - 1;
    unsigned slot = DistanceSlot(dv);
    uint32_t x = dv - lz::kDistance.base[slot];
    Token t{static_cast<uint16_t>(271 + k), static_cast<uint8_t>(slot), kNoLow,
            coded - lz::kLengthBase[k], x};
    if (slot > 9) {
      t.low = static_cast<uint8_t>(x & 15);
      t.distExtra = x >> 4;
    }
    AddToken(t);
  }

  // Literals with tables of their own; what came before is closed as it
  // would be at the end of the data.
  void EmitLiteralBlock(const uint8_t* data, size_t size) {
    FlushTokens();
    block.resize(size);
    for (size_t i = 0; i < size; i++) {
      block[i] = Token{data[i], 0, kNoLow, 0, 0};
      blockFreq.v[data[i]]++;
    }
    WriteBlock();
  }

  void EmitRecord(const FilterRecord& r) {
    records.push_back(FrameFilterRecord(r));
    AddToken(Token{257, 0, kNoLow, static_cast<uint32_t>(records.size() - 1), 0});
  }

  // ---- blocks ----

  uint64_t CostWithNewTables(const Freqs& f) {
    Tables t;
    BuildTables(f, t);
    return SymbolBits(f, t.len) + TableSetBits(nullptr, t.len, prevLengths, false);
  }

  void ConsiderChunk() {
    if (chunk.empty()) return;
    if (block.empty()) {
      block.swap(chunk);
      blockFreq = chunkFreq;
      blockCost = CostWithNewTables(blockFreq);
    } else {
      Freqs merged = blockFreq;
      merged.Merge(chunkFreq);
      uint64_t together = CostWithNewTables(merged);
      uint64_t chunkCost = CostWithNewTables(chunkFreq);
      uint64_t apart = blockCost + chunkCost + 16;
      if (apart < together || block.size() >= 64 * p.chunkTokens) {
        WriteBlock();
        block.swap(chunk);
        blockFreq = chunkFreq;
        blockCost = chunkCost;
      } else {
        block.insert(block.end(), chunk.begin(), chunk.end());
        blockFreq = merged;
        blockCost = together;
      }
    }
    chunk.clear();
    chunkFreq.Clear();
  }

  void WriteTableSet(const Tables& t) {
    out.AlignToByte();
    size_t keepBits = TableSetBits(nullptr, t.len, prevLengths, true);
    size_t freshBits = TableSetBits(nullptr, t.len, prevLengths, false);
    TableSetBits(&out, t.len, prevLengths, keepBits < freshBits);
    std::memcpy(prevLengths, t.len, kTableSetSize);
    cur = t;
  }

  // Ends the current LZ block announcing that a table set (or PPMd block) follows.
  void AnnounceNewTables() {
    out.Put(cur.code[256], cur.len[256]);
    out.Put(1, 1);
    out.AlignToByte();
  }

  void WriteBlock() {
    if (block.empty()) return;
    Tables t;
    BuildTables(blockFreq, t);
    bool reuse = false;
    if (state == DecoderState::kInLzBlock && firstBlock) {
      // A solid entry may go on with the previous entry's tables when they
      // code every symbol it needs and that is cheaper than new ones.
      bool codable = cur.len[256] != 0;
      for (unsigned i = 0; i < kTableSetSize && codable; i++) {
        if (blockFreq.v[i] != 0 && cur.len[i] == 0) codable = false;
      }
      if (codable) {
        uint64_t oldCost = SymbolBits(blockFreq, cur.len);
        uint64_t newCost = SymbolBits(blockFreq, t.len) + cur.len[256] + 8 +
                           TableSetBits(nullptr, t.len, prevLengths, true);
        reuse = oldCost <= newCost;
      }
    }
    if (!reuse) {
      if (state == DecoderState::kInLzBlock) AnnounceNewTables();
      WriteTableSet(t);
    }
    state = DecoderState::kInLzBlock;
    firstBlock = false;
    for (const Token& tk : block) WriteToken(tk);
    block.clear();
    blockFreq.Clear();
  }

  void WriteToken(const Token& t) {
    out.Put(cur.code[t.main], cur.len[t.main]);
    if (t.main < 256) return;
    if (t.main >= 271) {
      unsigned k = t.main - 271;
      out.Put(t.lenExtra, lz::kLengthBits[k]);
      out.Put(cur.code[kDistOffset + t.slot], cur.len[kDistOffset + t.slot]);
      unsigned bits = lz::kDistance.bits[t.slot];
      if (t.slot <= 9) {
        out.Put(t.distExtra, bits);
      } else {
        if (bits > 4) out.Put(t.distExtra, bits - 4);
        out.Put(cur.code[kLowOffset + t.low], cur.len[kLowOffset + t.low]);
      }
    } else if (t.main >= 263) {
      out.Put(t.lenExtra, lz::kShortBits[t.main - 263]);
    } else if (t.main >= 259) {
      out.Put(cur.code[kRepOffset + t.slot], cur.len[kRepOffset + t.slot]);
      out.Put(t.lenExtra, lz::kLengthBits[t.slot]);
    } else if (t.main == 257) {
      for (uint8_t b : records[t.lenExtra]) out.Put(b, 8);
    }
  }

  void FlushTokens() {
    ConsiderChunk();
    WriteBlock();
  }

  // Replays a segment's steps over the bytes from buffer position pos on.
  void EmitOps(const std::vector<Op>& ops, const uint8_t* bytes, size_t pos,
               const std::vector<const FilterRecord*>& order) {
    for (const Op& op : ops) {
      switch (op.a) {
        case Op::kLiterals:
          for (uint32_t i = 0; i < op.b; i++) EmitLiteral(bytes[pos++]);
          break;
        case Op::kLiteralBlock:
          EmitLiteralBlock(bytes + pos, op.b);
          pos += op.b;
          break;
        case Op::kRecord:
          EmitRecord(*order[op.b]);
          break;
        default:
          EmitMatch(op.a, op.b);
          pos += op.a;
      }
    }
  }

  // ---- entry-level operations ----

  void BeginEntry(bool continueSolid) {
    out = LzBitWriter();
    firstBlock = true;
    records.clear();
    if (!continueSolid) {
      std::memset(rep, 0, sizeof(rep));
      repDistance = repLength = 0;
      std::memset(prevLengths, 0, sizeof(prevLengths));
      state = DecoderState::kExpectTableSet;
      // Nothing before this entry may be reached.
      buf.clear();
      generation++;
      streamStart = 0;
    }
  }

  void CompressLz(const uint8_t* data, size_t size, const std::vector<FilterRecord>& recs) {
    if (state == DecoderState::kPpm) state = DecoderState::kExpectTableSet;
    std::vector<const FilterRecord*> order;
    for (const auto& r : recs) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const FilterRecord* a, const FilterRecord* b) {
      return a->position < b->position;
    });
    if (size == 0) {
      for (const FilterRecord* r : order) EmitRecord(*r);
      return;
    }
    const size_t jobBytes = kSegmentsPerJob * segmentBytes;
    for (size_t done = 0; done < size; done += jobBytes) {
      size_t piece = std::min(size - done, jobBytes);
      TrimHistory();
      // With no history before them, the caller's bytes are searched where
      // they lie; only the window's worth is kept afterwards.
      const bool inPlace = buf.empty();
      if (!inPlace) buf.insert(buf.end(), data + done, data + done + piece);
      if (inPlace) generation++;
      Job job;
      job.generation = generation;
      job.buf = inPlace ? data + done : buf.data();
      job.bufSize = inPlace ? piece : buf.size();
      job.streamStart = inPlace ? 0 : streamStart;
      job.dataFrom = job.bufSize - piece;
      job.callFrom = done;
      job.callSize = size;
      job.records = &order;
      for (size_t at = done; at < done + piece; at += segmentBytes) {
        job.segments.emplace_back();
        job.segments.back().from = at;
        job.segments.back().to = std::min(at + segmentBytes, done + piece);
      }
      ParseThreads* threads = pool && pool->impl_ ? &pool->impl_->threads : nullptr;
      bool spread = threads && job.segments.size() > 1;
      // The threads use the job until every segment is done, even when the
      // emitter stops early (out of memory).
      struct AwaitAll {
        Job& job;
        bool active;
        ~AwaitAll() {
          if (!active) return;
          std::unique_lock<std::mutex> lock(job.mutex);
          job.finished.wait(lock, [&] {
            return std::all_of(job.segments.begin(), job.segments.end(), [](const Job::Segment& g) { return g.done; });
          });
        }
      } awaitAll{job, spread};
      if (spread)
        for (size_t s = 0; s < job.segments.size(); s++) threads->Submit(&job, s, p);
      for (size_t s = 0; s < job.segments.size(); s++) {
        Job::Segment& seg = job.segments[s];
        if (spread) {
          std::unique_lock<std::mutex> lock(job.mutex);
          job.finished.wait(lock, [&] { return seg.done; });
        } else {
          if (!own) own = std::make_unique<Finder>(p);
          own->Parse(job, s, true);
        }
        EmitOps(seg.ops, job.buf, job.dataFrom + (seg.from - done), order);
        std::vector<Op>().swap(seg.ops);
        if (progress) progress(seg.to - seg.from);
      }
      if (inPlace) {
        size_t keep = std::min<size_t>(piece, kWindow);
        buf.assign(data + done + piece - keep, data + done + piece);
        streamStart = 0;
        generation++;
      }
    }
  }

  void BeginPpmBlock() {
    FlushTokens();
    if (state == DecoderState::kInLzBlock) AnnounceNewTables();
    out.AlignToByte();
    state = DecoderState::kPpm;
  }

  void AddHistory(const uint8_t* data, size_t size) {
    while (size > 0) {
      size_t piece = std::min<size_t>(size, kWindow);
      TrimHistory();
      buf.insert(buf.end(), data, data + piece);
      data += piece;
      size -= piece;
    }
  }

  std::vector<uint8_t> EndEntry() {
    if (state != DecoderState::kPpm) {
      FlushTokens();
      if (state == DecoderState::kExpectTableSet) {
        // Nothing was coded: a table set with only the end symbol.
        Freqs none;
        none.Clear();
        Tables t;
        BuildTables(none, t);
        WriteTableSet(t);
        state = DecoderState::kInLzBlock;
      }
      out.Put(cur.code[256], cur.len[256]);
      out.Put(0, 2);  // entry ends, the tables stay valid
    } else {
      state = DecoderState::kExpectTableSet;
    }
    out.AlignToByte();
    return std::move(out.Bytes());
  }
};

LzEncoder::LzEncoder(int level, ParsePool* pool, size_t segmentBytes)
    : impl_(std::make_unique<Impl>(level, pool, segmentBytes)) {}
LzEncoder::~LzEncoder() = default;

std::vector<uint8_t> LzEncoder::Encode(const uint8_t* data, size_t size, bool continueSolid) {
  BeginEntry(continueSolid);
  CompressLz(data, size);
  return EndEntry();
}

void LzEncoder::BeginEntry(bool continueSolid) { impl_->BeginEntry(continueSolid); }
void LzEncoder::CompressLz(const uint8_t* data, size_t size, const std::vector<FilterRecord>& records) {
  impl_->CompressLz(data, size, records);
}
void LzEncoder::BeginPpmBlock() { impl_->BeginPpmBlock(); }
void LzEncoder::AppendPpmBytes(const uint8_t* data, size_t size) { impl_->out.PutBytes(data, size); }
void LzEncoder::AddHistory(const uint8_t* data, size_t size) { impl_->AddHistory(data, size); }
void LzEncoder::SetProgress(std::function<void(uint64_t)> hook) { impl_->progress = std::move(hook); }
void LzEncoder::EndPpmBlock() { impl_->state = DecoderState::kExpectTableSet; }
std::vector<uint8_t> LzEncoder::EndEntry() { return impl_->EndEntry(); }
std::vector<uint8_t> LzEncoder::TakeBytes() { return std::exchange(impl_->out.Bytes(), {}); }

}  // namespace kavpack
