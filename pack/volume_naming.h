// Names of the volumes of a set. The first name is chosen here; every
// following one is derived from the one before exactly as the module derives
// it when it looks for the next volume, so the two can never disagree.
#pragma once
#include <string>
#include <vector>

namespace kavpack {

// The module's step from one volume name to the next (newer scheme: the
// counter before the extension; older scheme: .kav, .k00, .k01, ... .k99, .l00).
std::string NextVolumeName(const std::string& path, bool olderNaming);

// The first name of a set whose counter has `digits` digits (newer naming;
// the output itself with the older one).
std::string FirstVolumeName(const std::string& output, size_t digits, bool olderNaming, bool executableFirst);

// All names of a set of `count` volumes for the output path given by the user.
// Newer naming: name.part1.kav (as many digits as the count needs); with an
// executable first volume name.part1.exe, followed by name.part2.kav. An
// output without extension keeps none for an executable (name.part1,
// name.part2, ...) and gets ".kav" otherwise. Older naming: the output name
// itself, then name.k00, name.k01, ...
std::vector<std::string> VolumeNames(const std::string& output, size_t count, bool olderNaming,
                                     bool executableFirst);

}  // namespace kavpack
