#include "man_page.h"

#include <sstream>
#include <vector>

namespace kavpack {

namespace {

constexpr size_t kDescriptionColumn = 24;

// Text for roff: backslashes and hyphens escaped, a control character at the
// start of a line defused.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

bool IsOptionLine(const std::string& line) { return line.rfind("  -", 0) == 0; }
bool IsContinuation(const std::string& line) {
  return line.size() > kDescriptionColumn && line.find_first_not_of(' ') == kDescriptionColumn;
}

}  // namespace

std::string ManPage(const std::string& help, const std::string& version) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  std::ostringstream out;
  out << ".TH KAVPACK 1 \"\" \"" << Escape(version) << "\" \"User Commands\"\n";
  out << ".SH NAME\nkavpack \\- create, list, test and extract Kav archives and self\\-extractors\n";
  size_t i = 0;
  if (i < lines.size() && lines[i] == "Usage:") {
    out << ".SH SYNOPSIS\n.nf\n";
    for (i++; i < lines.size() && !lines[i].empty(); i++) out << Escape(Trim(lines[i])) << "\n";
    out << ".fi\n";
  }
  out << ".SH DESCRIPTION\n";
  while (i < lines.size()) {
    if (lines[i].empty()) {
      i++;
      continue;
    }
    if (IsOptionLine(lines[i])) {
      // "  -o, --output OUT      text": the term, then its description
      // with every continuation line.
      const std::string& line = lines[i];
      // The description starts in its column, or after two spaces when the
      // term is wider; a term filling its column leaves a single space.
      size_t gap = line.size() > kDescriptionColumn && line[kDescriptionColumn - 1] == ' ' &&
                           line[kDescriptionColumn] != ' '
                       ? kDescriptionColumn
                       : line.find("  ", 2);
      std::string term = Trim(line.substr(0, gap));
      std::string text = gap == std::string::npos ? "" : Trim(line.substr(gap));
      for (i++; i < lines.size() && IsContinuation(lines[i]); i++)
        text += (text.empty() ? "" : " ") + Trim(lines[i]);
      out << ".TP\n.B " << Escape(term) << "\n" << Escape(text) << "\n";
      continue;
    }
    // A paragraph; one that starts with "command:" opens that command's
    // section.
    std::string text;
    for (; i < lines.size() && !lines[i].empty() && !IsOptionLine(lines[i]); i++)
      text += (text.empty() ? "" : " ") + Trim(lines[i]);
    size_t colon = text.find(": ");
    std::string head = colon == std::string::npos ? "" : text.substr(0, colon);
    if (!head.empty() && head.find(' ') == std::string::npos && head == Trim(head) &&
        head.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
      out << ".SS " << Escape(head) << "\n";
      text = text.substr(colon + 2);
    }
    out << ".PP\n" << Escape(text) << "\n";
  }
  out << ".SH FILES\n.TP\n.I PREFIX/share/kavsfx/\n"
         "The self\\-extractor modules that \\-\\-sfx posix, win32 and win64 name.\n"
         ".TP\n.I PREFIX/share/doc/kavsfx/script.md\n"
         "The script language of a self\\-extractor's comment.\n";
  return out.str();
}

}  // namespace kavpack
