#include "platform/messages.h"

#include <cstring>

#include "platform/run_services.h"

namespace kav {

namespace {

struct BuiltinEntry {
  short id;
  const char* text;
};

// The module's string table. Ids 122, 138-149 and 156-159 have no text.
constexpr BuiltinEntry kTexts[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {134, "Testing %s"},
    {135, "All OK"},
    {136, "Cannot create a temporary folder in %s"},
    {137, "The folder %s saved by an earlier installation is not used: it is not yours alone"},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {160, "The installer window could not be created"},
    {161, "Stop the installation?"},
    {162, "The installation was stopped by the user"},
    {163, "Password entry cancelled for %s"},
    {164, "The next volume was not given: cancelled by the user"},
    {165, "Some encrypted files could not be extracted.\nThe password may be wrong: run the installation again and retype it"},
};

constexpr int kBufferCount = 8;
constexpr unsigned kBufferCapacity = 256;
char g_buffers[kBufferCount][kBufferCapacity];
int g_nextBuffer = kBufferCount - 1;

// The arguments a format text asks for, one token per conversion: its
// length modifier and letter ("%s %5ld" gives "s,ld,"); a '*' width or
// precision asks for an int of its own and counts as one. A translation is
// used only when it asks for exactly what the built-in text asks for, so a
// damaged or hostile translation block cannot make a formatted report read
// arguments that were never passed, or read them as another type ("%ls").
// False when the text does not fit or ends inside a conversion.
bool Conversions(const char* text, char* out, size_t capacity) {
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 >= capacity) return false;
    out[n++] = c;
    return true;
  };
  out[0] = '\0';
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) ++p;
    for (int part = 0; part < 2; ++part) {  // width, then precision
      if (part == 1) {
        if (*p != '.') break;
        ++p;
      }
      if (*p == '*') {
        if (!put('*') || !put(',')) return false;
        ++p;
      }
      while (*p >= '0' && *p <= '9') ++p;
    }
    while (*p && strchr("hlqLjztI0123456789", *p))
      if (!put(*p++)) return false;
    if (*p == '\0') return false;
    if (!put(*p) || !put(',')) return false;
  }
  out[n] = '\0';
  return true;
}

}  // namespace

const char* BuiltinText(int id) {
  for (const BuiltinEntry& e : kTexts) {
    if (e.id == id) return e.text;
  }
  return "";
}

const char* LoadText(int id) {
  g_nextBuffer = (g_nextBuffer + 1) % kBufferCount;
  char* buffer = g_buffers[g_nextBuffer];
  const char* builtin = BuiltinText(id);
  size_t length = strlen(builtin);
  if (length >= kBufferCapacity) length = kBufferCapacity - 1;
  memcpy(buffer, builtin, length);
  buffer[length] = '\0';
  const RunServices& services = Services();
  if (services.translate && *buffer) {
    services.translate(buffer, kBufferCapacity);
    buffer[kBufferCapacity - 1] = '\0';
    char expected[32], found[32];
    if (!Conversions(builtin, expected, sizeof expected) ||
        !Conversions(buffer, found, sizeof found) || strcmp(expected, found) != 0) {
      memcpy(buffer, builtin, length);
      buffer[length] = '\0';
    }
  }
  if (services.wording && strcmp(buffer, builtin) == 0) {
    if (const char* own = services.wording(id)) {
      length = strlen(own);
      if (length >= kBufferCapacity) length = kBufferCapacity - 1;
      memcpy(buffer, own, length);
      buffer[length] = '\0';
    }
  }
  return buffer;
}

}  // namespace kav
