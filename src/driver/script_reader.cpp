/*
 * Reads the script text in place and keeps no state of its own: each call takes a position in the
 * caller's text and returns where the next read starts. ReadScriptLine splits one line at its
 * first "=" and expands environment names into the value. SplitScriptField then cuts that value
 * into comma fields. ReadScriptBlock reuses ReadScriptLine without a value to gather a brace
 * block.
 */
#include "driver/script_reader.h"

#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace kav {

const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity,
                           bool* lineCut, bool* hasValue) {
  *lineCut = false;
  *hasValue = false;
  if (!position || !*position || capacity == 0) return nullptr;
  const char* p = position;
  size_t used = 0, valueStart = 0;
  while (*p) {
    char c = *p;
    if (c == '\n') {
      ++p;
      break;
    }
    if (c == '\r') {
      ++p;
      if (*p == '\n') ++p;
      break;
    }
    // Only the first "=" splits the line. The value is first gathered into name, after the name,
    // and expanded from there: "Path=%TEMP%\X" leaves valueStart at 4, expands "%TEMP%\X" into
    // value, then ends name at 4.
    if (c == '=' && value && !*hasValue) {
      *hasValue = true;
      valueStart = used;
      ++p;
      continue;
    }
    // A cut leaves p on the unread character, so the next call goes on from there.
    if (used + 1 >= capacity) {
      *lineCut = true;
      break;
    }
    name[used++] = c;
    ++p;
  }
  name[used] = 0;
  if (value) {
    value[0] = 0;
    if (*hasValue) {
      sys::ExpandEnvironment(name + valueStart, value, capacity);
      name[valueStart] = 0;
    }
  }
  return p;
}

const char* SplitScriptField(const char* position, char* field, size_t capacity) {
  if (capacity == 0) return nullptr;
  field[0] = 0;
  if (!position || !*position) return nullptr;
  size_t used = 0;
  auto put = [&](char c) {
    if (used + 1 < capacity) field[used++] = c;
  };
  bool inQuotes = false;
  const char* p = position;
  while (*p) {
    char c = *p;
    if (c == '"') {
      if (p[1] == '"') {
        // An empty quoted field: the pair opens and closes the quotes.
        bool emptyField = p == position && !inQuotes && (p[2] == ',' || p[2] == 0);
        if (!emptyField) put('"');
        p += 2;
        continue;
      }
      if (!inQuotes && !std::strchr(p + 1, '"')) {
        put('"');  // nothing to close it: an ordinary character
      } else {
        inQuotes = !inQuotes;
      }
      ++p;
      continue;
    }
    if (c == ',' && !inQuotes) {
      field[used] = 0;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      return p;
    }
    put(c);
    ++p;
  }
  field[used] = 0;
  return p;
}

char* ReadScriptBlock(const char* position) {
  char* block = static_cast<char*>(std::malloc(kScriptBlockLimit + 5));
  if (!block) return nullptr;
  block[0] = 0;
  size_t length = 0;
  char line[kScriptLineCapacity];
  bool lineCut = false, hasValue = false;
  const char* p = position;
  while ((p = ReadScriptLine(p, line, nullptr, sizeof line, &lineCut, &hasValue)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = std::strlen(line);
    // The five spare bytes of the buffer hold the CR LF and the terminator that are added after a
    // line that fits.
    if (length + lineLength > kScriptBlockLimit) break;
    std::memcpy(block + length, line, lineLength + 1);
    length += lineLength;
    // The rest of a cut line joins it without a line break, and blanks are trimmed only at a real
    // line end.
    if (!lineCut) {
      while (length > 0 && block[length - 1] == ' ') --length;
      block[length++] = '\r';
      block[length++] = '\n';
      block[length] = 0;
    }
  }
  return block;
}

void UnescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p; ++p) {
    // Any other backslash stays, so "C:\dir" is unchanged, and "\\n" gives a backslash followed by
    // "n".
    if (*p == '\\' && (p[1] == '\\' || p[1] == 'n')) {
      *out++ = p[1] == 'n' ? '\n' : '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

}  // namespace kav
