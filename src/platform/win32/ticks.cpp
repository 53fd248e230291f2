/*
 * Supplies the shared millisecond tick counter from GetTickCount, which wraps to zero after about
 * 49.7 days.
 */
#include "platform/ticks.h"

#include <windows.h>

namespace kav {

uint32_t TickCount() { return GetTickCount(); }

}  // namespace kav
