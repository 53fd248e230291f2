#include "platform/run_state.h"

namespace kav {
SfxState g_sfx;
}  // namespace kav
