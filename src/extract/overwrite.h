// Destination conflicts: what happens when an entry's name is already taken.
#pragma once
#include <cstdint>

namespace kav {

class DiskFile;

// Resolves an existing file of the name (asking, renaming, freeing a short
// alias) and creates the output file: a new file where the name is free, a
// replacement (see DiskFile::CreateReplacement) where a file or a link held
// it. A folder, a FIFO, socket or device at the name, or a link on the way,
// fails the entry unasked. With file null (a folder entry whose name is
// taken by a file), removes the conflicting file instead. The name
// pair may change (rename); after a rename the wide part is empty.
// userSkipped: the user or the policy kept the existing file.
bool PrepareOutput(DiskFile* file, char* name, char16_t* wideName, uint32_t dosTime,
                   uint64_t unpackedSize, bool& userSkipped);
// The answer letter: 'Y' replace, 'N' keep, 'R' renamed (name rewritten), 'C' cancel.
char ConfirmReplace(char* name, uint64_t size, uint32_t dosTime);
// Frees a name taken only by another file's 8.3 alias.
bool ResolveShortNameAlias(const char* name, const char16_t* wideName);

}  // namespace kav
