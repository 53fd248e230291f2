// Text into a rich edit control with letters its font lacks.
#pragma once
#include <windows.h>

namespace kav::win {

// Replaces the control's selection with text (length UTF-16 units). The
// control draws only from its own font, unlike the system's other controls,
// which take letters it lacks (CJK in a Latin UI font) from the fonts linked
// to it: runs of such letters get the first linked font that has them, the
// rest keep the control's font. The selection's other formatting (bold,
// colour) stays. font: the control's font.
void ReplaceSelectionLinked(HWND rich, HFONT font, const wchar_t* text, int length);

}  // namespace kav::win
