// PpmAllocator: the text model's sub-allocator. One memory area holds the
// text area (bottom) and 12-byte units (top); every reference into it is a
// 32-bit byte offset. When an allocation fails the model restarts, and since
// those points are not marked in the data, every rule here (class sizes, the
// order of free-list pushes, merge and split) must match the writer's model
// exactly: a different choice shows up as a different restart point, often
// only megabytes into a stream.
#pragma once
#include <cstdint>
#include <cstring>

namespace kav {

class PpmAllocator {
 public:
  static constexpr uint32_t kUnitSize = 12;
  static constexpr int kClassCount = 38;
  static constexpr int kMaxUnits = 128;

  // Units per size class and the class serving a request of n units (n-1).
  static const uint8_t kClassUnits[kClassCount];
  static const uint8_t kClassOf[kMaxUnits];

  PpmAllocator() = default;
  PpmAllocator(const PpmAllocator&) = delete;
  PpmAllocator& operator=(const PpmAllocator&) = delete;
  ~PpmAllocator() { Release(); }

  // Makes sure an area for `megabytes` MB is held; memory of the same size is
  // kept and reused. False when the memory cannot be obtained.
  bool Obtain(uint32_t megabytes);
  void Release();
  bool HasMemory() const { return mem != nullptr; }

  // Empties the area (at every model restart).
  void Init();

  // Each returns an offset, or 0 when the memory is exhausted.
  uint32_t AllocContext();
  uint32_t AllocUnits(uint32_t units);
  // Room for one more unit: a new block (the old one is freed) or the same.
  uint32_t ExpandUnits(uint32_t block, uint32_t oldUnits);
  uint32_t ShrinkUnits(uint32_t block, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t block, uint32_t units) { Push(kClassOf[units - 1], block); }

  uint8_t* mem = nullptr;
  uint32_t size = 0;       // bytes: megabytes << 20
  uint32_t end = 0;        // (size / 12) * 12: upper bound for reference checks
  uint32_t textPos = 0;    // next free byte of the text area
  uint32_t unitsStart = 0; // also the text limit
  uint32_t loUnit = 0;
  uint32_t hiUnit = 0;

 private:
  uint32_t Load32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, mem + at, 4);
    return v;
  }
  void Store32(uint32_t at, uint32_t v) { std::memcpy(mem + at, &v, 4); }
  uint16_t Load16(uint32_t at) const {
    uint16_t v;
    std::memcpy(&v, mem + at, 2);
    return v;
  }
  void Store16(uint32_t at, uint16_t v) { std::memcpy(mem + at, &v, 2); }

  void Push(int cls, uint32_t block) {
    Store32(block, freeHead_[cls]);
    freeHead_[cls] = block;
  }
  uint32_t Pop(int cls) {
    uint32_t block = freeHead_[cls];
    freeHead_[cls] = Load32(block);
    return block;
  }
  uint32_t AllocRare(int cls);
  void Split(uint32_t block, int fromCls, int toCls);
  void MergeFreeBlocks();

  uint32_t freeHead_[kClassCount] = {};
  uint8_t mergeCountdown_ = 0;
};

}  // namespace kav
