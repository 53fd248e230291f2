#include "ui/win32/html_pane.h"

#include <windows.h>
#include <commctrl.h>
#include <exdisp.h>
#include <ole2.h>
#include <oleauto.h>
#include <richedit.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/win32_names.h"
#include "ui/html_text.h"
#include "ui/win32/window_text.h"

namespace kav::win {
namespace {

const char kPaneClass[] = "KavHtmlClassName";
// Whether the browser control renders is found out once per run, by the
// first pane, within kFirstDocumentWaitMs (a system without an HTML engine
// creates the control and then never delivers a document). Once it has
// rendered, later documents may take longer.
constexpr DWORD kFirstDocumentWaitMs = 450;
constexpr DWORD kDocumentWaitMs = 10000;
enum class Browser { Unknown, Renders, Fails };
Browser g_browser = Browser::Unknown;

const char kHtmlOpen[] = "<html>";
const char kHeadStart[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kHeadCharset[] = "utf-8\"></head>";
const char kHtmlClose[] = "</html>";

// Room for the plain-text conversion, which writes at most six characters
// for one, plus the fixed parts of the document around the text.
size_t DocumentCapacity(size_t textLength) { return 6 * textLength + 1024; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != *prefix) return false;
  }
  return true;
}

// Windows 95 has no UTF-8 in its browser; every later system has.
bool DocumentInUtf8() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return true;
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           LOWORD(version.dwBuildNumber) < 1998);
}

// NT 4 and older have no browser control worth embedding.
bool BrowserAvailable() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return true;
  return !(version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 1 &&
           version.dwMajorVersion <= 4);
}

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Re-encodes the document (the module's narrow text) as UTF-8 behind a byte
// order mark, in the same block. False (block unchanged) when a conversion
// fails or does not fit.
bool ConvertToUtf8(char* block, size_t capacity) {
  int length = static_cast<int>(std::strlen(block));
  UINT codePage = win32::WideSystem() ? CP_UTF8 : CP_ACP;
  int wideCount = MultiByteToWideChar(codePage, 0, block, length + 1, nullptr, 0);
  if (wideCount <= 0) return false;
  HANDLE heap = GetProcessHeap();
  auto* wide = static_cast<wchar_t*>(HeapAlloc(heap, 0, wideCount * sizeof(wchar_t)));
  if (!wide) return false;
  bool ok = false;
  if (MultiByteToWideChar(codePage, 0, block, length + 1, wide, wideCount) == wideCount) {
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, nullptr, 0, nullptr, nullptr);
    if (needed > 0 && static_cast<size_t>(needed) + 3 <= capacity &&
        WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, block + 3, needed, nullptr, nullptr) ==
            needed) {
      block[0] = '\xEF';
      block[1] = '\xBB';
      block[2] = '\xBF';
      ok = true;
    }
  }
  HeapFree(heap, 0, wide);
  return ok;
}

}  // namespace

// The object the browser control talks to: client site, in-place site and
// frame, and an empty automation interface, all in one reference-counted
// object. It answers only what embedding needs and refuses the rest.
class BrowserSite final : public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IDispatch {
 public:
  explicit BrowserSite(HWND window) : window_(window) { GetClientRect(window, &objectRect_); }

  IUnknown* browser = nullptr;
  RECT& ObjectRect() { return objectRect_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
      *out = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceSite))
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
      *out = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(iid, IID_IDispatch))
      *out = static_cast<IDispatch*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) {
      ReleaseAndClear(browser);
      this->~BrowserSite();
      HeapFree(GetProcessHeap(), 0, this);
    }
    return left;
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (shared by the in-place site and the frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    if (!IsWindow(window_)) return S_FALSE;
    *window = window_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                             LPRECT position, LPRECT clip,
                                             LPOLEINPLACEFRAMEINFO info) override {
    if (frame) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document) *document = nullptr;
    if (position) GetClientRect(window_, position);
    if (clip) GetClientRect(window_, clip);
    if (info) {
      info->cb = sizeof(OLEINPLACEFRAMEINFO);
      info->fMDIApp = FALSE;
      info->hwndFrame = window_;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_OK; }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    if (ids) ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ULONG references_ = 1;
  HWND window_;
  RECT objectRect_ = {};
};

namespace {

BrowserSite* NewSite(HWND window) {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(BrowserSite));
  return memory ? new (memory) BrowserSite(window) : nullptr;
}

template <typename T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

}  // namespace

LRESULT CALLBACK PaneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* pane = reinterpret_cast<HtmlPane*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_CREATE:
      if (pane) pane->CreateBrowserInPane(window);
      break;
    case WM_SIZE:
      if (pane && pane->site_) {
        RECT& rect = pane->site_->ObjectRect();
        rect = {0, 0, LOWORD(lParam), HIWORD(lParam)};
        if (auto* inPlace = Query<IOleInPlaceObject>(pane->site_->browser, IID_IOleInPlaceObject)) {
          inPlace->SetObjectRects(&rect, &rect);
          inPlace->Release();
        }
      }
      break;
    case WM_DESTROY:
      if (pane) {
        ReleaseAndClear(pane->webBrowser_);
        if (pane->site_) {
          pane->CloseBrowser();
          pane->site_->Release();
          pane->site_ = nullptr;
        }
      }
      break;
    case WM_NCDESTROY:
      if (pane && pane->window_ == window) pane->window_ = nullptr;
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void HtmlPane::CreateBrowserInPane(HWND window) {
  if (g_browser == Browser::Fails || !BrowserAvailable()) return;
  window_ = window;
  site_ = NewSite(window);
  if (!site_) return;

  CLSID clsid;
  if (FAILED(CLSIDFromString(const_cast<LPOLESTR>(L"Shell.Explorer"), &clsid))) return;
  IUnknown* browser = nullptr;
  // In-process only: the control is a library. Asking for a local server too
  // made a system without the control start its COM service first, which
  // held the window, unanswering, for three seconds after it appeared.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&browser))) ||
      !browser)
    return;
  site_->browser = browser;
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site_);
  IOleObject* object = Query<IOleObject>(browser, IID_IOleObject);
  if (object) object->SetClientSite(clientSite);
  if (auto* persist = Query<IPersistStreamInit>(browser, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  if (object) {
    RECT& rect = site_->ObjectRect();
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, window, &rect);
    object->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, window, &rect);
    object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, window, &rect);
    object->Release();
  }
  webBrowser_ = Query<IWebBrowser2>(browser, IID_IWebBrowser2);
  // Offline: the document comes from memory, nothing is ever fetched.
  if (webBrowser_) webBrowser_->put_Offline(VARIANT_TRUE);
  LoadDocument();
}

void HtmlPane::LoadDocument() {
  if (!webBrowser_ || !text_) return;
  if (BSTR blank = SysAllocString(L"about:blank")) {
    webBrowser_->Navigate(blank, nullptr, nullptr, nullptr, nullptr);
    SysFreeString(blank);
  }

  bool isHtml = IsHtml(text_);
  size_t textLength = std::strlen(text_);
  size_t capacity = DocumentCapacity(textLength);
  auto* block = static_cast<char*>(GlobalAlloc(GPTR, capacity));
  if (!block) return;
  bool utf8 = DocumentInUtf8();

  size_t length = 0;
  auto append = [&](const char* piece, size_t n) {
    std::memcpy(block + length, piece, n);
    length += n;
  };
  append(kHtmlOpen, sizeof kHtmlOpen - 1);
  if (utf8) {
    append(kHeadStart, sizeof kHeadStart - 1);
    append(kHeadCharset, sizeof kHeadCharset - 1);
  }
  const char* body = text_;
  while (*body == ' ' || *body == '\t' || *body == '\r' || *body == '\n') ++body;
  if (StartsWithNoCase(body, kHtmlOpen)) {
    // The text is a whole document already: no second <html> element.
    body += sizeof kHtmlOpen - 1;
    append(body, std::strlen(body));
  } else {
    append(text_, textLength);
    append(kHtmlClose, sizeof kHtmlClose - 1);
  }
  block[length] = 0;
  if (!isHtml) PlainTextToHtml(block);
  size_t documentLength = 0;
  if (utf8 && ConvertToUtf8(block, capacity)) {
    documentLength = 3 + std::strlen(block + 3);
  } else {
    // Spoil the charset name so that the browser reads its default code page.
    // The head comes before the text, so the first match is the head's.
    if (char* charset = utf8 ? std::strstr(block, kHeadCharset) : nullptr) *charset = '_';
    documentLength = std::strlen(block);
  }

  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return;
  }
  // The document ends with its text, not with the zero bytes behind it.
  ULARGE_INTEGER size;
  size.QuadPart = documentLength;
  stream->SetSize(size);

  IDispatch* document = nullptr;
  DWORD start = GetTickCount();
  DWORD limit = g_browser == Browser::Renders ? kDocumentWaitMs : kFirstDocumentWaitMs;
  for (;;) {
    if (SUCCEEDED(webBrowser_->get_Document(&document)) && document) break;
    document = nullptr;
    if (GetTickCount() - start >= limit) break;
    // The control needs its posted, sent and paint messages to load; the
    // user's keys and clicks stay queued for the dialog's own loop. Handled
    // here they would miss the dialog's keyboard handling (a Return typed
    // as the window appeared did not press Install), or run the dialog's
    // commands in the middle of this wait.
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0,
                     PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      // Nothing to dispatch: wait a little rather than spin.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20,
                                QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE | QS_TIMER | QS_HOTKEY);
    }
  }
  if (document) {
    if (auto* persist = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
      persist->InitNew();
      loaded_ = SUCCEEDED(persist->Load(stream));
      persist->Release();
    }
    document->Release();
  }
  stream->Release();
}

void HtmlPane::CloseBrowser() {
  IUnknown* browser = site_->browser;
  if (!browser) return;
  if (auto* object = Query<IOleObject>(browser, IID_IOleObject)) {
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    object->Release();
  }
  if (auto* inPlace = Query<IOleInPlaceObject>(browser, IID_IOleInPlaceObject)) {
    inPlace->UIDeactivate();
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  ReleaseAndClear(site_->browser);
}

void HtmlPane::ShowText(HINSTANCE instance, HWND placeholder, const char* text) {
  if (!oleTried_) {
    oleTried_ = true;
    oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
    InitCommonControls();
  }
  loaded_ = false;
  ShowWindow(placeholder, SW_HIDE);

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;
  windowClass.lpfnWndProc = PaneWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kPaneClass;
  RegisterClassExA(&windowClass);  // fails harmlessly when already registered
  instance_ = instance;

  text_ = text;
  HWND parent = GetParent(placeholder);
  RECT rect;
  GetWindowRect(placeholder, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);

  DestroyPaneWindow();
  HWND window = CreateWindowExA(0, kPaneClass, "", WS_CHILD, rect.left + 1, rect.top,
                                rect.right - rect.left - 2, rect.bottom - rect.top, parent, nullptr,
                                instance, this);
  if (window) {
    window_ = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (g_browser == Browser::Unknown) g_browser = loaded_ ? Browser::Renders : Browser::Fails;
  if (loaded_) {
    text_ = nullptr;
    return;
  }

  // No browser: the placeholder shows the text as plain text.
  DestroyPaneWindow();
  ShowWindow(placeholder, SW_SHOW);
  size_t capacity = DocumentCapacity(std::strlen(text));
  auto* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer) {
    std::strcpy(buffer, text);
    if (!IsHtml(buffer)) PlainTextToHtml(buffer);
    ShowPlainText(placeholder, buffer);
    std::free(buffer);
  }
  text_ = nullptr;
}

namespace {

constexpr char kBoldOn[] = "\x01";
constexpr char kBoldOff[] = "\x02";

bool IsRichEdit(HWND control) {
  char name[64] = {};
  GetClassNameA(control, name, sizeof name);
  CharUpperA(name);
  return std::strstr(name, "RICHEDIT") != nullptr;
}

// The width of a piece of text in the dialog's font, in twips (what
// paragraph indents are given in).
LONG TextTwips(HWND control, const char* text, size_t length) {
  HDC dc = GetDC(control);
  if (!dc) return 0;
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(GetParent(control), WM_GETFONT, 0, 0)));
  SIZE extent = {};
  char piece[64];
  lstrcpynA(piece, text, static_cast<int>(length < sizeof piece ? length + 1 : sizeof piece));
  if (UnicodeWindows()) {
    win32::WideName wide(piece);
    const wchar_t* letters = wide;
    GetTextExtentPoint32W(dc, letters, lstrlenW(letters), &extent);
  } else {
    GetTextExtentPoint32A(dc, piece, lstrlenA(piece), &extent);
  }
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return dpi > 0 ? MulDiv(extent.cx, 1440, dpi) : 0;
}

}  // namespace

// The text's structure in plain lines; in a rich edit control bold stays
// bold. A bullet the code page cannot show becomes a dash.
void HtmlPane::ShowPlainText(HWND control, const char* html) {
  char bullet[8] = "- ";
  BOOL lossy = FALSE;
  char dot[4] = {};
  if (g_leadBytes.utf8) {
    std::memcpy(bullet, "\xE2\x80\xA2 ", 5);
  } else if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\x2022", 1, dot, 3, nullptr,
                                 &lossy) == 1 &&
             !lossy) {
    bullet[0] = dot[0];
  }
  bool rich = IsRichEdit(control);
  PlainTextStyle style;
  style.bullet = bullet;
  // References beyond ASCII only where the text inside is UTF-8.
  style.utf8 = g_leadBytes.utf8;
  if (rich) {
    style.boldOn = kBoldOn;
    style.boldOff = kBoldOff;
  }
  GrowArray<char> text;
  HtmlToPlainText(html, style, text);
  char* plain = text.Data();
  if (!rich) {
    SetTextOf(control, plain);
    return;
  }
  SetWindowTextA(control, "");
  CHARFORMATA format = {};
  format.cbSize = sizeof format;
  format.dwMask = CFM_BOLD;
  bool bold = false;
  size_t bulletLength = std::strlen(bullet);
  for (char* line = plain; *line;) {
    char* lineEnd = std::strchr(line, '\n');
    char* next = lineEnd ? lineEnd + 1 : line + std::strlen(line);
    // A list item's wrapped lines start under its text, not under the
    // bullet: the paragraph's later lines are indented by the item's prefix.
    char* prefixEnd = line;
    while (*prefixEnd == ' ') ++prefixEnd;
    bool item = std::strncmp(prefixEnd, bullet, bulletLength) == 0;
    prefixEnd = item ? prefixEnd + bulletLength : line;
    SendMessageA(control, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
    PARAFORMAT paragraph = {};
    paragraph.cbSize = sizeof paragraph;
    paragraph.dwMask = PFM_OFFSET;
    paragraph.dxOffset = item ? TextTwips(control, line, static_cast<size_t>(prefixEnd - line)) : 0;
    SendMessageA(control, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
    for (char* p = line; p < next;) {
      char* q = p;
      while (q < next && *q != kBoldOn[0] && *q != kBoldOff[0]) ++q;
      char mark = q < next ? *q : 0;
      if (q > p) {
        char kept = *q;
        *q = 0;
        SendMessageA(control, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
        format.dwEffects = bold ? CFE_BOLD : 0;
        SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        ReplaceRichSelection(control, p);
        *q = kept;
      }
      if (mark == 0) break;
      bold = mark == kBoldOn[0];
      p = q + 1;
    }
    line = next;
  }
  SendMessageA(control, EM_SETSEL, 0, 0);
}

void HtmlPane::DestroyPaneWindow() {
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
}

void HtmlPane::Release() {
  DestroyPaneWindow();
  if (oleInitialized_) OleUninitialize();
  oleInitialized_ = false;
  oleTried_ = false;
}

}  // namespace kav::win
