#include "ui/win32/dialog_translate.h"

#include <cstdlib>
#include <cstring>

#include "driver/translation.h"
#include "ui/win32/front_end.h"
#include "ui/win32/window_text.h"

namespace kav::win {
namespace {

constexpr int kTextCapacity = 1024;
constexpr int kMaxChildren = 512;

void TranslateWindowText(HWND window, const char* templateName, bool skipEmpty) {
  char text[kTextCapacity];
  GetTextOf(window, text, sizeof text);
  if (skipEmpty && text[0] == 0) return;
  TranslateText(text, text, sizeof text, templateName, kDialogText);
  SetTextOf(window, text);
}

}  // namespace

void DialogHook(HWND dialog, UINT message, WPARAM, const char* templateName) {
  if (message == WM_SETFONT) {
    // Arrives before WM_INITDIALOG, while the children do not exist yet, so
    // they are created mirrored too.
    if (g_messageTable.rightToLeft)
      SetWindowLongA(dialog, GWL_EXSTYLE, GetWindowLongA(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG) {
    TranslateDialog(dialog, templateName);
    // Every window of the module carries its icon, the prompts too (else
    // their title bars show the system's default one).
    if (HICON icon = TheFrontEnd().icon)
      SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  }
}

void TranslateDialog(HWND dialog, const char* templateName) {
  char scale[kTextCapacity];
  TranslateText("", scale, sizeof scale, templateName, kDialogText);
  int horizontal = 100, vertical = 100;
  if (const char* star = std::strchr(scale, '*')) {
    horizontal = std::atoi(scale);
    vertical = std::atoi(star + 1);
  }
  bool scaling = horizontal != 100 || vertical != 100;

  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int frameWidth = (window.right - window.left) + 1 - (client.right - client.left);
  int frameHeight = (window.bottom - window.top) + 1 - (client.bottom - client.top);
  if (scaling)
    SetWindowPos(dialog, nullptr, 0, 0, client.right * horizontal / 100 + frameWidth,
                 client.bottom * vertical / 100 + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER);

  TranslateWindowText(dialog, templateName, false);
  frameHeight -= GetSystemMetrics(SM_CYDLGFRAME);
  // A mirrored dialog places its children from its right edge, which has
  // moved with the resize: their distance from it is what scales.
  bool mirrored = (GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  RECT resized;
  GetWindowRect(dialog, &resized);

  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int i = 0; child != nullptr && i < kMaxChildren; ++i) {
    TranslateWindowText(child, templateName, true);
    if (scaling) {
      RECT r;
      GetWindowRect(child, &r);
      int fromEdge = mirrored ? resized.right - r.right : r.left - window.left;
      int x = (fromEdge - frameWidth / 2) * horizontal / 100;
      int y = (r.top - window.top - frameHeight) * vertical / 100;
      int width = (r.right - r.left + 1) * horizontal / 100;
      int height = (r.bottom - r.top + 1) * vertical / 100;
      SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

}  // namespace kav::win
