/*
 * Manages the PPMd model's memory as one block addressed by 32-bit offsets. Obtain allocates it
 * and Init lays it out: a text area growing up from offset 0, and a units area in the top seven
 * eighths. One-unit contexts come down from hiUnit and larger blocks go up from loUnit. Freed
 * blocks wait on per-class free lists, where a class is a fixed count of 1 to 128 units. When the
 * gap and the lists both fail, AllocRare merges adjacent free blocks now and then, splits a larger
 * free block, or finally takes units from the top of the text area. Offset 0 means failure.
 */
#include "unpack/ppm_allocator.h"

#include "platform/memory.h"

namespace kav {

namespace {

struct ClassTables {
  uint8_t units[PpmAllocator::kClassCount];
  uint8_t classOf[PpmAllocator::kMaxUnits];
};

// Class sizes step by 1, 2, 3 and then 4 units, skipping one unit at each change of step: 1-4,
// 6-12, 15-24, 28-128. classOf[k] is the smallest class holding k+1 units, so 14 units (index 13)
// map to class 8, which holds 15. One increment per k is enough because the sizes rise by at least
// one.
constexpr ClassTables MakeClassTables() {
  ClassTables t{};
  int i = 0, n = 1;
  for (; i < 4; ++i, n += 1) t.units[i] = static_cast<uint8_t>(n);
  for (++n; i < 8; ++i, n += 2) t.units[i] = static_cast<uint8_t>(n);
  for (++n; i < 12; ++i, n += 3) t.units[i] = static_cast<uint8_t>(n);
  for (++n; i < PpmAllocator::kClassCount; ++i, n += 4) t.units[i] = static_cast<uint8_t>(n);
  for (int k = 0, cls = 0; k < PpmAllocator::kMaxUnits; ++k) {
    if (t.units[cls] < k + 1) ++cls;
    t.classOf[k] = static_cast<uint8_t>(cls);
  }
  return t;
}

constexpr ClassTables kTables = MakeClassTables();
static_assert(kTables.units[11] == 24 && kTables.units[12] == 28 && kTables.units[37] == 128);
static_assert(kTables.classOf[4] == 4 && kTables.classOf[14] == 8 && kTables.classOf[127] == 37);

// Temporary fields of a free block while blocks are merged.
constexpr uint16_t kMergeStamp = 0xFFFF;
// Byte offsets inside a free block during a merge: a 16-bit stamp and unit count, then 32-bit next
// and previous offsets, where 0 ends the list.
constexpr uint32_t kStampAt = 0, kUnitsAt = 2, kNextAt = 4, kPrevAt = 8;

}  // namespace

const uint8_t PpmAllocator::kClassUnits[kClassCount] = {
#define U(i) kTables.units[i]
    U(0),  U(1),  U(2),  U(3),  U(4),  U(5),  U(6),  U(7),  U(8),  U(9),  U(10), U(11), U(12),
    U(13), U(14), U(15), U(16), U(17), U(18), U(19), U(20), U(21), U(22), U(23), U(24), U(25),
    U(26), U(27), U(28), U(29), U(30), U(31), U(32), U(33), U(34), U(35), U(36), U(37)};
#undef U

const uint8_t PpmAllocator::kClassOf[kMaxUnits] = {
#define C8(i)                                                                                 \
  kTables.classOf[i], kTables.classOf[i + 1], kTables.classOf[i + 2], kTables.classOf[i + 3], \
      kTables.classOf[i + 4], kTables.classOf[i + 5], kTables.classOf[i + 6], kTables.classOf[i + 7]
    C8(0),  C8(8),  C8(16), C8(24), C8(32), C8(40),  C8(48),  C8(56),
    C8(64), C8(72), C8(80), C8(88), C8(96), C8(104), C8(112), C8(120)};
#undef C8

bool PpmAllocator::Obtain(uint32_t megabytes) {
  uint32_t bytes = megabytes << 20;
  // A block of the same size is kept as it is, and Init lays it out anew.
  if (mem && size == bytes) return true;
  Release();
  // A few bytes beyond `size`: the merge may peek two bytes past the last
  // free block, and the context checks allow a reference up to `end`.
  uint32_t whole = (bytes / kUnitSize) * kUnitSize;
  mem = static_cast<uint8_t*>(MemAllocLarge(whole + kUnitSize));
  if (!mem) return false;
  size = bytes;
  end = whole;
  return true;
}

void PpmAllocator::Release() {
  if (mem) MemFree(mem);
  mem = nullptr;
  size = end = 0;
  textPos = unitsStart = loUnit = hiUnit = 0;
}

void PpmAllocator::Init() {
  std::memset(freeHead_, 0, sizeof(freeHead_));
  // The top area is the size's eighth, rounded down to whole units, times seven. What lies below
  // unitsStart is the text area.
  uint32_t unitsArea = kUnitSize * ((size / 8 / kUnitSize) * 7);
  textPos = 0;
  hiUnit = size;
  loUnit = unitsStart = size - unitsArea;
  mergeCountdown_ = 0;
}

uint32_t PpmAllocator::AllocContext() {
  if (hiUnit != loUnit) return hiUnit -= kUnitSize;
  if (freeHead_[0]) return Pop(0);
  return AllocRare(0);
}

uint32_t PpmAllocator::AllocUnits(uint32_t units) {
  int cls = kClassOf[units - 1];
  if (freeHead_[cls]) return Pop(cls);
  uint32_t bytes = kUnitSize * kClassUnits[cls];
  // The full class size is cut from the gap, not just `units`, so the block can later go back onto
  // that class's list.
  if (loUnit + bytes <= hiUnit) {
    uint32_t block = loUnit;
    loUnit += bytes;
    return block;
  }
  return AllocRare(cls);
}

uint32_t PpmAllocator::AllocRare(int cls) {
  // A merge runs once the countdown reaches zero. The countdown only drops on calls that get past
  // the larger-class search.
  if (mergeCountdown_ == 0) {
    mergeCountdown_ = 255;
    MergeFreeBlocks();
    if (freeHead_[cls]) return Pop(cls);
  }
  // A merge that did not refill this class still falls through to the search.
  for (int larger = cls + 1; larger < kClassCount; ++larger) {
    if (freeHead_[larger]) {
      uint32_t block = Pop(larger);
      Split(block, larger, cls);
      return block;
    }
  }
  --mergeCountdown_;
  uint32_t bytes = kUnitSize * kClassUnits[cls];
  // The last resort takes the class size from the top of the text area and requires strictly more
  // room than that.
  if (unitsStart - textPos > bytes) return unitsStart -= bytes;
  return 0;
}

void PpmAllocator::Split(uint32_t block, int fromCls, int toCls) {
  // The first toCls units stay at `block`. When the rest is no class size, the largest smaller
  // class is freed first; class sizes differ by at most 4, so the 1 to 3 units left are always an
  // exact class. Example: cutting 28 units down to 6 leaves 22, freed as 21 + 1.
  uint32_t rest = kClassUnits[fromCls] - kClassUnits[toCls];
  uint32_t piece = block + kUnitSize * kClassUnits[toCls];
  int k = kClassOf[rest - 1];
  if (kClassUnits[k] != rest) {
    --k;
    Push(k, piece);
    piece += kUnitSize * kClassUnits[k];
    rest -= kClassUnits[k];
  }
  Push(kClassOf[rest - 1], piece);
}

void PpmAllocator::MergeFreeBlocks() {
  // A stamp read at the edge of the used units must never look like a block.
  if (loUnit != hiUnit) mem[loUnit] = 0;

  // Every free block goes to the front of one doubly linked list.
  uint32_t head = 0;
  for (int cls = 0; cls < kClassCount; ++cls) {
    while (freeHead_[cls]) {
      uint32_t block = Pop(cls);
      Store32(block + kNextAt, head);
      Store32(block + kPrevAt, 0);
      if (head) Store32(head + kPrevAt, block);
      head = block;
      Store16(block + kStampAt, kMergeStamp);
      Store16(block + kUnitsAt, kClassUnits[cls]);
    }
  }

  auto unlink = [&](uint32_t block) {
    uint32_t next = Load32(block + kNextAt), prev = Load32(block + kPrevAt);
    if (prev)
      Store32(prev + kNextAt, next);
    else
      head = next;
    if (next) Store32(next + kPrevAt, prev);
  };

  // Each block absorbs the free blocks that follow it directly in memory.
  for (uint32_t block = head; block; block = Load32(block + kNextAt)) {
    for (;;) {
      uint32_t units = Load16(block + kUnitsAt);
      uint32_t next = block + kUnitSize * units;
      // The neighbour directly after the block in memory is absorbed only if it is stamped, and
      // only while the sum fits the 16-bit count. Unlinking it keeps the outer walk from visiting
      // it.
      if (Load16(next + kStampAt) != kMergeStamp) break;
      uint32_t nextUnits = Load16(next + kUnitsAt);
      if (units + nextUnits >= 0x10000) break;
      unlink(next);
      Store16(block + kUnitsAt, static_cast<uint16_t>(units + nextUnits));
    }
  }

  // Back to the free lists in pieces of whole classes.
  while (head) {
    uint32_t block = head;
    unlink(block);
    uint32_t units = Load16(block + kUnitsAt);
    // A merged block goes back in 128-unit pieces first. For example, 300 units give two such
    // pieces and leave 44, which is an exact class.
    for (; units > kMaxUnits; units -= kMaxUnits, block += kUnitSize * kMaxUnits)
      Push(kClassCount - 1, block);
    int k = kClassOf[units - 1];
    if (kClassUnits[k] == units) {
      Push(k, block);
    } else {
      // The largest smaller class plus a remainder of 1 to 3 units. The remainder's class index is
      // its count minus one, since the first classes hold 1, 2 and 3 units. Example: 45 = 44 + 1.
      --k;
      uint32_t rest = units - kClassUnits[k];
      Push(static_cast<int>(rest) - 1, block + kUnitSize * kClassUnits[k]);
      Push(k, block);
    }
  }
}

uint32_t PpmAllocator::ExpandUnits(uint32_t block, uint32_t oldUnits) {
  int oldCls = kClassOf[oldUnits - 1];
  // The block stays where it is when oldUnits+1 still fits its class. Otherwise a failed move
  // returns 0 and leaves the old block untouched.
  if (oldCls == kClassOf[oldUnits]) return block;
  uint32_t bigger = AllocUnits(oldUnits + 1);
  if (!bigger) return 0;
  std::memcpy(mem + bigger, mem + block, kUnitSize * oldUnits);
  Push(oldCls, block);
  return bigger;
}

uint32_t PpmAllocator::ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits) {
  int oldCls = kClassOf[oldUnits - 1], newCls = kClassOf[newUnits - 1];
  // When no free block of the new class exists, Split keeps the data at `block` and frees its
  // tail.
  if (oldCls == newCls) return block;
  if (freeHead_[newCls]) {
    uint32_t smaller = Pop(newCls);
    std::memcpy(mem + smaller, mem + block, kUnitSize * newUnits);
    Push(oldCls, block);
    return smaller;
  }
  Split(block, oldCls, newCls);
  return block;
}

}  // namespace kav
