// Text forms used in archives: entry names (plain ASCII when possible, UTF-8
// with the Unicode flag otherwise) and the comment (8-bit or UTF-16).
#pragma once
#include <string>

#include "byte_writer.h"

namespace kavpack {

bool IsAscii(const std::string& text);

// Decodes UTF-8; bytes that do not form valid UTF-8 are taken as Latin-1
// characters (so names from old file systems still round-trip readably).
// *wasValid, when given, tells whether the input was valid UTF-8.
std::u16string Utf8ToUtf16(const std::string& text, bool* wasValid = nullptr);
std::string Utf16ToUtf8(const std::u16string& text);

// text as it may go to a terminal: control characters (C0, DEL and C1) and
// bytes that are not UTF-8 become \xNN, so a hostile or odd name can neither
// drive the terminal nor split a message line.
std::string Printable(const std::string& text);

// The module keeps names in buffers of 1023 characters.
inline constexpr size_t kMaxNameChars = 1023;

struct StoredName {
  Bytes bytes;
  bool unicode = false;
};

// archivePath: '/'-separated UTF-8 relative path. Stored names use '\'.
// Plain ASCII names are stored as they are; any other name as UTF-8 with the
// Unicode flag (the bytes never contain a zero, which marks the UTF-8 form).
// With packedForm, a non-ASCII name is stored as older writers did: an 8-bit
// form (ASCII kept, '_' for the rest), a zero, then the packed UTF-16 form.
StoredName EncodeEntryName(const std::string& archivePath, bool packedForm = false);

struct CommentForm {
  Bytes data;
  bool utf16 = false;
};

// The comment file's bytes as stored: ASCII stays 8-bit text, since every code
// page agrees on it; valid UTF-8 with other characters (or a file with a
// UTF-16 byte order mark) becomes UTF-16LE; anything else is taken to be in
// the target's code page already and stored unchanged. Byte order marks are
// dropped.
CommentForm EncodeComment(const Bytes& fileBytes);

}  // namespace kavpack
