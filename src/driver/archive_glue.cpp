// Binds the driver's archive steps to the archive reader and the extraction
// session. The comment copy is malloc-ed: the start flow frees it.
#include <cstring>

#include "archive/archive_reader.h"
#include "driver/archive_steps.h"
#include "extract/extract_session.h"
#include <cstdlib>

namespace kav {
namespace {

bool ReadCommentOfArchive(const char* path, char** text, size_t* length) {
  ArchiveReader archive;
  if (!archive.OpenArchiveFile(path, nullptr)) return false;
  GrowArray<uint8_t> comment;
  bool found = archive.LoadArchiveComment(comment);
  archive.Release();
  if (!found || comment.Empty()) return false;
  char* copy = static_cast<char*>(std::malloc(comment.Size() + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, comment.Data(), comment.Size());
  copy[comment.Size()] = 0;
  *text = copy;
  *length = comment.Size();
  return true;
}

void ExtractEverything(const char* path) { ExtractAllFrom(path); }

}  // namespace

const ArchiveSteps kDefaultArchiveSteps = {ReadCommentOfArchive, ExtractEverything};

}  // namespace kav
