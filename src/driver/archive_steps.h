// The two archive steps of a run: reading the script from the archive
// comment, and extracting everything.
#pragma once
#include <cstddef>

namespace kav {

// Resets the error sink and reads the comment of the archive in path into
// the script settings (unchanged when there is none).
void LoadScript(const char* path);
// Resets the error sink and extracts every entry of the archive in path
// with full paths into the current folder.
void ExtractAll(const char* path);

// Where the work is done (archive_glue.cpp binds them to the archive reader
// and the extraction session).
struct ArchiveSteps {
  // A heap copy of the comment (NUL-terminated) and its length; false when
  // the archive has none or cannot be read.
  bool (*readComment)(const char* path, char** text, size_t* length);
  void (*extractAll)(const char* path);
};
extern const ArchiveSteps kDefaultArchiveSteps;

// Test seam: other steps (recorders) while this lives.
class ArchiveStepsForTests {
 public:
  explicit ArchiveStepsForTests(const ArchiveSteps& steps);
  ~ArchiveStepsForTests();
  ArchiveStepsForTests(const ArchiveStepsForTests&) = delete;
  ArchiveStepsForTests& operator=(const ArchiveStepsForTests&) = delete;

 private:
  const ArchiveSteps* previous_;
};

}  // namespace kav
