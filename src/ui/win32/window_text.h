// Texts into and out of windows. The module's narrow text is UTF-8 on the
// NT family: there the windows are Unicode windows and every text goes
// through the W calls; elsewhere the A calls take it as it is.
#pragma once
#include <windows.h>

#include <cstddef>

namespace kav::win {

bool UnicodeWindows();
void SetTextOf(HWND window, const char* text);
void SetItemText(HWND dialog, int id, const char* text);
// The text of a window or control, cut to capacity at a whole character.
void GetTextOf(HWND window, char* out, size_t capacity);
void GetItemText(HWND dialog, int id, char* out, size_t capacity);
// A message whose lParam is a text (EM_REPLACESEL, CB_ADDSTRING).
LRESULT SendText(HWND window, UINT message, WPARAM wParam, const char* text);
// EM_REPLACESEL into a rich edit control of a dialog, with the letters the
// dialog's font lacks in the fonts linked to it (rich_text.h).
void ReplaceRichSelection(HWND rich, const char* text);
// How many characters of the message font a message box's line holds on
// every system (WrapForBox breaks longer lines): a long path is broken at
// its separators before the box would break it inside a name.
size_t MessageBoxColumns();
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// A modal dialog from the module's templates, a Unicode window where the
// system has them (the controls then keep every letter they are given).
INT_PTR RunDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM data);

}  // namespace kav::win
