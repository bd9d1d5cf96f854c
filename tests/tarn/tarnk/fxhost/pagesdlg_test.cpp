// The plug-in pages window driven headless by control id: a chain of the
// kit's three-page plug-in and its one-page presets plug-in.
#include "tarnk/fxhost/pagesdlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/proppages.h"
#include "tarnk/fxhost/wrapper.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Global because the graph is given a null context for its callback. It outlives each test, so
// SetUp empties it at the start, and again after building the chain to drop whatever that
// reported.
std::vector<UINT> g_pagesCodes;

LONG PagesDlgCallback(IKVGraphBuilder*, UINT code, void*, IMediaSample*, BYTE*, LONG, LONG) {
  g_pagesCodes.push_back(code);
  return 1;
}

// Gives the child's window rectangle in the client coordinates of "within". A null source window
// means screen coordinates, and the RECT is mapped as its two corner POINTs.
RECT PagesDlgRectIn(HWND within, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, within, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Builds a chain with "Three" at index 0 and "One" at index 1; the tests pick plug-in tabs by
// these indexes. The window is created without a modal loop, so each test drives it with sent
// messages and reads the result from the controls and the wrappers' page records.
class FxPagesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::RegisterKit();
    g_pagesCodes.clear();
    ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph_.putVoid()), S_OK);
    ASSERT_EQ(graph_->InitNew(), S_OK);
    ASSERT_EQ(graph_->Init(0, &PagesDlgCallback, nullptr), S_OK);
    const WAVEFORMATEX format = fxtest::FloatStereo();
    ASSERT_EQ(graph_->SetFormat(&format, FALSE), S_OK);
    three_ = fxtest::Add(graph_.get(), CLSID_FxKitPages, u"Three");
    one_ = fxtest::Add(graph_.get(), CLSID_FxKitPresets, u"One");
    ASSERT_TRUE(three_ && one_);
    g_pagesCodes.clear();
  }
  void TearDown() override {
    // A test whose window is already gone sets dialog_ to null, or the dead handle would be
    // destroyed again here.
    if (dialog_) DestroyWindow(dialog_);
    Plat_ClearModalAnswers();
  }
  CKvGraph* Graph() { return static_cast<CKvGraph*>(graph_.get()); }
  HWND Open() {
    bool owned = false;
    LPCDLGTEMPLATEW tmpl = KvFx_PagesDialogTemplate(KVPAGESDLG_WINDOW, &owned);
    EXPECT_TRUE(tmpl);
    // A member, not a local, since the dialog gets its address and may use it after Open returns.
    ctx_ = tKVPAGESCTX{FALSE, Graph()};
    dialog_ = CreateDialogIndirectParamW(nullptr, tmpl, nullptr, KvFx_PagesProc, reinterpret_cast<LPARAM>(&ctx_));
    // The template is needed only while the dialog is being created, and is freed only when the
    // call handed over ownership.
    if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
    return dialog_;
  }
  // The wrapper's page records: the window shows these.
  tKVPROPPAGE* Pages(IKvFilterWrapper* wrapper, LONG expected) {
    // The result points at live records, not a snapshot: tests fetch it once and watch its fields
    // change as tabs are selected. EXPECT is used because a function with a return value can't
    // ASSERT, so callers check for null before indexing.
    tKVPROPPAGE* pages = nullptr;
    LONG count = 0;
    EXPECT_EQ(wrapper->GetPropertyPages(&pages, &count), S_OK);
    EXPECT_EQ(count, expected);
    return pages;
  }
  // What a click on a tab does: ask, select, tell.
  void SelectTab(int id, int index) {
    NMHDR nm{GetDlgItem(dialog_, id), static_cast<UINT_PTR>(id), TCN_SELCHANGING};
    // GetDlgItem finds direct children only, and the page tabs are a child of the plug-in tabs in
    // the full window. In the panel they sit directly in the dialog, where the first lookup finds
    // them.
    if (!nm.hwndFrom) nm.hwndFrom = GetDlgItem(GetDlgItem(dialog_, KVPAGESDLG_PLUGINS), id);
    SendMessageW(dialog_, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
    // TCM_SETCURSEL sends no notifications itself, so both are sent by hand around it: the first
    // while the old tab is still selected, the second once the new one is. The answer to
    // TCN_SELCHANGING is ignored.
    SendMessageW(nm.hwndFrom, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    nm.code = TCN_SELCHANGE;
    SendMessageW(dialog_, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&nm));
  }
  void Click(int id) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
  }
  // The window is never shown here: its children's own style says.
  static bool Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Checked(int id) { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }

  // Declared first and so destroyed last, after the graph and wrapper pointers below have released
  // their objects.
  fxtest::ComScope com_;
  PlatComPtr<IKVGraphBuilder> graph_;
  PlatComPtr<IKvFilterWrapper> three_, one_;
  tKVPAGESCTX ctx_{};
  HWND dialog_ = nullptr;
};

TEST_F(FxPagesWindow, SizedForTheLargestPageWithASecondTabRowAndPagesSwapOnTabChanges) {
  ASSERT_TRUE(Open());
  HWND plugins = GetDlgItem(dialog_, KVPAGESDLG_PLUGINS);
  ASSERT_EQ(SendMessageW(plugins, TCM_GETITEMCOUNT, 0, 0), 2);
  // The page tabs moved into the plug-in tabs; their display area holds the
  // widest (260) and the tallest (180) page, and the window holds them.
  HWND pageTabs = GetDlgItem(plugins, KVPAGESDLG_PAGES);
  ASSERT_TRUE(pageTabs);
  EXPECT_TRUE(Shown(pageTabs));
  EXPECT_EQ(SendMessageW(pageTabs, TCM_GETITEMCOUNT, 0, 0), 3);
  RECT area{};
  GetClientRect(pageTabs, &area);
  // With FALSE the message shrinks the control's rectangle to the area its tabs leave for a page.
  SendMessageW(pageTabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GE(area.right - area.left, 260);
  EXPECT_GE(area.bottom - area.top, 180);
  RECT outer{};
  GetClientRect(plugins, &outer);
  const RECT inner = PagesDlgRectIn(plugins, pageTabs);
  EXPECT_LE(inner.right, outer.right);
  EXPECT_LE(inner.bottom, outer.bottom);
  GetClientRect(dialog_, &outer);
  const RECT tabs = PagesDlgRectIn(dialog_, plugins);
  EXPECT_LE(tabs.right, outer.right);
  EXPECT_LE(tabs.bottom, outer.bottom);
  const RECT ok = PagesDlgRectIn(dialog_, GetDlgItem(dialog_, IDOK));
  EXPECT_GE(ok.left, tabs.right);  // the buttons moved with the growth

  tKVPROPPAGE* three = Pages(three_.get(), 3);
  tKVPROPPAGE* one = Pages(one_.get(), 1);
  ASSERT_TRUE(three && one);
  EXPECT_TRUE(three[0].page && three[0].active);
  // Pages are made on demand: only the first page of the current plug-in exists so far.
  EXPECT_FALSE(three[1].page || three[2].page || one[0].page);

  SelectTab(KVPAGESDLG_PAGES, 2);
  // Leaving a page clears its record, so just the selected one keeps a page.
  EXPECT_FALSE(three[0].page);
  EXPECT_TRUE(three[2].page && three[2].active);

  // The other plug-in: its single page at the frame, no second row.
  SelectTab(KVPAGESDLG_PLUGINS, 1);
  EXPECT_FALSE(three[0].page || three[1].page || three[2].page);
  EXPECT_FALSE(Shown(pageTabs));
  // The page tabs are emptied as well as hidden, so no item of the first plug-in stays behind.
  EXPECT_EQ(SendMessageW(pageTabs, TCM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_TRUE(one[0].page && one[0].active);

  Click(IDOK);  // a modal window tears down and ends
  // The records belong to the wrapper and can still be read after the window has ended.
  EXPECT_FALSE(one[0].page);
}

TEST_F(FxPagesWindow, PresetsBypassAndBypassAllFollowTheCurrentPlugIn) {
  ASSERT_TRUE(Open());
  for (int id : {KVPAGESDLG_PRESETS, KVPAGESDLG_BYPASS})
    EXPECT_TRUE(Shown(GetDlgItem(dialog_, id))) << id;
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, KVPAGESDLG_PRESETS)));  // the three-page plug-in has none
  SelectTab(KVPAGESDLG_PLUGINS, 1);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, KVPAGESDLG_PRESETS, CB_GETCOUNT, 0, 0), 3);
  SendDlgItemMessageW(dialog_, KVPAGESDLG_PRESETS, CB_SETCURSEL, 2, 0);
  // CB_SETCURSEL does not notify the parent, so the selection change a user would cause is sent by
  // hand.
  SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(KVPAGESDLG_PRESETS, CBN_SELCHANGE), 0);
  LONG current = -1;
  one_->GetCurrentPreset(&current);
  EXPECT_EQ(current, 2);

  Click(KVPAGESDLG_BYPASSALL);
  EXPECT_TRUE(Checked(KVPAGESDLG_BYPASSALL));
  EXPECT_TRUE(Checked(KVPAGESDLG_BYPASS));
  DWORD value = 0;
  // "Three" is not the plug-in shown, so its value proves that bypass all reaches the whole chain.
  three_->GetValue(KVWRAP_VALUE_BYPASS, &value);
  EXPECT_EQ(value, 1u);
  // Taking one plug-in out of bypass ends bypass all.
  Click(KVPAGESDLG_BYPASS);
  EXPECT_FALSE(Checked(KVPAGESDLG_BYPASS));
  EXPECT_FALSE(Checked(KVPAGESDLG_BYPASSALL));
  one_->GetValue(KVWRAP_VALUE_BYPASS, &value);
  EXPECT_EQ(value, 0u);

  // The screen saver stays off while the window is open.
  EXPECT_EQ(SendMessageW(dialog_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), TRUE);
}

TEST_F(FxPagesWindow, ShowPlugInPagesModalAndModeless) {
  // A non-null start value, so that the null checks below prove the call wrote to it.
  HWND window = reinterpret_cast<HWND>(1);
  PlatComPtr<IKVGraphBuilder> empty;
  ASSERT_EQ(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, empty.putVoid()), S_OK);
  // With an empty chain there is nothing to show: S_FALSE, and no window comes back.
  EXPECT_EQ(empty->ShowPlugInPages(1, nullptr, &window), S_FALSE);
  EXPECT_EQ(window, nullptr);

  // Queued beforehand so that the modal run ends with IDOK instead of waiting for a user.
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDOK);
  EXPECT_EQ(graph_->ShowPlugInPages(0, nullptr, &window), S_OK);
  EXPECT_EQ(window, nullptr);
  // The modal run reports no close to the graph's callback; the modeless window below reports
  // exactly one.
  EXPECT_TRUE(g_pagesCodes.empty());

  ASSERT_EQ(graph_->ShowPlugInPages(1, nullptr, &window), S_OK);
  ASSERT_TRUE(window);
  // Lets Click work on this window, and lets TearDown destroy it if an assertion ends the test
  // early.
  dialog_ = window;
  WCHAR text[64] = {};
  GetDlgItemTextW(window, IDOK, text, 64);
  EXPECT_EQ(std::u16string(text), std::u16string(KvFx_String(KVFX_STR_CLOSE)));
  EXPECT_FALSE(Shown(GetDlgItem(window, IDCANCEL)));
  // While it is open the chain dialogs stay shut.
  EXPECT_EQ(graph_->EditChain(nullptr, nullptr, 0), S_FALSE);
  Click(IDOK);
  dialog_ = nullptr;
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_pagesCodes, (std::vector<UINT>{KVGRAPH_CB_PAGESCLOSED}));
  tKVPROPPAGE* three = Pages(three_.get(), 3);
  ASSERT_TRUE(three);
  EXPECT_FALSE(three[0].page);
}

TEST_F(FxPagesWindow, PanelShowsTheSelectedPageThroughItsOwner) {
  bool owned = false;
  LPCDLGTEMPLATEW tmpl = KvFx_PagesDialogTemplate(KVPAGESDLG_PANEL, &owned);
  ASSERT_TRUE(tmpl);
  auto* wrapper = static_cast<CKvFilterWrapper*>(three_.get());
  // The panel lives in its caller's window (destroyed with it).
  HWND host = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(host);
  // Unlike the full window, the panel takes the wrapper itself as its parameter.
  dialog_ = CreateDialogIndirectParamW(nullptr, tmpl, host, KvFx_PagesPanelProc, reinterpret_cast<LPARAM>(wrapper));
  if (owned) GlobalFree(const_cast<LPDLGTEMPLATEW>(tmpl));
  ASSERT_TRUE(dialog_);
  tKVPROPPAGE* three = Pages(three_.get(), 3);
  ASSERT_TRUE(three);
  HWND tabs = GetDlgItem(dialog_, KVPAGESDLG_PAGES);
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = three[i].info.pszTitle;
    // The test fills the tabs in the owner's place; each item carries the address of its page
    // record.
    item.lParam = reinterpret_cast<LPARAM>(&three[i]);
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // This selects the first tab without any notification; the change to the second then goes
  // through SelectTab.
  SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
  SelectTab(KVPAGESDLG_PAGES, 1);
  EXPECT_FALSE(three[0].show || three[0].active);
  EXPECT_TRUE(three[1].show && three[1].active);
  DestroyWindow(host);
  // The panel was destroyed along with its host, so TearDown must not touch it.
  dialog_ = nullptr;
}

TEST_F(FxPagesWindow, APlugInRemovedWhileTheWindowIsOpenTakesItsTabAlong) {
  ASSERT_TRUE(Open());
  HWND plugins = GetDlgItem(dialog_, KVPAGESDLG_PLUGINS);
  // Makes the plug-in about to be removed the current one, so that the window has to choose
  // another.
  SelectTab(KVPAGESDLG_PLUGINS, 1);
  tKVPROPPAGE* one = Pages(one_.get(), 1);
  ASSERT_TRUE(one && one[0].active);
  // Removed through the graph, not the window: the shown plug-in goes first.
  ASSERT_EQ(graph_->RemovePlugIn(one_.get()), S_OK);
  // Drops the test's own reference too; "one" must not be read from here on.
  one_ = PlatComPtr<IKvFilterWrapper>();
  ASSERT_EQ(SendMessageW(plugins, TCM_GETITEMCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(plugins, TCM_GETCURSEL, 0, 0), 0);
  tKVPROPPAGE* three = Pages(three_.get(), 3);
  ASSERT_TRUE(three);
  EXPECT_TRUE(three[0].active) << "the remaining plug-in's page shows";
  HWND pageTabs = GetDlgItem(plugins, KVPAGESDLG_PAGES);
  EXPECT_EQ(SendMessageW(pageTabs, TCM_GETITEMCOUNT, 0, 0), 3);
  // The last one too; the window then closes over no records at all.
  ASSERT_EQ(graph_->RemoveAll(), S_OK);
  EXPECT_EQ(SendMessageW(plugins, TCM_GETITEMCOUNT, 0, 0), 0);
  // No expectation follows: these messages only have to get through with no current plug-in.
  SelectTab(KVPAGESDLG_PLUGINS, 0);
  Click(KVPAGESDLG_BYPASS);
  Click(IDOK);
}

TEST_F(FxPagesWindow, PageSiteAnswersAsAFrameWithoutAContainer) {
  HMODULE kit = LoadLibraryW(Plat_LinuxToWinPath(fxtest::KitPath()).c_str());
  ASSERT_TRUE(kit);
  auto answers = reinterpret_cast<FXKIT_SITEANSWERSPROC>(GetProcAddress(kit, "FxKit_SiteAnswers"));
  ASSERT_TRUE(answers);
  // No window is opened here. Fetching the records is enough for the kit's page to question its
  // site, so this has to come before the answers are read.
  tKVPROPPAGE* pages = Pages(one_.get(), 1);
  ASSERT_TRUE(pages);
  FxKitSiteAnswers got{};
  answers(&got);
  EXPECT_EQ(got.localeResult, S_OK);
  // S_OK is 0 and would match the zeroed struct by itself; this value shows that the page really
  // asked.
  EXPECT_EQ(got.locale, 0x400u) << "the user's default locale";
  EXPECT_EQ(got.containerResult, S_FALSE);
  EXPECT_EQ(got.container, nullptr);
  EXPECT_EQ(got.acceleratorResult, S_FALSE) << "the site handles no keys";
  EXPECT_EQ(got.statusResult, S_OK);
  // Gives back only the reference taken by LoadLibraryW above.
  FreeLibrary(kit);
}

}  // namespace
