// The control host and the web browser control: the host makes the control
// its window text names; the browser opens local pages only, tells its sinks
// of each navigation with the address, follows a clicked link to a local
// page and ignores one elsewhere, and draws the page (pixels).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/connpoint.h"
#include "platform/web/axhost.h"
#include "platform/web/webbrowser.h"
#include "platform/win32.h"
#include "platform/window/backend.h"
#include "support/test_env.h"
#include "tests/platform/window/win_support.h"

namespace {

// Passed as the host's window text, which is how the host learns which control to create.
constexpr WCHAR kBrowserClassId[] = u"{8856F961-340A-11D0-A96B-00C04FD705A2}";

// A sink that keeps the addresses of NavigateComplete2 as it is handed them.
struct EventSink final : IDispatch {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // IDispatch itself is refused, so a connection point has to ask for the event interface or
    // IUnknown.
    if (iid != IID_IUnknown && iid != DIID_DWebBrowserEvents2) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes: the sink is a member of the fixture, and the count is there only for the tests
  // to read.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // A call of any other shape fails and records nothing, so the number of addresses is the
    // number of well-formed NavigateComplete2 calls.
    if (id != DISPID_NAVIGATECOMPLETE2 || flags != DISPATCH_METHOD || !p || p->cArgs != 2) return E_FAIL;
    // Arguments arrive in reverse order: the address, last in the event's signature, is at index 0
    // and the browser object at index 1. The address is a VARIANT passed by reference that holds a
    // BSTR.
    const VARIANT& address = p->rgvarg[0];
    if (address.vt != (VT_VARIANT | VT_BYREF) || address.pvarVal->vt != VT_BSTR) return E_FAIL;
    if (p->rgvarg[1].vt != VT_DISPATCH || !p->rgvarg[1].pdispVal) return E_FAIL;
    // Copied, because the BSTR belongs to the caller and may be freed after the event.
    addresses.emplace_back(address.pvarVal->bstrVal);
    return S_OK;
  }
  ULONG refs = 0;
  std::vector<std::u16string> addresses;
};

// Stands in as the external object and does nothing but count references. It lives on the test's
// stack, so Release does not delete it, and the count starts at 1 for the test's own hold.
struct CountedDispatch final : IDispatch {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 1;
};

// Two linked pages: the first has a red banner whose link opens the
// second, and an http: link below it.
constexpr char kFirst[] =
    "<html><head><title>First</title></head><body style=\"margin:0\">"
    "<a href=\"second.htm\" style=\"display:block;height:60px;background-color:#ff0000\">next</a>"
    "<a href=\"http://localhost/away.htm\" style=\"display:block;height:60px;background-color:#00ff00\">away</a>"
    "</body></html>";
// Only the top 60 pixels are colored; a point below them, such as y = 90, shows the white page
// background.
constexpr char kSecond[] =
    "<html><body style=\"margin:0\"><div style=\"height:60px;background-color:#0000ff\">two</div></body></html>";

// Builds the whole chain for each test: two pages on disk, a top window, the host window inside
// it, the host's interface, the browser it created, and the event connection with sink_ advised.
// Every step needs the one before it, so the first failed assertion ends SetUp. The interface
// pointers kept as members each own a reference that TearDown gives back.
class WebBrowserControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(win_test::UseWindowBackend(win_test::kHeadless, &why)) << why;
    ASSERT_TRUE(Plat_AxWinInit());
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("first.htm"), kFirst));
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("second.htm"), kSecond));
    // The windows are visible because Pixel reads colors from the composed screen.
    top_ = win_test::MakeTop(40, 40, 320, 240, WS_POPUP | WS_VISIBLE);
    host_ = CreateWindowExW(0, PLAT_AXHOST_CLASS, kBrowserClassId, WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top_,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(Plat_AxGetHost(host_, &unknown), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IAxWinHostWindow, reinterpret_cast<void**>(&hostWindow_)), S_OK);
    // hostWindow_ holds its own reference from QueryInterface, so this temporary one can go.
    unknown->Release();
    ASSERT_EQ(hostWindow_->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_)), S_OK);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(DIID_DWebBrowserEvents2, &point_), S_OK);
    container->Release();
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped halfway, hence the null checks. A test may
    // already have unadvised the sink; the second call then only returns an error, which is
    // ignored here.
    if (point_) {
      point_->Unadvise(cookie_);
      point_->Release();
    }
    if (browser_) browser_->Release();
    if (hostWindow_) hostWindow_->Release();
    win_test::Reset();
    if (top_ && IsWindow(top_)) DestroyWindow(top_);
  }

  // Navigates to the address and runs the pending messages before returning, so the caller can
  // check the location, the sink and the pixels at once. VariantClear frees the string.
  HRESULT Go(const std::u16string& address) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(address.c_str());
    const HRESULT hr = browser_->Navigate2(&v, nullptr, nullptr, nullptr, nullptr);
    VariantClear(&v);
    win_test::Pump();
    return hr;
  }
  // A null string and an empty one both come back as empty text. The caller owns the BSTR, so it
  // is freed after the copy.
  std::u16string Location() {
    BSTR s = nullptr;
    EXPECT_EQ(browser_->get_LocationURL(&s), S_OK);
    std::u16string out(s ? s : u"");
    SysFreeString(s);
    return out;
  }
  // The control's window is the host's first child; it is looked up on each use rather than
  // stored.
  HWND View() { return GetWindow(host_, GW_CHILD); }
  // Sends the button messages straight to the control's window, so x and y are its client
  // coordinates and no mouse position is involved. The pump lets a navigation started by the click
  // finish.
  void Click(int x, int y) {
    SendMessageW(View(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(View(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    win_test::Pump();
  }
  // The host's pixel at a client point, as drawn on the screen.
  COLORREF Pixel(int x, int y) {
    // Both windows are painted before the screen is composed, or the pixel could still show the
    // previous page.
    UpdateWindow(top_);
    UpdateWindow(View());
    win_test::Pump();
    POINT p{x, y};
    ClientToScreen(host_, &p);
    const SIZE screen = Plat_ScreenSize();
    std::vector<uint32_t> px(static_cast<size_t>(screen.cx) * screen.cy);
    Plat_ComposeScreen(px.data(), screen.cx, screen.cy);
    // The screen is stored row by row, so a point is at y * width + x.
    const uint32_t c = px[static_cast<size_t>(p.y) * screen.cx + p.x];
    // Composed pixels hold red in the high byte of the three and COLORREF holds it in the low one.
    // 0x00FF0000 gives red 255, green 0 and blue 0, which is RGB(255, 0, 0).
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
  }
  std::u16string FileAddress(const char* name) { return u"file:///" + dir_.winPath(name); }

  tarn_test::TempDir dir_;
  HWND top_ = nullptr;
  HWND host_ = nullptr;
  IAxWinHostWindow* hostWindow_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  IConnectionPoint* point_ = nullptr;
  DWORD cookie_ = 0;
  EventSink sink_;
};

TEST_F(WebBrowserControl, OpensLocalPagesAndTellsItsSinks) {
  EXPECT_EQ(Location(), u"");
  const std::u16string first = FileAddress("first.htm");
  ASSERT_EQ(Go(first), S_OK);
  EXPECT_EQ(Location(), first);
  ASSERT_EQ(sink_.addresses.size(), 1u);
  EXPECT_EQ(sink_.addresses[0], first);
  EXPECT_EQ(Pixel(20, 20), RGB(255, 0, 0));

  // Elsewhere, or a page that is not there: refused, the page stays.
  EXPECT_EQ(Go(u"http://localhost/away.htm"), E_ACCESSDENIED);
  EXPECT_EQ(Go(u"javascript:alert(1)"), E_ACCESSDENIED);
  // A local address whose file is missing gives E_FAIL, which sets it apart from an address
  // refused for its scheme.
  EXPECT_EQ(Go(FileAddress("missing.htm")), E_FAIL);
  EXPECT_EQ(Location(), first);
  EXPECT_EQ(sink_.addresses.size(), 1u);

  // An unadvised sink hears no more.
  ASSERT_EQ(point_->Unadvise(cookie_), S_OK);
  // The cookie is used up by the first call.
  EXPECT_EQ(point_->Unadvise(cookie_), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(Go(FileAddress("second.htm")), S_OK);
  EXPECT_EQ(sink_.addresses.size(), 1u);
  // The connection point has dropped its reference along with the connection.
  EXPECT_EQ(sink_.refs, 0u);
}

TEST_F(WebBrowserControl, AClickedLinkOpensALocalPageOnly) {
  ASSERT_EQ(Go(FileAddress("first.htm")), S_OK);
  // The http: link: nothing happens.
  Click(20, 90);
  EXPECT_EQ(Location(), FileAddress("first.htm"));
  // y = 90 lies in the second link, which covers 60 to 119, so green shows that the first page is
  // still drawn.
  EXPECT_EQ(Pixel(20, 90), RGB(0, 255, 0));
  // The local link: the second page, told to the sink.
  Click(20, 20);
  EXPECT_EQ(Location(), FileAddress("second.htm"));
  // One address from Go and one from the local link; the ignored click added none.
  ASSERT_EQ(sink_.addresses.size(), 2u);
  EXPECT_EQ(sink_.addresses[1], FileAddress("second.htm"));
  EXPECT_EQ(Pixel(20, 20), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(20, 90), RGB(255, 255, 255));
}

TEST_F(WebBrowserControl, TheHostKeepsAmbientsAndTheExternalObject) {
  IAxWinAmbientDispatch* ambient = nullptr;
  ASSERT_EQ(hostWindow_->QueryInterface(IID_IAxWinAmbientDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
  VARIANT_BOOL allow = VARIANT_FALSE;
  EXPECT_EQ(ambient->get_AllowContextMenu(&allow), S_OK);
  EXPECT_EQ(allow, VARIANT_TRUE);
  EXPECT_EQ(ambient->put_AllowContextMenu(VARIANT_FALSE), S_OK);
  EXPECT_EQ(ambient->get_AllowContextMenu(&allow), S_OK);
  EXPECT_EQ(allow, VARIANT_FALSE);
  ambient->Release();

  CountedDispatch external;
  EXPECT_EQ(hostWindow_->SetExternalDispatch(&external), S_OK);
  // One reference is the test's own and one the host's.
  EXPECT_EQ(external.refs, 2u);
  // The host window goes: the control and the external object are let go.
  DestroyWindow(host_);
  EXPECT_EQ(external.refs, 1u);
  IWebBrowser2* none = nullptr;
  // hostWindow_ still holds a reference, so the host object outlives its window and can answer,
  // but it no longer has a control to hand out.
  EXPECT_EQ(hostWindow_->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
  IUnknown* gone = nullptr;
  EXPECT_EQ(Plat_AxGetHost(host_, &gone), E_INVALIDARG);
  // A live window that is not a control host is refused in the same way as a destroyed one.
  EXPECT_EQ(Plat_AxGetHost(top_, &gone), E_INVALIDARG);
}

TEST_F(WebBrowserControl, AHostNamingNoKnownClassHostsNothing) {
  HWND empty = CreateWindowExW(0, PLAT_AXHOST_CLASS, u"{00000000-0000-0000-0000-00000000ABCD}", WS_CHILD, 0, 0, 10,
                               10, top_, nullptr, nullptr, nullptr);
  // An unknown class does not make window creation fail; the host exists with no control and no
  // child window.
  ASSERT_NE(empty, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(Plat_AxGetHost(empty, &unknown), S_OK);
  IAxWinHostWindow* host = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IAxWinHostWindow, reinterpret_cast<void**>(&host)), S_OK);
  IWebBrowser2* browser = nullptr;
  EXPECT_EQ(host->QueryControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)), E_NOINTERFACE);
  EXPECT_EQ(GetWindow(empty, GW_CHILD), nullptr);
  host->Release();
  unknown->Release();
}

}  // namespace
