// HtmlPane: a child window laid over a placeholder control that shows a text
// as an HTML document in the system's web browser control, or, when the
// browser cannot be used, the same text reduced to plain text in the
// placeholder itself.
#pragma once
#include <windows.h>

struct IWebBrowser2;

namespace kav::win {

class BrowserSite;
LRESULT CALLBACK PaneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class HtmlPane {
 public:
  // Shows the text over the placeholder. The caller keeps the text; it may
  // be freed once this returns. A later call replaces the earlier document.
  void ShowText(HINSTANCE instance, HWND placeholder, const char* text);
  // Destroys the pane window (the placeholder stays hidden).
  void DestroyPaneWindow();
  // End of the pane's life: the window goes and OLE is uninitialised.
  void Release();

 private:
  friend LRESULT CALLBACK PaneWindowProc(HWND, UINT, WPARAM, LPARAM);
  void CreateBrowserInPane(HWND window);
  void LoadDocument();
  void CloseBrowser();
  static void ShowPlainText(HWND control, const char* html);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  BrowserSite* site_ = nullptr;
  IWebBrowser2* webBrowser_ = nullptr;
  const char* text_ = nullptr;
  bool oleTried_ = false;
  bool oleInitialized_ = false;
  bool loaded_ = false;
};

}  // namespace kav::win
