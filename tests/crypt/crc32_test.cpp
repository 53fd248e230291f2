/*
 * Checks CRC-32 on known values, shows that updating in pieces gives the one-pass result, and
 * shows that the carry-less-multiply path and the table path agree on lengths around the lane
 * sizes and on every alignment.
 */
#include <gtest/gtest.h>

#include <string>

#include "crypt/crc32.h"
#include "crypt/cpu_features.h"

using kav::Crc32;
using kav::Crc32Update;

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  std::string big(1000, 'a');
  EXPECT_EQ(Crc32(big.data(), big.size()), 0x9A38DA03u);
}

TEST(Crc32, UnalignedPiecesMatchWhole) {
  std::string s;
  for (int i = 0; i < 777; i++) s.push_back(char(i * 31 + 7));
  uint32_t whole = Crc32Update(0xFFFFFFFFu, s.data(), s.size());
  for (size_t cut : {1u, 3u, 8u, 13u, 500u}) {
    uint32_t c = Crc32Update(0xFFFFFFFFu, s.data(), cut);
    c = Crc32Update(c, s.data() + cut, s.size() - cut);
    EXPECT_EQ(c, whole) << cut;
  }
}

// The carry-less multiply path (where the processor has it) and the table
// path must agree on every length around the lane sizes and every alignment.
TEST(Crc32, BothPathsAgree) {
  std::string s;
  for (int i = 0; i < 1200; i++) s.push_back(char((i * 2654435761u) >> 13));
  // Offsets 0 to 15 move the start across every 16-byte alignment.
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t len : {0u, 1u, 15u, 16u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 191u, 200u, 1000u}) {
      kav::ForcePortableCrypto(true);
      uint32_t table = Crc32Update(0x12345678u, s.data() + offset, len);
      kav::ForcePortableCrypto(false);
      uint32_t fast = Crc32Update(0x12345678u, s.data() + offset, len);
      EXPECT_EQ(fast, table) << offset << " " << len;
    }
  }
  // This check comes after the comparisons, so where the processor lacks the multiply both runs
  // took the table path and the test is reported as skipped.
  if (!kav::CpuHasCarrylessMultiply()) GTEST_SKIP() << "no carry-less multiply here";
}
