// Runs a test once on the portable code and once on the processor's
// instructions (skipped where the processor lacks them).
#pragma once
#include <gtest/gtest.h>

#include "crypt/cpu_features.h"

namespace kav {

enum class CryptoPath { Portable, Instructions };

inline const char* PathName(const testing::TestParamInfo<CryptoPath>& info) {
  return info.param == CryptoPath::Portable ? "Portable" : "Instructions";
}

class OnCryptoPath : public testing::TestWithParam<CryptoPath> {
 protected:
  void SetUp() override {
    ForcePortableCrypto(GetParam() == CryptoPath::Portable);
  }
  void TearDown() override { ForcePortableCrypto(false); }
  // Call first in tests that need the given instruction set.
  bool Unavailable(bool present) const { return GetParam() == CryptoPath::Instructions && !present; }
};

#define KAV_ON_BOTH_CRYPTO_PATHS(Fixture)                                                   \
  INSTANTIATE_TEST_SUITE_P(Paths, Fixture,                                                  \
                           testing::Values(CryptoPath::Portable, CryptoPath::Instructions), \
                           PathName)

}  // namespace kav
