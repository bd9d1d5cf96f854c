// The media database window on a headless frame: the line it shows for each
// state, centred even when narrower than the line; a click opening the
// General preferences and the line following the switch (and the off line
// when no component is registered); and with a
// component of the test's own, its window embedded and its refusal to close
// keeping the window.
#include "docked/cratelogwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/prefsheet.h"
#include "docked/cratelog_host.h"
#include "platform/modules/module.h"
#include "prefs/prefs.h"
#include "tarnk/core/language/lang.h"
#include "shell/dock/dock.h"
#include "shell/strings.h"
#include "tarn/shell/shell_support.h"

namespace {

std::vector<std::string>* g_cratelogLog = nullptr;
BOOL g_cratelogMayClose = TRUE;
HRESULT g_cratelogCreateResult = S_OK;

// A component of the test's own: its window, its close and its answer.
class CratelogTestComponent final : public PlatComObject<ICratelog> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(LONG, VARIANT_BOOL, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMainWindow(HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RegisterPlayer(ICratelogPlayer*, ICratelogPlayerNotify**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHostServices(ICratelogServices*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetEventSink(IKvCratelogSink**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterImplementor(ICratelogImplementor*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateWindow(HWND* out) override {
    g_cratelogLog->push_back("create");
    if (FAILED(g_cratelogCreateResult)) return g_cratelogCreateResult;
    *out = CreateWindowExW(0, u"STATIC", u"component", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, App_State().frameWindow,
                           nullptr, nullptr, nullptr);
    return *out ? S_OK : E_FAIL;
  }
  LONG STDMETHODCALLTYPE WindowClosed() override {
    g_cratelogLog->push_back("closed");
    return 0;
  }
  HRESULT STDMETHODCALLTYPE CanClose(VARIANT_BOOL* out) override {
    g_cratelogLog->push_back("may close?");
    *out = g_cratelogMayClose ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

class CratelogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window's texts come from the program's string table.
    if (KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0) == S_OK) App_State().lang = lang_;
    saved_ = g_kvPrefs.cratelog;
    g_cratelogLog = &log_;
    g_cratelogMayClose = TRUE;
    g_cratelogCreateResult = S_OK;
    CratelogHost_Init(&host_);
    host_.component = PlatComPtr<ICratelog>::Adopt(new CratelogTestComponent);
  }
  void TearDown() override {
    g_cratelogMayClose = TRUE;
    Cratelog_Show(nullptr, TRUE);
    shell_test::PumpAll();
    Cratelog_SetHost(nullptr);
    Cratelog_SetStartupFailed(FALSE);
    Cratelog_SetRegistered(TRUE);
    Cratelog_SetPrefsOpener(nullptr);
    CratelogHost_Init(&host_);
    g_kvPrefs.cratelog = saved_;
    g_cratelogLog = nullptr;
    App_State().lang = nullptr;
    if (lang_) KvLang_Close(lang_);
  }
  tKVDOCKWND* Dock() { return shell_.frame()->slots[KVCRATELOG_DOCKSLOT]; }
  HWND Child() { return Dock() ? GetWindow(Dock()->container, GW_CHILD) : nullptr; }
  std::u16string Text(HWND window) {
    WCHAR text[200] = {};
    GetWindowTextW(window, text, 200);
    return text;
  }
  RECT RectIn(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  HKVLANG lang_ = nullptr;
  BOOL saved_ = FALSE;
  std::vector<std::string> log_;
  CCratelogHost host_{};
  shell_test::ShellFixture shell_;
};

TEST(CratelogMessages, EachStateHasItsLine) {
  struct Case {
    BOOL host, enabled, failed;
    UINT text;
  } const cases[] = {
      {TRUE, TRUE, FALSE, 0},
      {TRUE, FALSE, FALSE, KVCRATELOG_TEXT_OFF},
      {FALSE, FALSE, TRUE, KVCRATELOG_TEXT_OFF},
      {FALSE, TRUE, FALSE, KVCRATELOG_TEXT_RESTART},
      {FALSE, TRUE, TRUE, KVCRATELOG_TEXT_FAILED},
  };
  for (const Case& c : cases) EXPECT_EQ(Cratelog_MessageId(c.host, c.enabled, c.failed), c.text);
}

TEST_F(CratelogWindow, TheLineOpensTheGeneralPageAndFollowsTheSwitch) {
  g_kvPrefs.cratelog = FALSE;
  static UINT opened = 0;
  opened = 0;
  Cratelog_SetPrefsOpener([](HWND, UINT page) -> int {
    opened = page;
    g_kvPrefs.cratelog = TRUE;  // the user ticks the row and presses OK
    return 1;
  });
  ASSERT_EQ(Cratelog_Show(nullptr, FALSE), 1);
  ASSERT_NE(Dock(), nullptr);
  HWND line = Child();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Text(line), App_String(KVCRATELOG_TEXT_OFF));
  EXPECT_EQ(Text(line), u"The Cratelog has been turned off. Click here to turn on.");
  EXPECT_EQ(Cratelog_Show(nullptr, FALSE), 1) << "brought forward, not made again";

  // Centred, also where the window is narrower than the line.
  SendMessageW(Dock()->container, WM_SIZE, 0, MAKELPARAM(200, 100));
  RECT r = RectIn(line);
  EXPECT_EQ(r.left, (200 - KVCRATELOG_MESSAGE_W) / 2);
  EXPECT_EQ(r.top, (100 - KVCRATELOG_MESSAGE_H) / 2);
  EXPECT_EQ(r.right - r.left, KVCRATELOG_MESSAGE_W);
  EXPECT_TRUE(IsWindowVisible(line) || !IsWindowVisible(Dock()->container));

  SendMessageW(line, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(opened, static_cast<UINT>(KVPREFPAGE_GENERAL));
  EXPECT_EQ(Text(line), u"The Cratelog is turned on, but TARN must be restarted.");

  Cratelog_SetStartupFailed(TRUE);
  Cratelog_RefreshMessage();
  EXPECT_EQ(Text(line), App_String(KVCRATELOG_TEXT_FAILED));

  // Start-up found no component registered: the database is off, switch or no.
  Cratelog_SetStartupFailed(FALSE);
  Cratelog_SetRegistered(FALSE);
  Cratelog_RefreshMessage();
  EXPECT_EQ(Text(line), App_String(KVCRATELOG_TEXT_OFF));

  EXPECT_EQ(Cratelog_Show(nullptr, TRUE), 1);
  EXPECT_EQ(Dock(), nullptr);
}

TEST_F(CratelogWindow, AComponentsWindowIsEmbeddedAndMayRefuseToClose) {
  g_kvPrefs.cratelog = TRUE;
  Cratelog_SetHost(&host_);
  ASSERT_EQ(Cratelog_Show(nullptr, FALSE), 1);
  ASSERT_NE(Dock(), nullptr);
  HWND child = Child();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Text(child), u"component");
  SendMessageW(Dock()->container, WM_SIZE, 0, MAKELPARAM(300, 200));
  RECT r = RectIn(child);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 200);

  g_cratelogMayClose = FALSE;
  EXPECT_EQ(Cratelog_Show(nullptr, TRUE), 0);
  ASSERT_NE(Dock(), nullptr) << "the component said no";
  // The container's close (its close box, the close command) asks too.
  SendMessageW(Dock()->container, WM_CLOSE, 0, 0);
  ASSERT_NE(Dock(), nullptr) << "the component said no to the container's close";
  EXPECT_EQ(Child(), child);
  // The frame asks too before the program ends.
  log_.clear();
  SendMessageW(shell_.frameWindow(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(IsWindow(shell_.frameWindow())) << "the component said no to the program's end";
  EXPECT_EQ(log_, (std::vector<std::string>{"may close?"}));

  g_cratelogMayClose = TRUE;
  log_.clear();
  SendMessageW(Dock()->container, WM_CLOSE, 0, 0);
  EXPECT_EQ(Dock(), nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"may close?", "closed"}));
}

TEST_F(CratelogWindow, AComponentThatCannotMakeItsWindowLeavesNoWindow) {
  g_kvPrefs.cratelog = TRUE;
  Cratelog_SetHost(&host_);
  g_cratelogCreateResult = E_FAIL;
  EXPECT_EQ(Cratelog_Show(nullptr, FALSE), 0);
  EXPECT_EQ(Dock(), nullptr);
}

}  // namespace
