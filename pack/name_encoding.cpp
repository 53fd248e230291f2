/*
 * Converts text between UTF-8 and UTF-16 and builds the byte forms that entry names and the
 * comment take in an archive. Utf8Sequence is the single decoder: Printable and Utf8ToUtf16 accept
 * exactly the sequences it accepts, and treat every other byte on its own. EncodeEntryName first
 * sends a name through UTF-16 and back, so the bytes it stores are re-encoded, well-formed text,
 * and then picks the plain, UTF-8 or packed form. EncodeComment chooses between 8-bit text and
 * UTF-16LE from the byte order mark and the content.
 */
#include "name_encoding.h"

#include <stdexcept>

namespace kavpack {

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

namespace {

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when invalid.
size_t Utf8Sequence(const unsigned char* p, size_t n, char32_t& cp) {
  // The lead byte gives the length, its payload bits and the smallest code point that needs that
  // length; 0xC3 gives len 2, cp 3, min 0x80. Continuation bytes 0x80..0xBF and bytes 0xF8..0xFF
  // fall to the else branch and are refused as a lead.
  unsigned char c = p[0];
  size_t len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, so its bytes are then taken one at a
  // time.
  if (len > n) return 0;
  for (size_t i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and the
  // UTF-16 surrogate range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  // U+1F600 less 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
  // 0xDC00 + 0x200 = 0xDE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t cp;
    size_t len = Utf8Sequence(p + i, n - i, cp);
    // Code points 0x80..0x9F are the C1 controls; even when validly encoded they are escaped, and
    // len keeps all of their bytes.
    if (len == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      // A C1 control is escaped byte by byte as well: "\xc2\x9b", never a CSI.
      for (size_t k = 0; k < (len == 0 ? 1 : len); k++) {
        static const char kHex[] = "0123456789abcdef";
        out += "\\x";
        out += kHex[p[i + k] >> 4];
        out += kHex[p[i + k] & 15];
      }
      // An invalid byte advances by one byte only, so a bad lead byte never hides the valid text
      // that follows it.
      i += len == 0 ? 1 : len;
      continue;
    }
    out.append(text, i, len);
    i += len;
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text, bool* wasValid) {
  std::u16string out;
  bool valid = true;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t cp;
    size_t len = Utf8Sequence(p + i, n - i, cp);
    // Latin-1 fallback: the byte value becomes the code point, so a lone 0xE9 becomes U+00E9, and
    // valid stays false for the caller.
    if (len == 0) {
      valid = false;
      cp = p[i];
      len = 1;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  if (wasValid) *wasValid = valid;
  return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    char32_t cp = text[i];
    // Only a high surrogate directly followed by a low one is combined: 0xD83D, 0xDE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit is encoded as it stands.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

// The packed form: a high byte shared by code 1, then groups of four 2-bit
// codes (0: a unit below 256, 1: high byte + one low byte, 2: a whole unit)
// each led by its flags byte.
Bytes PackWideName(const std::u16string& wide) {
  // The shared high byte is taken from the first unit at or above 0x100; later units with a
  // different high byte get code 2. With no such unit, high stays 0 and every code is 0.
  uint8_t high = 0;
  for (char16_t c : wide)
    if (c >= 0x100) {
      high = static_cast<uint8_t>(c >> 8);
      break;
    }
  Bytes out{high};
  size_t flagsAt = 0;
  int used = 4;
  for (char16_t c : wide) {
    // A flags byte is reserved before every fourth unit, at flagsAt, and is filled in as the units
    // of its group arrive.
    if (used == 4) {
      flagsAt = out.size();
      out.push_back(0);
      used = 0;
    }
    unsigned code = c < 0x100 ? 0 : (c >> 8) == high ? 1 : 2;
    // The group's first unit takes the top two bits (shift 6) and its fourth takes the lowest
    // (shift 0); codes 0, 1, 2, 0 give the flags byte 0x18.
    out[flagsAt] = static_cast<uint8_t>(out[flagsAt] | code << (6 - 2 * used));
    ++used;
    // Code 2 writes the whole unit through PutU16. Codes 0 and 1 write only the low byte, and the
    // high byte is implied by the code.
    if (code == 2) {
      PutU16(out, c);
    } else {
      out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
  }
  return out;
}

}  // namespace

StoredName EncodeEntryName(const std::string& archivePath, bool packedForm) {
  // A zero byte is refused because the packed form uses a zero to separate its 8-bit part from its
  // UTF-16 part.
  if (archivePath.empty()) throw std::runtime_error("empty entry name");
  if (archivePath.find('\0') != std::string::npos) throw std::runtime_error("zero byte in name");
  StoredName out;
  // Normalise to valid UTF-8 first, so the Unicode form never carries stray bytes.
  std::u16string wide = Utf8ToUtf16(archivePath);
  // The limit counts UTF-16 units, so a character above U+FFFF counts as two.
  if (wide.size() > kMaxNameChars)
    throw std::runtime_error("name longer than 1023 characters: " + archivePath);
  // Only non-ASCII names are re-encoded; Latin-1 fallback bytes then come out as two-byte UTF-8
  // sequences.
  std::string text = IsAscii(archivePath) ? archivePath : Utf16ToUtf8(wide);
  for (char& c : text)
    if (c == '/') c = '\\';
  // The test is made on the re-encoded text, so a name with invalid bytes also gets the Unicode
  // flag.
  out.unicode = !IsAscii(text);
  if (packedForm && out.unicode) {
    for (char16_t c : wide) {
      char16_t unit = c == u'/' ? u'\\' : c;
      // One byte per UTF-16 unit, so a surrogate pair gives two '_'.
      out.bytes.push_back(unit < 0x80 ? static_cast<uint8_t>(unit) : '_');
    }
    out.bytes.push_back(0);
    for (char16_t& c : wide)
      if (c == u'/') c = u'\\';
    Bytes packed = PackWideName(wide);
    out.bytes.insert(out.bytes.end(), packed.begin(), packed.end());
    return out;
  }
  out.bytes.assign(text.begin(), text.end());
  return out;
}

CommentForm EncodeComment(const Bytes& fileBytes) {
  CommentForm out;
  size_t n = fileBytes.size();
  // After a UTF-16LE byte order mark the rest is kept as it is; an odd trailing byte is dropped so
  // data holds only whole units.
  if (n >= 2 && fileBytes[0] == 0xFF && fileBytes[1] == 0xFE) {
    out.data.assign(fileBytes.begin() + 2, fileBytes.end());
    if (out.data.size() & 1) out.data.pop_back();
    out.utf16 = true;
    return out;
  }
  // A UTF-8 byte order mark is skipped before the content is tested.
  size_t start = (n >= 3 && fileBytes[0] == 0xEF && fileBytes[1] == 0xBB && fileBytes[2] == 0xBF) ? 3 : 0;
  std::string text(fileBytes.begin() + static_cast<std::ptrdiff_t>(start), fileBytes.end());
  if (IsAscii(text)) {
    out.data.assign(text.begin(), text.end());
    return out;
  }
  bool valid = false;
  std::u16string wide = Utf8ToUtf16(text, &valid);
  // Text that is not valid UTF-8 is stored unchanged as 8-bit text.
  if (!valid) {
    out.data.assign(text.begin(), text.end());
    return out;
  }
  for (char16_t c : wide) PutU16(out.data, c);
  out.utf16 = true;
  return out;
}

}  // namespace kavpack
