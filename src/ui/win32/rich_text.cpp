/*
 * Replaces a rich edit control's selection with UTF-16 text, split into runs by whether the
 * control's font has a glyph for each unit. Runs the font lacks get a face from the system's
 * font-link list for that font's face (after its substitute is looked up), read from the registry
 * once and only when a lacking run appears. One linked font at a time is kept and reused while it
 * still has a run's first letter. Faces change through EM_SETCHARFORMAT on the selection and
 * return to the base face at the end.
 */
#include "ui/win32/rich_text.h"

#include <richedit.h>

namespace kav::win {
namespace {

constexpr int kFaceCapacity = LF_FACESIZE;
constexpr int kMaxLinks = 16;
constexpr WORD kMissing = 0xFFFF;

// The faces linked to a face (its substitute's, when it names one: "MS
// Shell Dlg" is only a name for the UI font), in the system's order.
struct LinkedFaces {
  wchar_t face[kMaxLinks][kFaceCapacity];
  int count = 0;
};

void ReadLinks(const wchar_t* baseFace, LinkedFaces& links) {
  links.count = 0;
  wchar_t face[kFaceCapacity];
  lstrcpynW(face, baseFace, kFaceCapacity);
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
                    0, KEY_READ, &key) == ERROR_SUCCESS) {
    wchar_t substitute[kFaceCapacity] = {};
    // One unit is held back so the zeroed buffer stays terminated even if the stored value fills
    // it without a terminator.
    DWORD size = sizeof substitute - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, face, nullptr, &type, reinterpret_cast<BYTE*>(substitute), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ && substitute[0])
      lstrcpynW(face, substitute, kFaceCapacity);
    RegCloseKey(key);
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return;
  wchar_t list[2048] = {};
  // Two units are held back so the list always ends in a double terminator, which stops the entry
  // loop.
  DWORD size = sizeof list - 2 * sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(key, face, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) ==
          ERROR_SUCCESS &&
      type == REG_MULTI_SZ) {
    // Entries "file,face[,scaling...]"; one with a file only names no face.
    for (const wchar_t* entry = list; *entry && links.count < kMaxLinks; entry += lstrlenW(entry) + 1) {
      const wchar_t* start = entry;
      while (*start && *start != L',') ++start;
      if (!*start) continue;
      ++start;
      while (*start == L' ') ++start;
      int n = 0;
      while (start[n] && start[n] != L',' && n < kFaceCapacity - 1) ++n;
      if (n == 0) continue;
      // The count n+1 copies n units and adds the terminator.
      lstrcpynW(links.face[links.count], start, n + 1);
      ++links.count;
    }
  }
  RegCloseKey(key);
}

// Windows 2000 and later: looked up, so that the module still starts on
// the older systems (which then keep the control's font throughout).
using GlyphIndicesFn = DWORD(WINAPI*)(HDC, LPCWSTR, int, LPWORD, DWORD);
GlyphIndicesFn GlyphIndices() {
  static GlyphIndicesFn function = [] {
    HMODULE gdi = GetModuleHandleA("gdi32.dll");
    return gdi ? reinterpret_cast<GlyphIndicesFn>(
                     reinterpret_cast<void*>(GetProcAddress(gdi, "GetGlyphIndicesW")))
               : nullptr;
  }();
  return function;
}

bool Has(HDC dc, HFONT font, wchar_t letter) {
  HGDIOBJ old = SelectObject(dc, font);
  WORD glyph = kMissing;
  // The flag marks a missing glyph as 0xFFFF, and the call must report exactly one converted unit.
  bool has = GlyphIndices()(dc, &letter, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == 1 &&
             glyph != kMissing;
  SelectObject(dc, old);
  return has;
}

bool IsSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsLeadSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

void ReplaceSelectionLinked(HWND rich, HFONT font, const wchar_t* text, int length) {
  LOGFONTW base = {};
  // Without a font, the glyph function or the font's LOGFONT, dc stays null: shown() then holds
  // for every unit, so the whole text is one own run and no format is sent.
  HDC dc = font && GlyphIndices() && GetObjectW(font, sizeof base, &base) ? GetDC(rich) : nullptr;
  CHARFORMAT2W format = {};
  format.cbSize = sizeof format;
  // Only face and charset are masked, so bold and colour of the selection stay as they are.
  format.dwMask = CFM_FACE | CFM_CHARSET;
  LinkedFaces links;
  bool linksRead = false;
  HFONT linked = nullptr;
  int linkedIndex = -1;
  bool bound = false;  // the selection's face is a linked one
  for (int start = 0; start < length;) {
    // A run the control's font shows (control characters and surrogate
    // pairs stay with it too), or one it lacks.
    auto shown = [&](wchar_t c) { return !dc || c < 0x80 || IsSurrogate(c) || Has(dc, font, c); };
    bool own = shown(text[start]);
    int end = start + 1;
    while (end < length && shown(text[end]) == own) ++end;
    int face = -1;
    if (!own) {
      if (!linksRead) {
        linksRead = true;
        ReadLinks(base.lfFaceName, links);
      }
      // Only the run's first letter is tested; the rest of the run takes the same face.
      if (linkedIndex >= 0 && Has(dc, linked, text[start])) face = linkedIndex;
      // Faces are tried in the registry's order and the first with the glyph wins. If none has it,
      // face stays -1 and the run keeps the control's face.
      for (int i = 0; face < 0 && i < links.count; ++i) {
        LOGFONTW wanted = base;
        lstrcpynW(wanted.lfFaceName, links.face[i], kFaceCapacity);
        wanted.lfCharSet = DEFAULT_CHARSET;
        HFONT candidate = CreateFontIndirectW(&wanted);
        if (candidate && Has(dc, candidate, text[start])) {
          if (linked) DeleteObject(linked);
          linked = candidate;
          linkedIndex = face = i;
        } else if (candidate) {
          DeleteObject(candidate);
        }
      }
    }
    // Runs own, lacking, own: the first sends nothing, the second sets the linked face (bound),
    // the third sets the base face back (unbound).
    if (face >= 0 || bound) {
      lstrcpynW(format.szFaceName, face >= 0 ? links.face[face] : base.lfFaceName, LF_FACESIZE);
      format.bCharSet = face >= 0 ? DEFAULT_CHARSET : base.lfCharSet;
      SendMessageW(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
      bound = face >= 0;
    }
    wchar_t piece[512];
    for (int from = start; from < end;) {
      // 511 units plus the terminator fill piece: 1200 units go as 511, 511, 178, or as 510 when
      // unit 511 is a lead surrogate.
      int n = end - from < 511 ? end - from : 511;
      // A surrogate pair is not cut between two pieces.
      if (n == 511 && IsLeadSurrogate(text[from + n - 1])) --n;
      CopyMemory(piece, text + from, n * sizeof(wchar_t));
      piece[n] = 0;
      SendMessageW(rich, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece));
      from += n;
    }
    start = end;
  }
  // The base face is set back so that text inserted later at this selection does not inherit the
  // linked face.
  if (bound) {
    lstrcpynW(format.szFaceName, base.lfFaceName, LF_FACESIZE);
    format.bCharSet = base.lfCharSet;
    SendMessageW(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  if (linked) DeleteObject(linked);
  if (dc) ReleaseDC(rich, dc);
}

}  // namespace kav::win
