// Constant tables of the LZ format, shared by the decoder and the creator's
// encoder (which includes this header).
#pragma once
#include <cstdint>

namespace kav::lz {

// Length slots: long matches (main symbols 271..298) and repeat lengths.
inline constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,
                                            12, 14, 16, 20, 24, 28, 32, 40, 48,  56,
                                            64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                            2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Two-byte matches with a short distance (main symbols 263..270).
inline constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

struct DistanceSlots {
  uint32_t base[60];
  uint8_t bits[60];
};

// 4 slots with 0 extra bits, 2 each with 1..15, 14 with 16, 12 with 18.
constexpr DistanceSlots MakeDistanceSlots() {
  DistanceSlots s{};
  int slot = 0;
  auto add = [&](int count, int bits) {
    for (int i = 0; i < count; i++) s.bits[slot++] = static_cast<uint8_t>(bits);
  };
  add(4, 0);
  for (int b = 1; b <= 15; b++) add(2, b);
  add(14, 16);
  add(12, 18);
  uint32_t base = 0;
  for (int i = 0; i < 60; i++) {
    s.base[i] = base;
    base += 1u << s.bits[i];
  }
  return s;
}

inline constexpr DistanceSlots kDistance = MakeDistanceSlots();
static_assert(kDistance.base[34] == 131072 && kDistance.base[48] == 1048576 &&
              kDistance.base[59] == 3932160 && kDistance.base[59] + (1u << 18) == 0x400000);

}  // namespace kav::lz
