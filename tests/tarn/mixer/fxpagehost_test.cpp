// The MIDI plug-in page host over a tab control, with pages the test hands
// it in place of a track's plug-in host: the selected page is activated,
// shown and moved; a tab change takes the old page down and sites the new
// one. A page that faults is caught: the fault is reported once (a crash
// report file), and from then on no page and not the
// host's page release is called again, while the host itself is let go.
#include "mixer/fxpagehost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "docked/trackprops/trackprops.h"
#include "platform/com/proppage.h"
#include "platform/window/commctrl.h"
#include "platform/window/modal.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/fxhost/midi/zuvaapi.h"

namespace {

// A page that notes each call; one that faults writes through a bad
// pointer when it is activated, as a broken plug-in page would.
class FphTestPage final : public PlatComObject<IPropertyPage> {
 public:
  explicit FphTestPage(bool faults = false) : faults_(faults) {}
  std::vector<std::string> calls;
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    calls.push_back(site ? "SetPageSite" : "SetPageSite(null)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND, LPCRECT, BOOL) override {
    calls.push_back("Activate");
    if (faults_) {
      volatile uintptr_t nowhere = 16;
      *reinterpret_cast<volatile int*>(nowhere) = 1;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    calls.push_back("Deactivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown**) override {
    calls.push_back(count ? "SetObjects" : "SetObjects(0)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    calls.push_back(command == SW_HIDE ? "Hide" : "Show");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override {
    calls.push_back("Move");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  bool faults_;
};

// The track's plug-in host as far as the page host calls it: the pages'
// release and its own.
class FphTestHost final : public PlatComObject<IZUVAHost> {
 public:
  int freed = 0;
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetUserData(DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetUserData() override { return 0; }
  HRESULT STDMETHODCALLTYPE LoadPlugInFolder(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPlugInInfo(_zuvareginfo*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE BuildPlugInLists(KVZUVALISTREQUEST*, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetClient(IUnknown*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClientInterface(IUnknown**, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPlugIn(_zuvareginfo*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemovePlugIn(_zuvareginfo*) override { return E_NOTIMPL; }
  LONG STDMETHODCALLTYPE GetPlugInCount() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetPlugIn(LONG, IUnknown**, CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindPlugIn(_zuvareginfo*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPropertyPages(KVZUVAPAGE**, LONG*, IPropertyPageSite*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FreePropertyPages(DWORD, KVZUVAPAGE*, LONG) override {
    ++freed;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateEventQueue(IKvZUVAEventQueue**, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessEvents(IUnknown*, const KVZUVAPROCESS*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyPlugIns(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FireNotify(ZUVAARG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FireNotify2(ZUVAARG, ZUVAARG) override { return S_OK; }
  ULONG Refs() const { return RefCount(); }
};

// The site the host lists its pages under.
class FphTestSite final : public PlatComObject<IPropertyPageSite> {
 public:
  HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLocaleID(LCID* locale) override {
    *locale = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }
};

using Calls = std::vector<std::string>;

// The Track Properties window's tab control in MIDI mode, its page host
// holding two pages of the test's host as if listed from a track.
class FxPageHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_ClearModalAnswers();
    // A fault's report goes to a folder of the test's own.
    const char* state = std::getenv("XDG_STATE_HOME");
    savedState_ = state ? state : "";
    hadState_ = state != nullptr;
    setenv("XDG_STATE_HOME", stateDir_.path().c_str(), 1);
    host_ = new FphTestHost();
    record_.tabs = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                   nullptr);
    ASSERT_NE(record_.tabs, nullptr);
    record_.mode = KVTRACKPROPS_MODE_MIDI;
    ASSERT_EQ(FxPageHost_Attach(&record_), S_OK);
    state_ = reinterpret_cast<FxPageHostState*>(GetWindowLongPtrW(record_.tabs, GWLP_USERDATA));
    ASSERT_NE(state_, nullptr);
    for (int i = 0; i < 2; ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = const_cast<LPWSTR>(i ? u"Second" : u"First");
      SendMessageW(record_.tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
  }
  void TearDown() override {
    if (record_.tabs) {
      FxPageHost_Detach(&record_);
      DestroyWindow(record_.tabs);
    }
    if (host_) host_->Release();
    Plat_ClearModalAnswers();
    if (hadState_) setenv("XDG_STATE_HOME", savedState_.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
  }
  // The host's page list: the two pages, the host's reference handed over.
  void List(FphTestPage* first, FphTestPage* second) {
    FphTestPage* pages[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
      pages_[i] = KVZUVAPAGE{};
      pages_[i].page = pages[i];
      pages_[i].object = pages[i];
      pages_[i].pageIndex = i;
    }
    host_->AddRef();
    state_->host = host_;
    state_->pages = pages_;
    state_->pageCount = 2;
    state_->currentPage = 0;
    state_->site = PlatComPtr<IPropertyPageSite>::Adopt(new FphTestSite());
  }
  size_t Reports() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(stateDir_.path() + "/tarn/crashes", ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
      ++n;
    return n;
  }

  tarn_test::TempDir stateDir_;
  std::string savedState_;
  bool hadState_ = false;
  FphTestHost* host_ = nullptr;
  tKVTRACKPROPS record_{};
  FxPageHostState* state_ = nullptr;
  KVZUVAPAGE pages_[2]{};
};

TEST_F(FxPageHostTest, TheCurrentPageIsShownMovedAndGivesWayOnATabChange) {
  FphTestPage first, second;
  List(&first, &second);
  EXPECT_EQ(FxPageHost_ActivateCurrent(&record_), S_OK);
  EXPECT_EQ(state_->pageActive, 1);
  FxPageHost_MovePage(&record_);
  EXPECT_EQ(first.calls, (Calls{"Activate", "Show", "Move"}));
  first.calls.clear();
  SendMessageW(record_.tabs, TCM_SETCURSEL, 1, 0);
  FxPageHost_OnTabChange(&record_);
  EXPECT_EQ(first.calls, (Calls{"Hide", "Deactivate", "SetObjects(0)", "SetPageSite(null)"}));
  EXPECT_EQ(second.calls, (Calls{"SetPageSite", "SetObjects", "Activate", "Show"}));
  EXPECT_EQ(state_->currentPage, 1);
  // Letting the pages go takes the current one down and gives the list back.
  second.calls.clear();
  FxPageHost_Detach(&record_);
  EXPECT_EQ(second.calls, (Calls{"Deactivate"}));
  EXPECT_EQ(host_->freed, 1);
  EXPECT_EQ(host_->Refs(), 1u) << "the host's reference went back";
  DestroyWindow(record_.tabs);
  record_.tabs = nullptr;
}

TEST_F(FxPageHostTest, APageThatFaultsIsReportedOnceAndNoPageIsCalledAgain) {
  FphTestPage faulty(true), second;
  List(&faulty, &second);
  EXPECT_EQ(FxPageHost_ActivateCurrent(&record_), E_FAIL);
  EXPECT_EQ(state_->faulted, 1);
  EXPECT_EQ(state_->pageActive, 0);
  EXPECT_EQ(Reports(), 1u) << "the fault's report";
  // Neither a move, nor a tab change, nor the page release calls a page.
  FxPageHost_MovePage(&record_);
  SendMessageW(record_.tabs, TCM_SETCURSEL, 1, 0);
  FxPageHost_OnTabChange(&record_);
  EXPECT_EQ(FxPageHost_ActivateCurrent(&record_), E_FAIL);
  FxPageHost_Detach(&record_);
  EXPECT_EQ(faulty.calls, (Calls{"Activate"}));
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(host_->freed, 0) << "the host's pages are not given back through a faulted page";
  EXPECT_EQ(host_->Refs(), 1u) << "the host itself is let go";
  EXPECT_EQ(Reports(), 1u) << "reported once";
  DestroyWindow(record_.tabs);
  record_.tabs = nullptr;
}

}  // namespace
