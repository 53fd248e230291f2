#pragma once
#include <cstddef>

namespace kav {

constexpr size_t kNameCapacity = 1024;  // 1023 characters and a terminator

}  // namespace kav
