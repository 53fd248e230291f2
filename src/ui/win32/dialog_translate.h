// Translation of the module's dialogs when they open: texts and titles from
// the translation block, optional scaling, and the right-to-left layout.
#pragma once
#include <windows.h>

namespace kav::win {

// Every dialog procedure hands each message to this first, with its
// template name. Acts on WM_SETFONT (layout) and WM_INITDIALOG (texts and
// the module's icon).
void DialogHook(HWND dialog, UINT message, WPARAM wParam, const char* templateName);

// Translates the title and every child's text and scales the dialog and its
// children by the template's scaling entry ("H*V" percentages).
void TranslateDialog(HWND dialog, const char* templateName);

}  // namespace kav::win
