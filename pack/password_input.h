// Getting a password without it ever passing the command line: from a file
// (or standard input) or from the terminal with echo off.
#pragma once
#include <string>

namespace kavpack {

// The first line of the file, without its line end. "-" reads standard input.
// Throws when the file cannot be read or the line is empty.
std::u16string ReadPasswordFile(const std::string& path);

// Asks on the controlling terminal with echo off; twice when confirm is set.
// Throws when there is no terminal, the answers differ, or nothing is typed.
std::u16string PromptPassword(bool confirm);

// Wipes a password's characters before its memory is released.
void WipePassword(std::string& text);

}  // namespace kavpack
