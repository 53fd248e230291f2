/*
 * Passes the module's narrow text to window, dialog and message-box calls. When
 * win32::WideSystem() reports Unicode windows, each wrapper converts the text with WideName and
 * uses the W call; otherwise it hands the bytes to the A call unchanged. GetTextOf converts back
 * and shortens the text until it fits. MessageBoxColumns measures the system message font to
 * estimate how many characters a box line holds.
 */
#include "ui/win32/window_text.h"

#include <cstddef>

#include "platform/win32/win32_names.h"
#include "ui/win32/rich_text.h"

namespace kav::win {

using win32::WideName;

bool UnicodeWindows() { return win32::WideSystem(); }

void SetTextOf(HWND window, const char* text) {
  if (UnicodeWindows())
    SetWindowTextW(window, WideName(text));
  else
    SetWindowTextA(window, text);
}

void SetItemText(HWND dialog, int id, const char* text) { SetTextOf(GetDlgItem(dialog, id), text); }

void GetTextOf(HWND window, char* out, size_t capacity) {
  // A zero capacity writes nothing, not even a terminator. Larger capacities are clamped to the
  // int range the A call takes.
  if (capacity == 0) return;
  out[0] = 0;
  int limit = capacity < 0x7fffffff ? static_cast<int>(capacity) : 0x7fffffff;
  if (!UnicodeWindows()) {
    GetWindowTextA(window, out, limit);
    return;
  }
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return;
  auto* wide = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
  if (!wide) return;
  int got = GetWindowTextW(window, wide, length + 1);
  // Terminates at the count actually read, which can be less than the length reported above.
  wide[got] = 0;
  // Fewer characters until the narrow form fits, so it ends at a whole one.
  while (got > 0 && !win32::FromWide(wide, out, capacity)) {
    // Above 64 characters each try drops an eighth (800, 700, 613, ...); at 64 or fewer it drops
    // one at a time.
    got = got > 64 ? got - got / 8 : got - 1;
    wide[got] = 0;
  }
  HeapFree(GetProcessHeap(), 0, wide);
}

void GetItemText(HWND dialog, int id, char* out, size_t capacity) {
  GetTextOf(GetDlgItem(dialog, id), out, capacity);
}

LRESULT SendText(HWND window, UINT message, WPARAM wParam, const char* text) {
  if (UnicodeWindows())
    return SendMessageW(window, message, wParam,
                        reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(WideName(text))));
  return SendMessageA(window, message, wParam, reinterpret_cast<LPARAM>(text));
}

void ReplaceRichSelection(HWND rich, const char* text) {
  if (!UnicodeWindows()) {
    SendMessageA(rich, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
    return;
  }
  // Kept in a named object so that the converted text stays alive for the whole call below.
  WideName wide(text);
  const wchar_t* letters = wide;
  // The font is the one the dialog holding the control reports.
  auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(rich), WM_GETFONT, 0, 0));
  ReplaceSelectionLinked(rich, font, letters, lstrlenW(letters));
}

size_t MessageBoxColumns() {
  NONCLIENTMETRICSW metrics = {};
#if WINVER >= 0x0600
  // Older systems refuse the size with the later padded-border field.
  metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
#else
  metrics.cbSize = sizeof metrics;
#endif
  // An average width of 0 stands for "not measured"; 96 DPI is used when no device context is
  // obtained.
  int average = 0, dpi = 96;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW text = {};
        if (GetTextMetricsW(dc, &text)) average = text.tmAveCharWidth;
        dpi = GetDeviceCaps(dc, LOGPIXELSX);
        // The old font is selected back before the DC is released and the created font is deleted.
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
      }
      DeleteObject(font);
    }
  }
  if (average <= 0) return 40;
  // The narrowest text column of the systems' boxes (Wine's, about 210
  // pixels at 96 DPI; Windows makes its boxes wider), less a margin for
  // letters wider than the average.
  int columns = MulDiv(200, dpi, 96) / average;
  return columns < 30 ? 30 : static_cast<size_t>(columns);
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  if (UnicodeWindows()) return MessageBoxW(owner, WideName(text), WideName(caption), type);
  return MessageBoxA(owner, text, caption, type);
}

INT_PTR RunDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM data) {
  if (UnicodeWindows()) return DialogBoxParamW(instance, WideName(name), owner, proc, data);
  return DialogBoxParamA(instance, name, owner, proc, data);
}

}  // namespace kav::win
