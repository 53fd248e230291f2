/*
 * Derives the file names of a volume set. VolumeNames picks the first name with FirstVolumeName,
 * then applies NextVolumeName to each name in turn. NextVolumeName either increments the counter
 * that CounterPosition finds before the extension, carrying into the digits on its left, or, in
 * the older scheme, steps the two characters after the extension's first letter.
 */
#include "volume_naming.h"

#include <cctype>
#include <stdexcept>
#include <strings.h>

namespace kavpack {

namespace {

size_t NameStart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// Position of the "." of the extension in the file-name part, or npos.
size_t ExtensionDot(const std::string& path) {
  size_t dot = path.find_last_of('.');
  // A dot in a folder name, as in "a.b/name", is not an extension.
  if (dot == std::string::npos || dot < NameStart(path)) return std::string::npos;
  return dot;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns the index of the counter's last digit, which is normally the last digit in the path: 9
// in "name.part1.kav".
size_t CounterPosition(const std::string& path) {
  if (path.empty()) return 0;
  size_t i = path.size() - 1;
  while (i > 0 && !IsDigit(path[i])) i--;
  size_t candidate = i;
  while (i > 0 && IsDigit(path[i])) i--;
  size_t nameStart = NameStart(path);
  while (i > 0 && path[i] != '.') {
    if (IsDigit(path[i])) {
      size_t dot = path.find('.', nameStart);
      if (dot != std::string::npos && dot < i) return i;
      break;
    }
    i--;
  }
  return candidate;
}

}  // namespace

std::string NextVolumeName(const std::string& input, bool olderNaming) {
  std::string path = input;
  size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) {
    path += ".kav";
    // The index of the dot just added.
    dot = path.size() - 4;
  }
  std::string ext = path.substr(dot + 1);
  // An executable first volume is followed by .kav files: "name.part1.exe" yields
  // "name.part2.kav".
  if (ext.empty() || strcasecmp(ext.c_str(), "exe") == 0 || strcasecmp(ext.c_str(), "sfx") == 0)
    path = path.substr(0, dot + 1) + "kav";

  if (olderNaming) {
    size_t e = dot + 1;
    if (path.size() >= e + 3 && IsDigit(path[e + 1]) && IsDigit(path[e + 2])) {
      size_t i = e + 2;
      for (;;) {
        if (i > e) {
          if (++path[i] <= '9') break;
          path[i] = '0';
          i--;
          continue;
        }
        // The extension's first character takes the carry: a digit goes from '9' to 'A', and a
        // letter goes to the next character, so "name.k99" gives "name.l00".
        if (IsDigit(path[i])) {
          if (++path[i] > '9') path[i] = 'A';
        } else {
          path[i]++;
        }
        break;
      }
    } else {
      // Any other extension, as in "name.kav", starts the numbering at "name.k00".
      path.resize(std::max(path.size(), e + 3));
      path[e + 1] = '0';
      path[e + 2] = '0';
    }
    return path;
  }

  size_t pos = CounterPosition(path);
  for (;;) {
    if (IsDigit(path[pos])) {
      if (++path[pos] <= '9') return path;
      path[pos] = '0';
      if (pos == 0) {
        path.insert(0, "1");
        return path;
      }
      pos--;
      continue;
    }
    // The counter outgrew its digits: "name.part9.kav" gives "name.part10.kav".
    path.insert(pos + 1, "1");
    return path;
  }
}

std::string FirstVolumeName(const std::string& output, size_t digits, bool olderNaming, bool executableFirst) {
  if (olderNaming) return output;
  size_t dot = ExtensionDot(output);
  std::string base = dot == std::string::npos ? output : output.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : output.substr(dot);
  if (ext.empty() && !executableFirst) ext = ".kav";
  // digits is the width of the count, so a set of 12 volumes starts at "name.part01.kav".
  return base + ".part" + std::string(digits - 1, '0') + "1" + ext;
}

std::vector<std::string> VolumeNames(const std::string& output, size_t count, bool olderNaming,
                                     bool executableFirst) {
  std::vector<std::string> names;
  if (count == 0) return names;
  names.push_back(FirstVolumeName(output, std::to_string(count).size(), olderNaming, executableFirst));
  for (size_t i = 1; i < count; i++) {
    names.push_back(NextVolumeName(names.back(), olderNaming));
    if (names.back().size() > 1023) throw std::runtime_error("volume name too long: " + names.back());
  }
  return names;
}

}  // namespace kavpack
