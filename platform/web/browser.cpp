// The web browser control's object and window: navigation, the page's
// drawing and scrolling, link clicks, and NavigateComplete2 for its sinks.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/web/axhost.h"
#include "platform/web/htmlview.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webpage.h"
#include "platform/win32.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Joins an HTML view to a window and to event sinks. Addresses come from Navigate2 or from a
// clicked link, and both end in Navigate, which reads the page, loads it into the view, lays it
// out and tells the sinks. WebViewProc finds the object through the window's extra bytes and
// passes messages to OnMessage. Painting, hit tests and scrolling share scroll_, the page's offset
// in pixels, which Relayout and ScrollTo keep within the page.
constexpr WCHAR kViewClass[] = u"PlatWebView";
// Posted to the view: go to the address a click left in `pending`. A page
// is never replaced while its own click is being handled.
constexpr UINT kNavigatePending = WM_USER + 0x100;
constexpr int kLineStep = 16;

LRESULT CALLBACK WebViewProc(HWND h, UINT m, WPARAM w, LPARAM l);

class WebBrowser final
    : public PlatComObject<IWebBrowser2, IConnectionPointContainer, IConnectionPoint, IPlatAxControl> {
 public:
  WebBrowser() = default;

  // IDispatch: the control offers no automation by name.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT STDMETHODCALLTYPE Navigate2(VARIANT* address, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override {
    if (!address) return E_INVALIDARG;
    const VARIANT* v = address;
    // The address may come as a reference to another variant; one such level is followed.
    if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
    if (v->vt != VT_BSTR || !v->bstrVal) return E_INVALIDARG;
    // The length comes from the BSTR itself, not from a search for a terminator.
    return Navigate(std::u16string(v->bstrVal, SysStringLen(v->bstrVal)));
  }

  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(location_.data(), static_cast<UINT>(location_.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // IConnectionPointContainer: one point, for DWebBrowserEvents2.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The control is its own single connection point, so a match returns this object with one more
    // reference.
    if (iid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    *out = this;
    AddRef();
    return S_OK;
  }

  // IConnectionPoint.
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    if (!iid) return E_POINTER;
    *iid = DIID_DWebBrowserEvents2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    if (!out) return E_POINTER;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IDispatch* events = nullptr;
    // The reference gained here belongs to sinks_ until Unadvise or the destructor releases it.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&events))) || !events)
      return CONNECT_E_CANNOTCONNECT;
    // Cookies count up from 1 and are not handed back: after sink 1 leaves, the next one gets 2.
    sinks_.push_back({++lastCookie_, events});
    *cookie = lastCookie_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first != cookie) continue;
      IDispatch* sink = it->second;
      // Erased before Release, because releasing may run sink code that calls back and changes the
      // list.
      sinks_.erase(it);
      sink->Release();
      return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // IPlatAxControl.
  HRESULT STDMETHODCALLTYPE CreateControlWindow(HWND parent, IUnknown*, HWND* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // One window at a time; WM_NCDESTROY clears window_, after which a new one can be made.
    if (window_) return E_UNEXPECTED;
    RegisterViewClass();
    RECT r{};
    GetClientRect(parent, &r);
    // The last argument carries this object to WM_NCCREATE, where WebViewProc stores it.
    window_ = CreateWindowExW(0, kViewClass, u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS, 0, 0,
                              r.right, r.bottom, parent, nullptr, nullptr, this);
    if (!window_) return E_FAIL;
    *out = window_;
    return S_OK;
  }

  LRESULT OnMessage(HWND h, UINT m, WPARAM w, LPARAM l);

 private:
  ~WebBrowser() override {
    for (auto& s : sinks_) s.second->Release();
    if (window_) {
      // With the slot cleared, the messages DestroyWindow sends go to DefWindowProcW and not into
      // an object being destroyed.
      SetWindowLongPtrW(window_, 0, 0);
      DestroyWindow(window_);
    }
  }

  static void RegisterViewClass() {
    static std::once_flag once;
    std::call_once(once, [] {
      PlatRegisterSystemClass(kViewClass, WebViewProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                              nullptr);
    });
  }

  // The location and scroll position change only once the page has loaded. A refused or unreadable
  // address leaves both as they were, and no sink is told.
  HRESULT Navigate(const std::u16string& address) {
    if (!Plat_WebIsOpenable(address)) return E_ACCESSDENIED;
    std::string bytes;
    if (!Plat_WebReadPage(address, &bytes)) return E_FAIL;
    if (!view_.Load(bytes)) return E_FAIL;
    location_ = address;
    scroll_ = 0;
    Relayout();
    if (window_) InvalidateRect(window_, nullptr, TRUE);
    FireNavigateComplete();
    return S_OK;
  }

  void FireNavigateComplete() {
    // A sink may unadvise, or release the control, while it is told.
    PlatComPtr<WebBrowser> self(this);
    // A copy is walked, since a sink that calls Advise or Unadvise changes sinks_ and would
    // invalidate the loop's iterator.
    std::vector<PlatComPtr<IDispatch>> sinks;
    for (auto& s : sinks_) sinks.emplace_back(s.second);
    for (auto& sink : sinks) {
      VARIANT address;
      VariantInit(&address);
      address.vt = VT_BSTR;
      address.bstrVal = SysAllocStringLen(location_.data(), static_cast<UINT>(location_.size()));
      VARIANT args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      // DISPPARAMS holds arguments last first: the address, the event's second parameter, is
      // args[0], and the browser is args[1].
      args[0].vt = VT_VARIANT | VT_BYREF;
      args[0].pvarVal = &address;
      args[1].vt = VT_DISPATCH;
      args[1].pdispVal = static_cast<IWebBrowser2*>(this);
      DISPPARAMS params{args, nullptr, 2, 0};
      sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
      // Frees the address string. args[1] is not cleared because no reference was added for it.
      VariantClear(&address);
    }
  }

  void Relayout() {
    if (!window_) return;
    RECT r{};
    GetClientRect(window_, &r);
    pageHeight_ = view_.Layout(r.right, r.bottom);
    // The range ends at the height less one because the scroll bar counts its page as part of the
    // range. A page 1000 high in a window of 300 gives 0 to 999 with a page of 300, so the thumb
    // stops at 999 - 300 + 1 = 700, the same as most.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, pageHeight_ > 0 ? pageHeight_ - 1 : 0,
                  static_cast<UINT>(r.bottom > 0 ? r.bottom : 0), 0, 0};
    const int most = pageHeight_ - r.bottom;
    // A taller window can leave the old offset too far down: at 700, growing from 300 to 400 makes
    // most 600 and pulls scroll_ back to 600. A page that fits goes to 0.
    scroll_ = most <= 0 ? 0 : (scroll_ > most ? most : scroll_);
    si.nPos = scroll_;
    SetScrollInfo(window_, SB_VERT, &si, TRUE);
  }

  void ScrollTo(int position) {
    RECT r{};
    GetClientRect(window_, &r);
    const int most = pageHeight_ - r.bottom;
    if (position > most) position = most;
    // Tested after the upper bound on purpose: a page 200 high in a window of 300 gives most =
    // -100, and this brings the position back to 0.
    if (position < 0) position = 0;
    if (position == scroll_) return;
    scroll_ = position;
    SetScrollPos(window_, SB_VERT, scroll_, TRUE);
    InvalidateRect(window_, nullptr, FALSE);
  }

  HWND window_ = nullptr;
  PlatHtmlView view_;
  std::u16string location_;
  std::u16string pending_;
  int scroll_ = 0;
  int pageHeight_ = 0;
  // Each entry is a cookie and a sink reference owned by this object.
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  DWORD lastCookie_ = 0;
};

LRESULT WebBrowser::OnMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SIZE: Relayout(); return 0;
    // WM_PAINT fills the background itself, so a separate erase would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // Drawn shifted up by the scroll offset: at scroll_ 100, page row 150 appears at window
        // row 50.
        view_.Draw(dc, 0, -scroll_, ps.rcPaint);
      }
      EndPaint(h, &ps);
      return 0;
    }
    // The view needs the focus for WM_KEYDOWN and the wheel to reach it.
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_LBUTTONUP: {
      // Turns a window row into a page row, the reverse of painting: row 50 at scroll_ 100 is page
      // row 150.
      const std::u16string link = view_.Click(GET_X_LPARAM(l), GET_Y_LPARAM(l) + scroll_);
      if (link.empty()) return 0;
      const std::u16string target = Plat_WebResolve(location_, link);
      // Only local pages open; a link elsewhere does nothing.
      if (!Plat_WebIsOpenable(target)) return 0;
      pending_ = target;
      PostMessageW(h, kNavigatePending, 0, 0);
      return 0;
    }
    case WM_MOUSEMOVE:
      SetCursor(LoadCursorW(nullptr, view_.LinkAt(GET_X_LPARAM(l), GET_Y_LPARAM(l) + scroll_) ? IDC_HAND : IDC_ARROW));
      return 0;
    // TRUE keeps the class arrow from replacing the cursor WM_MOUSEMOVE chose; borders and the
    // scroll bar get the default handling.
    case WM_SETCURSOR: return LOWORD(l) == HTCLIENT ? TRUE : DefWindowProcW(h, m, w, l);
    // Pages get no context menu, whatever the ambient allows.
    case WM_CONTEXTMENU: return 0;
    case kNavigatePending: {
      // Taken and emptied in one step. After two quick clicks the first message opens the later
      // target and the second finds nothing to do.
      const std::u16string target = std::exchange(pending_, std::u16string());
      if (!target.empty()) Navigate(target);
      return 0;
    }
    case WM_VSCROLL: {
      RECT r{};
      GetClientRect(h, &r);
      switch (LOWORD(w)) {
        case SB_LINEUP: ScrollTo(scroll_ - kLineStep); break;
        case SB_LINEDOWN: ScrollTo(scroll_ + kLineStep); break;
        case SB_PAGEUP: ScrollTo(scroll_ - r.bottom); break;
        case SB_PAGEDOWN: ScrollTo(scroll_ + r.bottom); break;
        case SB_TOP: ScrollTo(0); break;
        // Deliberately past the end; ScrollTo cuts it back to the last full window of the page.
        case SB_BOTTOM: ScrollTo(pageHeight_); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(static_cast<short>(HIWORD(w))); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      // The high word is signed, with 120 to a notch. One notch up gives 120 / 120 * 3 * 16 = 48,
      // so the page moves 48 pixels towards its top.
      ScrollTo(scroll_ - static_cast<short>(HIWORD(w)) / 120 * 3 * kLineStep);
      return 0;
    // In a dialog the arrows still scroll the page.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      // Keys are resent as scroll bar messages, so they use the same steps and limits.
      if (w == VK_DOWN) SendMessageW(h, WM_VSCROLL, SB_LINEDOWN, 0);
      if (w == VK_UP) SendMessageW(h, WM_VSCROLL, SB_LINEUP, 0);
      if (w == VK_NEXT) SendMessageW(h, WM_VSCROLL, SB_PAGEDOWN, 0);
      if (w == VK_PRIOR) SendMessageW(h, WM_VSCROLL, SB_PAGEUP, 0);
      return 0;
    // The window can go first, with its parent. Clearing the handle keeps the destructor from
    // destroying it again.
    case WM_NCDESTROY: window_ = nullptr; return 0;
    default: return DefWindowProcW(h, m, w, l);
  }
}

LRESULT CALLBACK WebViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Messages sent before this one find an empty slot and get the default handling.
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* browser = reinterpret_cast<WebBrowser*>(GetWindowLongPtrW(h, 0));
  if (!browser) return DefWindowProcW(h, m, w, l);
  // Cleared before the last message is handed on, so nothing later reaches the object through this
  // window.
  if (m == WM_NCDESTROY) SetWindowLongPtrW(h, 0, 0);
  return browser->OnMessage(h, m, w, l);
}

// The constant exists for its initializer: the comma expression registers the class while static
// objects are set up, then yields true.
const bool kWebBrowserClassAdded = (Plat_AddBuiltInClass(CLSID_WebBrowser, PlatCreateObject<WebBrowser>), true);

}  // namespace
