// Turns a name pair into the name the POSIX file system sees: the wide twin
// (as UTF-8) when present, else the narrow name, with every backslash made a
// slash.
#pragma once
#include <cstddef>

namespace kav::posix {

constexpr size_t kHostNameCapacity = 4096;
// False when the name is empty or does not fit.
bool HostName(const char* narrow, const char16_t* wide, char* out);

}  // namespace kav::posix
