// Binds the driver's archive steps to the archive reader and the extraction
// session. Until those land, the module reads no comment and extracts
// nothing.
#include "driver/archive_steps.h"

namespace kav {
namespace {

bool ReadCommentOfArchive(const char*, char**, size_t*) { return false; }
void ExtractEverything(const char*) {}

}  // namespace

const ArchiveSteps kDefaultArchiveSteps = {ReadCommentOfArchive, ExtractEverything};

}  // namespace kav
