/*
 * Checks Crc32 against fixed values and checks that chaining Crc32Update over two pieces matches a
 * single pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/crc32.h"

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
    // The first piece's running value seeds the second, and each cut must give the unsplit value.
    c = Crc32Update(c, s.data() + cut, s.size() - cut);
    EXPECT_EQ(c, whole) << cut;
  }
}
