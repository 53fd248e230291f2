// The manual page of kavpack, made from the text of --help so the two say
// the same thing.
#pragma once
#include <string>

namespace kavpack {

// help: text in the layout of HelpText() ("Usage:" block, paragraphs, option
// lines with their description from column 25). Returns man(7) source.
std::string ManPage(const std::string& help, const std::string& version);

}  // namespace kavpack
