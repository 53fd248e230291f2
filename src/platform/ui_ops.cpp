#include "platform/ui_ops.h"

#include "platform/run_services.h"

namespace kav {
namespace {
SilentInterface g_silentUi;
}  // namespace

UserInterface& Ui() {
  UserInterface* ui = Services().ui;
  return ui ? *ui : g_silentUi;
}

unsigned ProgressPercent(uint64_t total, uint64_t done) {
  if (total == 0) return 0;
  if (done >= total) return 100;
  // floor(done * 100 / total) without a 128-bit product: 100 is applied bit
  // by bit, keeping the value as quotient * total + remainder, where every
  // step stays below total and so within 64 bits.
  unsigned quotient = 0;
  uint64_t remainder = 0;
  for (int bit = 6; bit >= 0; bit--) {
    quotient *= 2;
    if (remainder >= total - remainder) {
      remainder -= total - remainder;
      quotient++;
    } else {
      remainder *= 2;
    }
    if ((100u >> bit) & 1) {
      if (remainder >= total - done) {
        remainder -= total - done;
        quotient++;
      } else {
        remainder += done;
      }
    }
  }
  return quotient;
}

}  // namespace kav
