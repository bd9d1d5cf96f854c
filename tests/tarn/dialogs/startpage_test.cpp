// The start page dialog: the event sink follows NavigateComplete2 and
// nothing else; the dialog opens the program's "Show Me How" page from its
// resources, keeps "Show at Startup" in the preference, lays its controls
// out when it grows and never shrinks below its first size, and closes
// itself when the page cannot be opened.
#include "dialogs/startpage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/web/webbrowser.h"
#include "platform/web/webpage.h"
#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/appstate.h"
#include "shell/startpage_show.h"
#include "support/test_env.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// Handles queued messages until the queue is empty, those posted by a handler included, and
// returns without waiting for more. Closing and layout that go through posted messages are
// therefore done when the tests look at the result.
void StartPageTest_Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The result only points at the caller's array, so the array must outlive each Invoke that uses
// it. The zero means there are no named arguments.
DISPPARAMS StartPageTest_Params(VARIANT* args, UINT count) { return DISPPARAMS{args, nullptr, count, 0}; }

TEST(StartPageSink, FollowsNavigateCompleteOnly) {
  tKVSTARTPAGE page{};
  ASSERT_EQ(StartPage_SetUrl(&page, u"res://x/ShowMe.htm"), S_OK);
  IDispatch* sink = StartPage_CreateSink(&page);
  ASSERT_NE(sink, nullptr);
  // The count starts at 0: the first reference is the caller's.
  EXPECT_EQ(sink->AddRef(), 1u);
  void* out = nullptr;
  // The sink answers for the event interface but refuses plain IDispatch, and a refusal must leave
  // the out pointer null.
  EXPECT_EQ(sink->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(sink->QueryInterface(DIID_DWebBrowserEvents2, &out), S_OK);
  // QueryInterface raised the count from 1 to 2, so this Release gives back 1 and the sink stays
  // alive for the calls below.
  EXPECT_EQ(static_cast<IDispatch*>(out)->Release(), 1u);

  VARIANT address;
  VariantInit(&address);
  address.vt = VT_BSTR;
  address.bstrVal = SysAllocString(u"res://x/Two.htm");
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  // Automation passes arguments last first: args[0] is the event's second parameter, the address
  // as a VARIANT by reference, and args[1] is its first, the browser object.
  args[0].vt = VT_VARIANT | VT_BYREF;
  args[0].pvarVal = &address;
  args[1].vt = VT_DISPATCH;
  DISPPARAMS params = StartPageTest_Params(args, 2);

  // Invoke's interface argument is reserved and must be IID_NULL. Even the sink's own event
  // interface is refused there, before the address is touched.
  const IID other = DIID_DWebBrowserEvents2;
  EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, other, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(std::u16string(page.url), u"res://x/ShowMe.htm");
  // Another event, or the property form, leaves the address.
  EXPECT_EQ(sink->Invoke(250, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, nullptr, nullptr,
                         nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(std::u16string(page.url), u"res://x/ShowMe.htm");
  // The right event without parameters must be survived: there is no argument array to read an
  // address from.
  EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // NavigateComplete2 itself: the new address, and still "not found".
  EXPECT_EQ(sink->Invoke(DISPID_NAVIGATECOMPLETE2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(std::u16string(page.url), u"res://x/Two.htm");
  // This variant owns the string and args[0] merely points to it, so it is cleared once, here, and
  // the arguments are not.
  VariantClear(&address);
  EXPECT_EQ(sink->Release(), 0u);
  StartPage_Free(&page);
}

TEST(StartPageSink, TitleAndAddressAreCopies) {
  tKVSTARTPAGE page{};
  // Longer than the title field: the copy stops at KVSTARTPAGE_TITLE_MAX - 1 characters, which
  // leaves one place for the terminating zero.
  std::u16string long_(400, u'T');
  StartPage_SetTitle(&page, long_.c_str());
  EXPECT_EQ(std::u16string(page.title), long_.substr(0, KVSTARTPAGE_TITLE_MAX - 1));
  StartPage_SetTitle(&page, nullptr);
  EXPECT_EQ(page.title[0], 0);
  WCHAR address[] = u"file:///a.htm";
  ASSERT_EQ(StartPage_SetUrl(&page, address), S_OK);
  // Writing to the caller's buffer afterwards shows that the page holds its own copy of the
  // address.
  address[0] = u'X';
  EXPECT_EQ(std::u16string(page.url), u"file:///a.htm");
  EXPECT_EQ(StartPage_SetUrl(nullptr, address), E_INVALIDARG);
  StartPage_Free(&page);
  EXPECT_EQ(page.url, nullptr);
}

// Each test gets a fresh page record and a visible owner window. The dialog changes two globals,
// the startup preference and the open flag; the preference is put back to its saved value and the
// flag is cleared after each test, so no test depends on the one before.
class StartPageDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    KvControls_Initialize(GetModuleHandleW(nullptr), FALSE);
  }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    saved_ = g_kvPrefs.showGettingStartedTutor;
    owner_ = CreateWindowExW(0, u"STATIC", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 700, nullptr, nullptr,
                             nullptr, nullptr);
  }
  void TearDown() override {
    // The dialog goes before StartPage_Free because it works on page_. A dialog that has already
    // closed itself is skipped by the IsWindow check.
    if (page_.dialog && IsWindow(page_.dialog)) DestroyWindow(page_.dialog);
    StartPage_Free(&page_);
    g_kvPrefs.showGettingStartedTutor = saved_;
    g_kvStartPageOpen = FALSE;
    if (owner_ && IsWindow(owner_)) DestroyWindow(owner_);
  }
  // Sets the open flag first, so that a later FALSE proves the dialog's own closing cleared it.
  // Returns null when the dialog could not be created.
  HWND Open(const std::u16string& address) {
    EXPECT_EQ(StartPage_SetUrl(&page_, address.c_str()), S_OK);
    g_kvStartPageOpen = TRUE;
    HWND dialog = StartPage_CreateModeless(&page_, owner_);
    StartPageTest_Pump();
    return dialog;
  }
  // GetWindowRect answers in screen coordinates; mapping the rectangle as two points makes it
  // relative to the dialog's client area, so moving the dialog does not change the result.
  static RECT ChildRect(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // The outer size with frame and caption, the same measure that SetWindowPos and ptMinTrackSize
  // use.
  static SIZE SizeOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }

  tKVSTARTPAGE page_{};
  HWND owner_ = nullptr;
  BOOL saved_ = FALSE;
};

TEST_F(StartPageDialog, ShowsTheResourcePageAndKeepsShowAtStartup) {
  g_kvPrefs.showGettingStartedTutor = TRUE;
  const std::u16string address = App_StartPageAddress(KVSTARTPAGE_SHOWME);
  HWND dialog = Open(address);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(page_.browser, nullptr);
  EXPECT_EQ(std::u16string(page_.url), address);
  BSTR location = nullptr;
  ASSERT_EQ(page_.browser->get_LocationURL(&location), S_OK);
  EXPECT_EQ(std::u16string(location), address);
  SysFreeString(location);
  EXPECT_EQ(IsDlgButtonChecked(dialog, KVSTARTPAGE_SHOWATSTARTUP), BST_CHECKED);
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME);

  CheckDlgButton(dialog, KVSTARTPAGE_SHOWATSTARTUP, BST_UNCHECKED);
  // Sent as a click on the Close button would arrive. The box was unchecked just before, so the
  // preference must turn from TRUE to FALSE on this way out.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  StartPageTest_Pump();
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(g_kvPrefs.showGettingStartedTutor);
  EXPECT_FALSE(g_kvStartPageOpen);
  EXPECT_EQ(page_.browser, nullptr);
}

TEST_F(StartPageDialog, GrowsItsControlsAndRefusesToShrink) {
  HWND dialog = Open(App_StartPageAddress(KVSTARTPAGE_SHOWME));
  ASSERT_NE(dialog, nullptr);
  const SIZE first = SizeOf(dialog);
  const RECT browser = ChildRect(dialog, KVSTARTPAGE_BROWSER);
  const RECT check = ChildRect(dialog, KVSTARTPAGE_SHOWATSTARTUP);
  const RECT close = ChildRect(dialog, IDOK);

  // The frame keeps its thickness, so the client area also grows by 60 and 40. The browser takes
  // up both, while the check box and Close only move down by 40.
  SetWindowPos(dialog, nullptr, 0, 0, first.cx + 60, first.cy + 40, SWP_NOMOVE | SWP_NOZORDER);
  StartPageTest_Pump();
  const RECT browserNow = ChildRect(dialog, KVSTARTPAGE_BROWSER);
  EXPECT_EQ(browserNow.left, browser.left);
  EXPECT_EQ(browserNow.top, browser.top);
  EXPECT_EQ(browserNow.right, browser.right + 60);
  EXPECT_EQ(browserNow.bottom, browser.bottom + 40);
  const RECT checkNow = ChildRect(dialog, KVSTARTPAGE_SHOWATSTARTUP);
  EXPECT_EQ(checkNow.left, check.left);
  EXPECT_EQ(checkNow.top, check.top + 40);
  // Close: centred on the browser's new width.
  const RECT closeNow = ChildRect(dialog, IDOK);
  const int w = close.right - close.left;
  EXPECT_EQ(closeNow.right - closeNow.left, w);
  // Half of the browser's spare width lies left of the button: a browser 500 wide and a button 80
  // wide give an offset of 210. The division drops an odd pixel.
  EXPECT_EQ(closeNow.left, browserNow.left + ((browserNow.right - browserNow.left) - w) / 2);
  EXPECT_EQ(closeNow.top, close.top + 40);
  // The grip stays in the bottom-right corner.
  RECT client{};
  GetClientRect(dialog, &client);
  const RECT grip = ChildRect(dialog, KVSTARTPAGE_GRIP);
  EXPECT_EQ(grip.right, client.right);
  EXPECT_EQ(grip.bottom, client.bottom);

  // The tracking size is the first size.
  MINMAXINFO info{};
  // Asked after the dialog has grown, so an answer taken from the current size would be 60 and 40
  // too large.
  SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, first.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, first.cy);
}

TEST_F(StartPageDialog, APageThatCannotOpenClosesTheDialog) {
  EXPECT_EQ(Open(u"file:///no/such/folder/getstart_gc.htm"), nullptr);
  EXPECT_FALSE(g_kvStartPageOpen);
  EXPECT_EQ(page_.browser, nullptr);
  // An http address is refused like the missing file. Open sets the flag to TRUE again, so the
  // check after it tests this second failure by itself.
  EXPECT_EQ(Open(u"http://localhost/ShowMe.htm"), nullptr);
  EXPECT_FALSE(g_kvStartPageOpen);
}

TEST_F(StartPageDialog, AddressesOfThePages) {
  WCHAR program[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::u16string path(program, n);
  EXPECT_EQ(App_StartPageAddress(KVSTARTPAGE_SHOWME), u"res://" + path + u"/ShowMe.htm");
  // The + 1 keeps the trailing separator: "C:\a\b.exe" becomes "C:\a\", and the page's name can
  // follow directly.
  const std::u16string folder = path.substr(0, path.find_last_of(u"\\/") + 1);
  EXPECT_EQ(App_StartPageAddress(KVSTARTPAGE_WELCOME), u"file:///" + folder + u"getstart_gc.htm");
  // A number that stands for no page gives an empty address, with no fallback to another page.
  EXPECT_EQ(App_StartPageAddress(7), u"");
}

// "Show Me How" comes from the language file when the language is not
// English and the file holds the page; in English from the program.
TEST_F(StartPageDialog, ShowMeComesFromTheLanguageFileOfAnotherLanguage) {
  HMODULE module = LoadLibraryW(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/langmodule.so").c_str());
  ASSERT_NE(module, nullptr);
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, module, 0, 0), S_OK);
  const HKVLANG before = App_State().lang;
  App_State().lang = lang;
  // Read while the language is still English: the same language object gives the program's own
  // page here and the language file's page after the switch.
  const std::u16string english = App_StartPageAddress(KVSTARTPAGE_SHOWME);
  ASSERT_TRUE(KvLang_UpdateKernelLCID(lang, 0x0407, 0));
  const std::u16string german = App_StartPageAddress(KVSTARTPAGE_SHOWME);
  KvLang_UpdateKernelLCID(lang, 1033, 0);
  // The global gets its old handle back before the close, so it never refers to a closed language.
  // The module is freed last, since the language was opened on it.
  App_State().lang = before;
  KvLang_Close(lang);
  FreeLibrary(module);

  EXPECT_EQ(english, u"res://" + Plat_ModulePath(GetModuleHandleW(nullptr)) + u"/ShowMe.htm");
  const std::u16string ending = u"langmodule.LNG/ShowMe.htm";
  // Sizes are unsigned: with a shorter address the subtraction below would wrap round, so the test
  // stops here instead.
  ASSERT_GE(german.size(), ending.size());
  EXPECT_EQ(german.substr(german.size() - ending.size()), ending);
  std::string bytes;
  // The language is closed and its module freed by now, so the address alone must be enough to
  // find and read the page.
  ASSERT_TRUE(Plat_WebReadPage(german, &bytes));
  EXPECT_NE(bytes.find("Zeig mir wie"), std::string::npos);
}

}  // namespace
