// `kavpack test` and `kavpack extract`: the module's own extraction core run
// from the creator, so a publisher sees on the build machine exactly what a
// silent self-extractor would do with the archive.
#pragma once
#include <cstdio>
#include <optional>
#include <string>

namespace kavpack {

struct ExtractRequest {
  std::string archive;
  std::string directory;  // -C; empty: the current folder
  bool testOnly = false;  // decode and check, write nothing
  bool overwrite = false; // replace existing files whatever the script says
  bool verbose = false;   // name each entry on standard output
  std::optional<std::u16string> password;
};

// Problems go to standard error, one line each; the summary to out. Returns
// the process exit status: 0 only when every entry was intact (and, for
// extract, written).
int ExtractOrTest(const ExtractRequest& request, FILE* out);

}  // namespace kavpack
