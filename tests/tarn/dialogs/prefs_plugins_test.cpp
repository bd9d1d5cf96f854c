// The VST Effects, VST Instruments and ReWire Devices pages in the real
// sheet, hosting a page of the test's own: the hosted page placed over the
// page and shown, its status change lighting Apply, Apply passed on before
// the plug-in list or synth count is built again, an empty page still
// committing, and the hosted page and its site let go with the sheet. Also
// the plug-in chooser's two selection lookups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/prefs_plugins.h"
#include "dialogs/prefsheet.h"
#include "platform/com/taskmem.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/devices/imididrivers.h"

namespace {

// Points at the running test's log_. The fakes note their calls here, so one list shows the order
// across the page, the drivers and the engine. Null outside a test, when notes are dropped.
std::vector<std::string>* g_pluginPagesLog = nullptr;
void PluginPagesTest_Note(const std::string& call) {
  if (g_pluginPagesLog) g_pluginPagesLog->push_back(call);
}

// A hosted page: a child window over the rectangle it is given; it keeps
// its site and objects as a real one does.
class FakeHostedPage final : public PlatComObject<IPropertyPage> {
 public:
  // The new site is referenced before the old one is released, so setting the same site twice
  // cannot destroy it in between. A null site just lets go of the old one.
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    PluginPagesTest_Note(site ? "site" : "no site");
    return S_OK;
  }
  // The window is made without WS_VISIBLE, so it appears only once the host shows it; the test's
  // visibility check depends on that.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    window_ = CreateWindowExW(0, u"STATIC", u"hosted", WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                              rect->bottom - rect->top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    PluginPagesTest_Note("activate");
    return window_ ? S_OK : E_FAIL;
  }
  // Clears window_ after destroying it, so Show, Move and a second Deactivate do nothing to a dead
  // handle.
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    PluginPagesTest_Note("deactivate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    // By COM rule the caller frees the title, so it comes from the task allocator. Two characters
    // hold "P" and its terminator, and lstrcpynW counts both.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(WCHAR) * 2));
    if (info->pszTitle) lstrcpynW(info->pszTitle, u"P", 2);
    return S_OK;
  }
  // Replaces the held objects, keeping one reference to each. A count of 0 only releases, without
  // reading the array; the sheet's closing ends with that call.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    for (IUnknown* o : objects_) o->Release();
    objects_.clear();
    for (ULONG i = 0; i < count; ++i) {
      objects[i]->AddRef();
      objects_.push_back(objects[i]);
    }
    PluginPagesTest_Note("objects " + std::to_string(count));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, static_cast<int>(command));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  // Always answers "not dirty", so the tests signal a change through the site's OnStatusChange
  // instead.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    PluginPagesTest_Note("page apply");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  // Hands out the pointer without adding a reference; it is null again once the site is let go.
  IPropertyPageSite* Site() const { return site_; }
  HWND Window() const { return window_; }
  size_t Objects() const { return objects_.size(); }

 private:
  // Private, so the tests cannot delete the page directly and must let it go through Release.
  ~FakeHostedPage() override { PluginPagesTest_Note("page gone"); }
  IPropertyPageSite* site_ = nullptr;
  HWND window_ = nullptr;
  std::vector<IUnknown*> objects_;
};

// Borrowed from the fixture, which holds the owning reference. Null makes the effects engine below
// fail to give a page.
FakeHostedPage* g_pluginPagesHosted = nullptr;

// A soft-synth driver of one kind that hands out the test's page.
class FakeSynthDriver final : public PlatComObject<IKvSoftSynthClass> {
 public:
  explicit FakeSynthDriver(DWORD kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR, IUnknown*) override { return S_OK; }
  // Clears the result before failing, as COM callers expect.
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return S_OK; }
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return static_cast<EMIDIDRVMODEL>(3); }
  // Notes its kind, so the log shows which driver the page picked, and adds the reference that the
  // caller will own. Unlike the effects engine it attaches neither site nor objects, which leaves
  // that to the hosting page.
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID, void** out) override {
    PluginPagesTest_Note("driver page " + std::to_string(kind_));
    g_pluginPagesHosted->AddRef();
    *out = static_cast<IPropertyPage*>(g_pluginPagesHosted);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut**) override { return E_NOTIMPL; }
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return kind_; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD, tKVSYNTHDEVICEINFO*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO*, void**) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE QueryClose() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsClosed() override { return 1; }

 private:
  DWORD kind_;
};

// One object is both the manager and its enumerator, sharing the single cursor `next`, so only one
// enumeration can run at a time.
class FakeSynthDrivers final : public PlatComObject<IKvMIDIDriverManager, IKvEnumMIDIDrivers> {
 public:
  // Holds one owned reference for each driver, released in the destructor. Code that replaces the
  // list must release the old entries first.
  std::vector<IKvSoftSynthDriver*> drivers;
  size_t next = 0;
  ~FakeSynthDrivers() override {
    for (auto* d : drivers) d->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(DWORD, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR, IKvMIDIInput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR, IKvMIDIOutPort**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) override {
    // Each enumeration starts again from the first driver, so pages opened one after another all
    // see the full list.
    next = 0;
    AddRef();
    *out = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels**) override { return E_NOTIMPL; }
  // Hands out one driver a call whatever count is asked for, with a reference for the caller. Past
  // the end it answers S_FALSE with a fetched count of 0.
  HRESULT STDMETHODCALLTYPE Next(ULONG, IKvSoftSynthDriver** items, ULONG* fetched) override {
    *fetched = 0;
    if (next >= drivers.size()) return S_FALSE;
    items[0] = drivers[next++];
    items[0]->AddRef();
    *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumMIDIDrivers**) override { return E_NOTIMPL; }
};

FakeSynthDrivers* g_pluginPagesDrivers = nullptr;

// The entries go by position: make the effects page, get the driver manager, rebuild the plug-in
// list, recount the synths. The last two only leave a note, which is enough to check when they
// run.
const tKVPLUGINPAGEENGINE kPluginPagesEngine = {
    [](IPropertyPageSite* site, IPropertyPage** page) -> HRESULT {
      PluginPagesTest_Note("effects page");
      if (!g_pluginPagesHosted) return E_FAIL;
      // The effect wrapper attaches the site and its own object itself.
      g_pluginPagesHosted->SetPageSite(site);
      // The page is given itself as its object, so it holds a reference to itself. Only SetObjects
      // with a count of 0 breaks that circle.
      IUnknown* objects[] = {static_cast<IPropertyPage*>(g_pluginPagesHosted)};
      g_pluginPagesHosted->SetObjects(1, objects);
      g_pluginPagesHosted->AddRef();
      *page = g_pluginPagesHosted;
      return S_OK;
    },
    [](IKvMIDIDriverManager** out) -> HRESULT {
      *out = g_pluginPagesDrivers;
      // With no manager set this fails before the AddRef, so the null pointer is never used.
      if (!*out) return E_NOINTERFACE;
      (*out)->AddRef();
      return S_OK;
    },
    []() { PluginPagesTest_Note("rebuild plug-in list"); },
    []() { PluginPagesTest_Note("recount synths"); },
};

// The fakes are made anew for each test and owned here, while the globals lend them to the
// engine's functions, which take no context.
class PluginPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_pluginPagesLog = &log_;
    Prefs_SetApplyServices(nullptr);
    PluginPages_SetEngine(&kPluginPagesEngine);
    // A new object starts with one reference, the fixture's own, given back in TearDown.
    hosted_ = new FakeHostedPage;
    g_pluginPagesHosted = hosted_;
    drivers_ = new FakeSynthDrivers;
    g_pluginPagesDrivers = drivers_;
  }
  void TearDown() override {
    // The sheet must go while the engine, the fakes and the log are still in place, since closing
    // it calls back into the hosted page.
    Close();
    PluginPages_SetEngine(nullptr);
    g_pluginPagesDrivers = nullptr;
    drivers_->Release();
    g_pluginPagesHosted = nullptr;
    hosted_->Release();
    // Cleared last, so the page's destructor can still write its note when the Release above is
    // the final one.
    g_pluginPagesLog = nullptr;
  }
  HWND Open(UINT id) {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), id, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  // Runs again from TearDown after a test has closed the sheet itself; the nulled members make
  // that second call harmless.
  void Close() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    window_ = nullptr;
    sheet_ = nullptr;
  }
  void Press(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // Apply belongs to the sheet's window, not to the page.
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(window_, ID_APPLY_NOW)) != FALSE; }
  bool Logged(const std::string& call) {
    for (const std::string& c : log_)
      if (c == call) return true;
    return false;
  }
  // Position of a call in the log; -1 when it is not there.
  int At(const std::string& call) {
    // Finds the first occurrence, so a test that compares positions clears the log beforehand.
    for (size_t i = 0; i < log_.size(); ++i)
      if (log_[i] == call) return static_cast<int>(i);
    return -1;
  }

  std::vector<std::string> log_;
  FakeHostedPage* hosted_ = nullptr;
  FakeSynthDrivers* drivers_ = nullptr;
  std::unique_ptr<tKVPREFS> live_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

// One row for each hosting page, so the same steps run over all three. `word` selects the sheet
// flag that records a change on that page.
struct PluginPageCase {
  UINT dialogId;
  const char* made;        // how the hosted page was asked for
  const char* extra;       // the apply's own work after a change
  BOOL tKVPREFSHEET::* word;
};
// The driver texts are built from the kind's number, so they match only while KVSYNTHKIND_VSTI is
// 1 and KVSYNTHKIND_REWIRE is 5.
const PluginPageCase kPluginPageCases[] = {
    {KVPREFPAGE_VSTFX, "effects page", "rebuild plug-in list", &tKVPREFSHEET::fVstChanged},
    {KVPREFPAGE_VSTI, "driver page 1", "recount synths", &tKVPREFSHEET::fVstiChanged},
    {KVPREFPAGE_REWIRE, "driver page 5", "recount synths", &tKVPREFSHEET::fReWireChanged},
};

// For each page in turn: open it, apply with nothing changed, report a change, apply again and
// close. hosted_ is reused across the rounds, so each Close has to leave it as it was found.
TEST_F(PluginPages, AHostedPageFillsThePageAndItsChangeIsAppliedBeforeTheRebuild) {
  for (const PluginPageCase& c : kPluginPageCases) {
    SCOPED_TRACE(c.made);
    log_.clear();
    // The drivers of both kinds, behind one of another kind.
    for (auto* d : drivers_->drivers) d->Release();
    // Kind 0 comes first, so a page that took the first driver instead of matching the kind would
    // log the wrong text. The old drivers were released above, as the vector holds raw pointers.
    drivers_->drivers = {new FakeSynthDriver(0), new FakeSynthDriver(KVSYNTHKIND_VSTI),
                         new FakeSynthDriver(KVSYNTHKIND_REWIRE)};
    ASSERT_NE(Open(c.dialogId), nullptr);
    EXPECT_TRUE(Logged(c.made));
    EXPECT_EQ(Prefs_LastPage(), c.dialogId);
    ASSERT_NE(hosted_->Window(), nullptr);
    EXPECT_TRUE(IsWindowVisible(hosted_->Window()));
    EXPECT_EQ(GetParent(hosted_->Window()), page_);
    RECT client{}, hostedRect{};
    GetClientRect(page_, &client);
    GetClientRect(hosted_->Window(), &hostedRect);
    // A client rectangle starts at 0,0, so equal right and bottom edges mean equal sizes.
    EXPECT_EQ(hostedRect.right, client.right);
    EXPECT_EQ(hostedRect.bottom, client.bottom);
    // For the effects page the engine set this object; for the two synth pages nothing in the
    // fakes does, so the host must have.
    EXPECT_EQ(hosted_->Objects(), 1u);

    // Apply with nothing changed: the page is told, nothing is rebuilt.
    EXPECT_FALSE(ApplyEnabled());
    // The command goes straight to the sheet, so it is handled although the Apply button is
    // disabled.
    Press(ID_APPLY_NOW);
    EXPECT_TRUE(Logged("page apply"));
    EXPECT_FALSE(Logged(c.extra));

    ASSERT_NE(hosted_->Site(), nullptr);
    // The test plays the part of the plug-in's page here, reporting a change through the site it
    // was given.
    EXPECT_EQ(hosted_->Site()->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_TRUE(sheet_->*c.word);
    EXPECT_TRUE(ApplyEnabled()) << "a status change lights Apply";
    // The first Apply has already noted "page apply", and At finds the first occurrence, so old
    // entries would spoil the comparison.
    log_.clear();
    Press(ID_APPLY_NOW);
    // At answers -1 for a missing call, so the rebuild is shown to have run before its position is
    // compared.
    ASSERT_GE(At(c.extra), 0);
    EXPECT_LT(At("page apply"), At(c.extra)) << "the rebuild reads what the page has just stored";
    EXPECT_FALSE(sheet_->*c.word);

    // The sheet going lets go of the page, its objects and the site.
    log_.clear();
    Close();
    // The exact list fixes the order and rules out other calls. "page gone" is absent because the
    // fixture still holds its reference.
    EXPECT_EQ(log_, (std::vector<std::string>{"deactivate", "objects 0", "no site"}));
    EXPECT_EQ(hosted_->Site(), nullptr);
    EXPECT_EQ(hosted_->Objects(), 0u);
  }
  // Only the test's own reference is left.
  EXPECT_EQ(hosted_->AddRef(), 2u);
  // Gives back the reference that the count check took.
  hosted_->Release();
}

TEST_F(PluginPages, WithoutAHostThePageIsEmptyAndApplyStillCommits) {
  // Only the borrowed pointer is cleared; the fixture keeps hosted_, so TearDown can still release
  // it.
  g_pluginPagesHosted = nullptr;  // the effect wrapper cannot make its page
  // A kind 0 driver must be passed over: asked for its page, it would use the null
  // g_pluginPagesHosted.
  drivers_->drivers = {new FakeSynthDriver(0)};  // and no driver of either kind
  for (const PluginPageCase& c : kPluginPageCases) {
    SCOPED_TRACE(c.made);
    ASSERT_NE(Open(c.dialogId), nullptr);
    EXPECT_EQ(hosted_->Window(), nullptr);
    // Only the hidden placeholder is in the page.
    HWND child = GetWindow(page_, GW_CHILD);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(IsWindowVisible(child));
    // The placeholder has no sibling after it, so it is the page's single child.
    EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), nullptr);

    // An empty page offers nothing to edit, so a change made elsewhere in the sheet is imitated by
    // writing the working copy and the flag.
    sheet_->pPrefs->tempoRangeLow = 77;
    sheet_->fDirty = TRUE;
    Press(ID_APPLY_NOW);
    EXPECT_EQ(live_->tempoRangeLow, 77);
    EXPECT_TRUE(sheet_->fApplied);
    EXPECT_FALSE(sheet_->fDirty);
    Close();
    // Puts the live value back, so the next round does not start from the 77 committed in this
    // one.
    live_->tempoRangeLow = g_kvPrefsDefaults.tempoRangeLow;
  }
}

TEST_F(PluginPages, TheSiteAnswersOnlyItsOwnInterfaces) {
  ASSERT_NE(Open(KVPREFPAGE_VSTFX), nullptr);
  // Borrowed from the hosted page, so the test does not release it.
  IPropertyPageSite* site = hosted_->Site();
  ASSERT_NE(site, nullptr);
  void* out = nullptr;
  EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, &out), S_OK);
  EXPECT_EQ(out, site);
  // Returns the reference that the successful QueryInterface added.
  static_cast<IUnknown*>(out)->Release();
  // `out` still holds the site from the call above, so finding it null proves that the failing
  // call cleared it.
  EXPECT_EQ(site->QueryInterface(IID_IPropertyPage, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  LCID locale = 0;
  EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(locale, 1024u);
  // Starts non-null for the same reason: the null afterwards must have been written by the site.
  IUnknown* container = hosted_;
  EXPECT_EQ(site->GetPageContainer(&container), S_FALSE);
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(site->TranslateAccelerator(nullptr), S_FALSE);
}

// Uses no fixture, so it initializes the controls itself.
TEST(PluginLists, TheLastSelectedItemsDataOrZero) {
  KvControls_Initialize(GetModuleHandleW(nullptr), FALSE);
  // A plain popup stands in for the chooser's dialog: the lookups are handed a parent window whose
  // lists carry the two control ids.
  HWND dialog = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(dialog, nullptr);
  auto makeList = [&](int id) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 100, 100, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    for (int i = 0; i < 4; ++i) {
      LVITEMW item{};
      // LVIF_PARAM must be in the mask, or the list would ignore the lParam that the lookups
      // return.
      item.mask = LVIF_PARAM | LVIF_TEXT;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(u"x");
      // The list's id goes into the data, so a result tells both the list and the row, and data
      // from one list cannot pass for the other's.
      item.lParam = 100 * id + i;
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    return list;
  };
  auto select = [](HWND list, int index) {
    LVITEMW state{};
    // The mask limits the change to the selected bit. The lists are made without LVS_SINGLESEL, so
    // selecting one row leaves earlier ones selected.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
  };
  HWND available = makeList(IDC_PLUGINLIST_AVAILABLE);
  HWND current = makeList(IDC_PLUGINLIST_CURRENT);
  // Nothing is selected yet, and both lookups answer 0 for that.
  EXPECT_EQ(PluginList_GetSelectedData(dialog), 0);
  EXPECT_EQ(PlugInPref_GetSelected(dialog), 0);
  select(available, 1);
  select(available, 2);
  select(current, 3);
  // Rows 1 and 2 are both selected in the available list, and the last one wins: 100 times the id,
  // plus 2. The other lookup reads the current list, where row 3 is selected.
  EXPECT_EQ(PluginList_GetSelectedData(dialog), 100 * IDC_PLUGINLIST_AVAILABLE + 2);
  EXPECT_EQ(PlugInPref_GetSelected(dialog), 100 * IDC_PLUGINLIST_CURRENT + 3);
  // Destroying the parent destroys both lists with it.
  DestroyWindow(dialog);
}

}  // namespace
