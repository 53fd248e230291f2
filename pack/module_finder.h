// Where the self-extractor modules are: installed beside kavpack
// (PREFIX/bin/kavpack, PREFIX/share/kavsfx/), or built beside it in a build
// tree (build/native/pack/kavpack with build/native/src/kavsfx and the
// Windows builds in build/win-x86_64 and build/win-i686).
#pragma once
#include <string>
#include <vector>

namespace kavpack {

struct ModuleKind {
  const char* name;         // what --sfx takes: posix, win32, win64
  const char* installName;  // the file under share/kavsfx/
  const char* what;         // for --help
};
const std::vector<ModuleKind>& ModuleKinds();

struct FoundModule {
  std::string name;
  std::string path;  // empty when none was found
};

// Every kind, with the first module found for it. programDir: the folder
// kavpack runs from (empty: found through /proc/self/exe).
std::vector<FoundModule> FindModules(const std::string& programDir = "");

// What --sfx names: a path as given, or one of the kinds' names. Throws
// std::runtime_error when a kind's module is not there, or when the word is
// both a kind and a file in the current folder.
std::string ResolveSfxModule(const std::string& argument, const std::string& programDir = "");

}  // namespace kavpack
