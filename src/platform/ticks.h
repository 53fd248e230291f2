// A millisecond tick counter for throttling interface work (wraps after about
// 49 days; compare differences, never absolute values).
#pragma once
#include <cstdint>

namespace kav {

uint32_t TickCount();

}  // namespace kav
