// `kavpack list`: prints the entries of an archive as the module's own reader
// sees them.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace kavpack {

// Returns the process exit status (0 when the archive was read to its end
// without damage).
int ListArchive(const std::string& path, const std::optional<std::u16string>& password, FILE* out);

}  // namespace kavpack
