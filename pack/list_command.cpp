#include "list_command.h"

#include <stdexcept>

namespace kavpack {

int ListArchive(const std::string&, const std::optional<std::u16string>&, FILE*) {
  throw std::runtime_error("list is not available yet");
}

}  // namespace kavpack
