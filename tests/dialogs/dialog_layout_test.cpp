// The module's dialog templates as the system lays them out at the display's
// DPI: every control inside its dialog, no two controls on top of each
// other, buttons apart, and every fixed text fits its control in the
// dialog's font. Run by the Wine tests at 96 DPI and by the DPI test at 144
// (KAV_EXPECT_DPI names the DPI the run must have, so that a prefix whose
// setting did not take cannot pass for the scaled one).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "ui/win32/rich_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

struct Control {
  HWND window;
  std::string className;
  std::string text;
  LONG style;
  RECT rect;  // in the dialog's client coordinates
};

std::string Describe(const Control& c) {
  return c.className + " \"" + c.text + "\" id " + std::to_string(GetDlgCtrlID(c.window)) + " at (" +
         std::to_string(c.rect.left) + "," + std::to_string(c.rect.top) + ")-(" +
         std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom) + ")";
}

bool IsStatic(const Control& c) { return c.className == "Static"; }
bool IsButton(const Control& c) { return c.className == "Button"; }
bool IsGroupBox(const Control& c) {
  return IsButton(c) && (c.style & BS_TYPEMASK) == BS_GROUPBOX;
}
bool IsPushButton(const Control& c) {
  return IsButton(c) && ((c.style & BS_TYPEMASK) == BS_PUSHBUTTON ||
                         (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
}
// Frames and rules: they are drawn around or between other controls.
bool IsDecoration(const Control& c) {
  if (IsGroupBox(c)) return true;
  if (!IsStatic(c)) return false;
  LONG kind = c.style & SS_TYPEMASK;
  return kind == SS_ETCHEDHORZ || kind == SS_ETCHEDVERT || kind == SS_ETCHEDFRAME;
}
bool ShowsText(const Control& c) {
  if (c.text.empty()) return false;
  if (IsStatic(c)) {
    LONG kind = c.style & SS_TYPEMASK;
    return kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT || kind == SS_LEFTNOWORDWRAP;
  }
  return IsPushButton(c);
}

std::string WithoutMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

class DialogLayout : public testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
  }

  void SetUp() override {
    dialog_ = CreateDialogParamA(GetModuleHandleA(nullptr), GetParam(), nullptr, QuietProc, 0);
    ASSERT_NE(dialog_, nullptr) << GetParam() << " could not be created: " << GetLastError();
    GetClientRect(dialog_, &client_);
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      Control c{child, "", "", static_cast<LONG>(GetWindowLongPtrA(child, GWL_STYLE)), {}};
      char buffer[512] = {};
      GetClassNameA(child, buffer, sizeof buffer);
      c.className = buffer;
      GetWindowTextA(child, buffer, sizeof buffer);
      c.text = buffer;
      GetWindowRect(child, &c.rect);
      MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&c.rect), 2);
      controls_.push_back(c);
    }
    ASSERT_FALSE(controls_.empty()) << GetParam();
  }
  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
  }

  HWND dialog_ = nullptr;
  RECT client_ = {};
  std::vector<Control> controls_;
};

TEST_P(DialogLayout, ControlsInsideAndApart) {
  for (const Control& c : controls_) {
    if (IsDecoration(c)) continue;
    EXPECT_TRUE(c.rect.left >= 0 && c.rect.top >= 0 && c.rect.right <= client_.right &&
                c.rect.bottom <= client_.bottom)
        << GetParam() << ": " << Describe(c) << " leaves the client area (" << client_.right << "x"
        << client_.bottom << ")";
  }
  for (size_t i = 0; i < controls_.size(); ++i) {
    for (size_t j = i + 1; j < controls_.size(); ++j) {
      const Control& a = controls_[i];
      const Control& b = controls_[j];
      if (IsDecoration(a) || IsDecoration(b)) continue;
      RECT common;
      EXPECT_FALSE(IntersectRect(&common, &a.rect, &b.rect))
          << GetParam() << ": " << Describe(a) << " overlaps " << Describe(b);
      if (IsPushButton(a) && IsPushButton(b)) {
        // Buttons that touch read as one bar: a visible gap between them.
        RECT grown = a.rect;
        InflateRect(&grown, 2, 2);
        EXPECT_FALSE(IntersectRect(&common, &grown, &b.rect))
            << GetParam() << ": " << Describe(a) << " touches " << Describe(b);
      }
    }
  }
}

TEST_P(DialogLayout, FixedTextsFit) {
  HDC dc = GetDC(dialog_);
  ASSERT_NE(dc, nullptr);
  auto font = reinterpret_cast<HFONT>(SendMessageA(dialog_, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  int checked = 0;
  for (const Control& c : controls_) {
    if (!ShowsText(c)) continue;
    ++checked;
    std::string text = WithoutMnemonic(c.text);
    RECT room;
    GetClientRect(c.window, &room);
    if (IsPushButton(c)) {
      // One line, with room for the focus frame on either side.
      SIZE extent;
      GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      EXPECT_LE(extent.cx + 8, room.right) << GetParam() << ": " << Describe(c) << " is clipped";
      EXPECT_LE(extent.cy + 4, room.bottom) << GetParam() << ": " << Describe(c) << " is clipped";
      continue;
    }
    UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    if ((c.style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) format |= DT_WORDBREAK;
    RECT need = {0, 0, room.right, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &need, format);
    EXPECT_LE(need.right, room.right) << GetParam() << ": " << Describe(c) << " is cut on the right";
    EXPECT_LE(need.bottom, room.bottom)
        << GetParam() << ": " << Describe(c) << " needs " << need.bottom << " pixels of height";
  }
  SelectObject(dc, old);
  ReleaseDC(dialog_, dc);
  EXPECT_GT(checked, 0) << GetParam() << " has no fixed text to check";
}

INSTANTIATE_TEST_SUITE_P(Templates, DialogLayout,
                         testing::Values("STARTDLG", "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL",
                                         "REPLACEFILEDLG", "RENAMEDLG"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

// Letters beyond the font's own come from the fonts the system links to it;
// without such a link (a bitmap font has none) every CJK letter shows as the
// same missing-letter box. Drawn by the controls that show the texts (the
// template's edit control, and a rich edit control in the dialog's font
// written to as the module writes to the one it puts over that), two
// different CJK letters must differ from each other and from that box.
std::vector<uint32_t> Capture(HWND control, const wchar_t* text) {
  wchar_t className[32] = {};
  GetClassNameW(control, className, 32);
  if (lstrcmpiW(className, L"Edit") == 0) {
    SetWindowTextW(control, text);
  } else {
    // As the module writes into its rich edit controls.
    SetWindowTextW(control, L"");
    auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(control), WM_GETFONT, 0, 0));
    kav::win::ReplaceSelectionLinked(control, font, text, lstrlenW(text));
  }
  RECT room;
  GetClientRect(control, &room);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, room.right, -room.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> image;
  if (canvas) {
    HGDIOBJ old = SelectObject(dc, canvas);
    PrintWindow(control, dc, PW_CLIENTONLY);
    GdiFlush();
    const auto* pixel = static_cast<const uint32_t*>(bits);
    image.assign(pixel, pixel + room.right * room.bottom);
    SelectObject(dc, old);
    DeleteObject(canvas);
  }
  DeleteDC(dc);
  return image;
}

TEST(DialogFont, CjkLettersRender) {
  HMODULE richEditLibrary = LoadLibraryA("riched20.dll");
  HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), L"STARTDLG", nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND edit = GetDlgItem(dialog, 103);
  ASSERT_NE(edit, nullptr);
  RECT place;
  GetWindowRect(edit, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  HWND rich = CreateWindowExW(0, L"RichEdit20W", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                              place.left, place.top, place.right - place.left,
                              (place.bottom - place.top) / 2, dialog, nullptr, nullptr, nullptr);
  ASSERT_NE(rich, nullptr) << "no rich edit control";
  SendMessageW(rich, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
  ShowWindow(dialog, SW_SHOWNOACTIVATE);
  auto ink = [](const std::vector<uint32_t>& image) {
    size_t dark = 0;
    for (uint32_t p : image) dark += (p & 0xFFFFFF) < 0x808080;
    return dark;
  };
  for (HWND control : {edit, rich}) {
    SCOPED_TRACE(control == edit ? "edit control" : "rich edit control");
    // Private use: no font has it, so it is drawn as the missing-letter box.
    std::vector<uint32_t> missing = Capture(control, L"\xE000\xE000\xE000");
    std::vector<uint32_t> first = Capture(control, L"\x6D4B\x6D4B\x6D4B");
    std::vector<uint32_t> second = Capture(control, L"\x8BD5\x8BD5\x8BD5");
    std::vector<uint32_t> latin = Capture(control, L"Abc");
    ASSERT_FALSE(first.empty());
    EXPECT_GT(ink(latin), 0u) << "the control drew nothing that can be compared";
    EXPECT_GT(ink(first), 0u) << "a CJK letter left no ink";
    EXPECT_NE(first, second) << "two CJK letters look the same: boxes";
    EXPECT_NE(first, missing) << "a CJK letter looks like the missing-letter box";
  }
  DestroyWindow(dialog);
  if (richEditLibrary) FreeLibrary(richEditLibrary);
}

// The dialogs scale with the display because their font does: 8 points at
// the system's DPI. With KAV_EXPECT_DPI set the run must be at that DPI.
TEST(DialogScale, FontFollowsTheDisplayDpi) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (const char* expected = std::getenv("KAV_EXPECT_DPI")) {
    EXPECT_EQ(dpi, std::atoi(expected)) << "the display is not at the DPI the run asked for";
  }

  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "STARTDLG", nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);
  RECT client;
  GetClientRect(dialog, &client);
  DestroyWindow(dialog);

  int emHeight = metrics.tmHeight - metrics.tmInternalLeading;
  EXPECT_NEAR(emHeight, MulDiv(8, dpi, 72), 1) << "the dialog font is not 8 points at " << dpi
                                                << " DPI";
  // 347 dialog units across: at least 1.4 pixels each at 96 DPI, and the
  // same proportion of more pixels at a higher DPI.
  EXPECT_GE(client.right, MulDiv(347 * 14, dpi, 96 * 10)) << "at " << dpi << " DPI";
}

}  // namespace
