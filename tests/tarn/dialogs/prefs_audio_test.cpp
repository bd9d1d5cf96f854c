// The Audio page over fake driver models: the models and their ports, a
// port of another model, buffering and its apply to the engine, loop
// bounds, quick fades, Default All, and the driver settings dialog with a
// page that reports itself dirty or not; the page and the dialog around a
// 300 x 200 page as drawn.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/driverpage.h"
#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefsheet.h"
#include "platform/com/taskmem.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/combobox.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/valuecontrol.h"
#include "tarnk/devices/idrivers.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

// A page of a given size that says it is dirty (or not) and closes its
// dialog with OK or Cancel as soon as it is shown.
struct AudioTestPageLog {
  // The four rectangles are in the dialog's client coordinates. Activate copies them here while
  // the dialog exists, because a test can only look at them after the dialog has closed.
  RECT pageRect{};
  RECT client{};
  RECT ok{};
  RECT line{};
  bool applied = false;
  // When set, the page draws itself and, once its dialog runs, hands the
  // dialog to this instead of closing it at once.
  std::function<void(HWND dialog)> shown;
};

// The window a drawn test page puts in its site: a framed, labelled box
// that calls the log's `shown` once the dialog's loop runs, then closes.
constexpr UINT kAudioTestPageRun = WM_APP + 7;
// Two messages matter here: WM_PAINT draws the box that the golden picture shows, and
// kAudioTestPageRun, posted by Activate, runs the log's callback and then asks the dialog to
// close. The rest goes to the default procedure.
LRESULT CALLBACK AudioTestPage_WndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r{};
    GetClientRect(w, &r);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, u"Driver page 300 x 200", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(w, &ps);
    return 0;
  }
  if (msg == kAudioTestPageRun) {
    // The log pointer is stored only after CreateWindowExW has returned, so messages sent during
    // creation would find null. This message is posted after that, so the pointer is set by now.
    auto* log = reinterpret_cast<AudioTestPageLog*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    HWND dialog = GetParent(w);
    log->shown(dialog);
    // A drawn page closes with IDOK whatever closeWith says. The command is queued after the
    // callback returns, so the dialog is still whole while its picture is taken.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Returns null when the class can't be registered or the window can't be made; Activate then falls
// back to closing the dialog at once, so a failure ends the modal loop instead of leaving it
// waiting.
HWND AudioTestPage_CreateWindow(HWND parent, const RECT& r, AudioTestPageLog* log) {
  // The static initialiser registers the class on the first call only. A second RegisterClassW
  // with the same name would fail, and several pages may be made in one run.
  static const ATOM kClass = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = AudioTestPage_WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // A system colour index plus one is accepted as a class background brush, so there is no brush
    // to create or free.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = u"AudioTestDriverPage";
    return RegisterClassW(&wc);
  }();
  if (!kClass) return nullptr;
  HWND w = CreateWindowExW(0, u"AudioTestDriverPage", u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w) SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(log));
  return w;
}

// SetPageSite has to come before Activate, which reports the dirty state through the stored site.
// Everything the page learns goes to the log, which it borrows, since the page itself is released
// with its dialog.
class AudioTestPage final : public PlatComObject<IPropertyPage> {
 public:
  AudioTestPage(SIZE size, bool dirty, WPARAM closeWith, AudioTestPageLog* log)
      : size_(size), dirty_(dirty), closeWith_(closeWith), log_(log) {}
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    site_ = PlatComPtr<IPropertyPageSite>(site);
    return S_OK;
  }
  // Records the layout first, then reports dirty, and last queues whatever will close the dialog.
  // The window path and the plain path each post exactly one message, so the dialog ends without a
  // user.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    log_->pageRect = *rect;
    GetClientRect(parent, &log_->client);
    log_->ok = ChildRect(parent, IDOK);
    log_->line = ChildRect(parent, IDC_DRIVERPAGE_LINE);
    // The status goes out during Activate, before the closing command is even queued, so the site
    // knows of the change whichever button ends the dialog.
    if (dirty_ && site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    if (log_->shown) {
      window_ = AudioTestPage_CreateWindow(parent, *rect, log_);
      if (window_) {
        PostMessageW(window_, kAudioTestPageRun, 0, 0);
        return S_OK;
      }
    }
    // Posted, not sent: the command waits in the queue until the dialog's loop fetches it, so the
    // dialog isn't closed from inside its own call to Activate.
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(closeWith_, BN_CLICKED), 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    // Only a drawn page has a window. Clearing the handle afterwards makes a repeated Deactivate
    // do nothing.
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    *info = PROPPAGEINFO{};
    // The structure was cleared just before, so its title, doc string and help file pointers are
    // null and the caller has no strings to free.
    info->cb = sizeof *info;
    info->size = size_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
  // Says clean even for a page built as dirty, so a dirty result in the tests can only have come
  // through OnStatusChange.
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override {
    log_->applied = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  // GetWindowRect gives screen coordinates. MapWindowPoints from null turns them into client
  // coordinates of the dialog, treating the RECT as its two corner points, hence the count of 2.
  static RECT ChildRect(HWND dialog, int id) {
    RECT r{};
    HWND child = GetDlgItem(dialog, id);
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  PlatComPtr<IPropertyPageSite> site_;
  HWND window_ = nullptr;
  SIZE size_;
  bool dirty_;
  WPARAM closeWith_;
  AudioTestPageLog* log_;
};

// A plug-in driver class: opens (or refuses to) and may offer a page.
struct AudioTestClassSetup {
  // One setup serves every class object a model hands out. The answers and the counters live here
  // because the objects themselves come and go.
  bool refuseOpen = false;
  bool hasPage = false;
  SIZE pageSize{300, 200};
  bool pageDirty = false;
  WPARAM closeWith = IDOK;
  AudioTestPageLog* log = nullptr;
  // A refused open isn't counted, so equal numbers mean that each successful Open was matched by a
  // Close.
  int opens = 0, closes = 0;
};

// Of the driver class interface only Open, Close and CreatePropertyPage have behaviour here, all
// steered by the borrowed setup. The naming and counting calls answer E_NOTIMPL.
class AudioTestClass final : public PlatComObject<IKvAudioDriverClass> {
 public:
  explicit AudioTestClass(AudioTestClassSetup* setup) : setup_(setup) {}
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Uninit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Open() override {
    if (setup_->refuseOpen) return E_FAIL;
    ++setup_->opens;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    ++setup_->closes;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override {
    *out = nullptr;
    // A class can exist and still have no page; this is the case that DriverPage_HasPage must
    // answer with false for the "none" setup.
    if (!setup_->hasPage) return E_NOTIMPL;
    auto* page = new AudioTestPage(setup_->pageSize, setup_->pageDirty, setup_->closeWith, setup_->log);
    // The new page starts with one reference and QueryInterface adds the caller's. Releasing the
    // first leaves the caller as sole owner, or destroys the page if the interface was refused.
    const HRESULT hr = page->QueryInterface(iid, out);
    page->Release();
    return hr;
  }

 private:
  AudioTestClassSetup* setup_;
};

// An output that only names itself and its speakers, and a walk over such
// outputs.
class AudioTestOutput final : public PlatComObject<IKvWaveOutput> {
 public:
  AudioTestOutput(std::u16string name, DWORD speakers) : name_(std::move(name)), speakers_(speakers) {}
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override {
    // lstrcpynW cuts a long name to size - 1 characters and always ends it with a null, so a short
    // buffer isn't overrun.
    lstrcpynW(buffer, name_.c_str(), static_cast<int>(size));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK, DWORD_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Cue() override { return E_NOTIMPL; }
  // Hands back the speaker value given for this port; FixedSpeakerModelsShowThePortOfEachPair uses
  // 3 for the master pair, 12 for centre/LFE and 48 for the rear pair.
  DWORD STDMETHODCALLTYPE GetOutputKind() override { return speakers_; }

 private:
  std::u16string name_;
  DWORD speakers_;
};

// Names and speakers are matched by index and the walk ends with the speakers, so there must be at
// least as many names as speaker values.
class AudioTestOutputWalk final : public PlatComObject<IKvEnumWaveOutputs> {
 public:
  AudioTestOutputWalk(std::vector<std::u16string> names, std::vector<DWORD> speakers)
      : names_(std::move(names)), speakers_(std::move(speakers)) {}
  // Hands out one output a call, however many were asked for. The end is S_FALSE with a fetched
  // count of 0, and fetched itself may be null.
  HRESULT STDMETHODCALLTYPE Next(ULONG, IKvWaveOutput** items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (at_ >= speakers_.size()) return S_FALSE;
    // The reference made by new passes to the caller, who has to release it.
    items[0] = new AudioTestOutput(names_[at_], speakers_[at_]);
    ++at_;
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IKvWaveOutput>**) override { return E_NOTIMPL; }

 private:
  std::vector<std::u16string> names_;
  std::vector<DWORD> speakers_;
  size_t at_ = 0;
};

// A driver model with fixed answers. Its ports are reachable by index through GetDeviceName, and
// also through EnumOutputs when speaker values were given; its driver class is offered only when
// there is a setup.
class AudioTestModel final : public PlatComObject<IMixerDriverModel> {
 public:
  AudioTestModel(DWORD id, std::u16string name, std::vector<std::u16string> ports, AudioTestClassSetup* setup,
                 std::vector<DWORD> speakers = {})
      : id_(id), name_(std::move(name)), ports_(std::move(ports)), setup_(setup), speakers_(std::move(speakers)) {}
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // A null setup stands for a model without a driver class, which is a different case from a
    // class that refuses to open or has no page.
    if (iid != IID_IKvAudioDriverClass || !setup_) return E_NOINTERFACE;
    *out = static_cast<IKvAudioDriverClass*>(new AudioTestClass(setup_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD size) override {
    lstrcpynW(buffer, name_.c_str(), static_cast<int>(size));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEnabled(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsEnabled() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD* out) override {
    *out = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD* inputs, DWORD* outputs) override {
    if (inputs) *inputs = 0;
    // A model that lists its outputs counted none, as a host-link device
    // does before its host connects.
    if (outputs) *outputs = speakers_.empty() ? static_cast<DWORD>(ports_.size()) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) override { return E_NOTIMPL; }
  // An index past the ports gives S_FALSE and leaves the buffer alone. S_FALSE passes SUCCEEDED,
  // so a caller walking the ports has to compare with S_OK to find the end. The BOOL is ignored.
  HRESULT STDMETHODCALLTYPE GetDeviceName(LONG index, BOOL, LPWSTR buffer, DWORD size) override {
    if (index < 0 || static_cast<size_t>(index) >= ports_.size()) return S_FALSE;
    lstrcpynW(buffer, ports_[static_cast<size_t>(index)].c_str(), static_cast<int>(size));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindDevice(int*, BOOL, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectMIDIModel(EMIDIDRVMODEL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedMIDIModel(DWORD*, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMIDIModelInfo(LONG, DWORD*, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer**, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    *out = nullptr;
    // Without speaker values the model can't enumerate, and its ports are found by count and
    // GetDeviceName instead.
    if (speakers_.empty()) return E_NOTIMPL;
    *out = new AudioTestOutputWalk(ports_, speakers_);
    return S_OK;
  }

 private:
  DWORD id_;
  std::u16string name_;
  std::vector<std::u16string> ports_;
  AudioTestClassSetup* setup_;
  std::vector<DWORD> speakers_;
};

// Walks a snapshot of raw pointers and holds no references to them, so the world has to keep its
// models alive while a walk is in use.
class AudioTestWalk final : public PlatComObject<IEnumDriverModel> {
 public:
  explicit AudioTestWalk(std::vector<IMixerDriverModel*> models) : models_(std::move(models)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG, IMixerDriverModel** items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (at_ >= models_.size()) return S_FALSE;
    items[0] = models_[at_++];
    // The caller gets a reference of its own and releases it as with any enumerator; without this
    // the world's reference would be used up.
    items[0]->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IMixerDriverModel>**) override { return E_NOTIMPL; }

 private:
  std::vector<IMixerDriverModel*> models_;
  size_t at_ = 0;
};

// What the page asked of the engine.
struct AudioTestEngineCall {
  // The name is copied into a string, so a record stays valid after the preferences it came from
  // have changed or gone.
  DWORD model;
  std::u16string name;
  DWORD flags;
};

struct AudioTestWorld {
  std::vector<PlatComPtr<IMixerDriverModel>> models;
  std::vector<AudioTestEngineCall> calls;
};
// The engine table holds plain function pointers, and lambdas that convert to those can't capture.
// They reach the running test's world through this pointer, which SetUp sets and TearDown clears.
AudioTestWorld* g_audioTestWorld = nullptr;

// The page's way to the outside: the first entry lists the world's models, the second records a
// reconfiguration and reports success, and the last is the real driver settings dialog, so the
// Advanced button is tested end to end.
const tKVAUDIOPAGEENGINE kAudioTestEngine = {
    [](IEnumDriverModel** out) -> HRESULT {
      std::vector<IMixerDriverModel*> list;
      for (auto& m : g_audioTestWorld->models) list.push_back(m.get());
      *out = new AudioTestWalk(list);
      return S_OK;
    },
    [](DWORD model, LPCWSTR name, DWORD, DWORD flags) -> HRESULT {
      // The third argument is not recorded. The name goes straight into a string, so the page must
      // never pass null for it.
      g_audioTestWorld->calls.push_back({model, name, flags});
      return S_OK;
    },
    DriverPage_ShowDialog,
};

std::u16string AudioTest_Text(HWND page, int id) {
  WCHAR text[128] = {};
  GetDlgItemTextW(page, id, text, 128);
  return text;
}

std::u16string AudioTest_ComboText(HWND page, int id) {
  HWND combo = GetDlgItem(page, id);
  // CB_GETCURSEL answers CB_ERR, which is negative, when nothing is selected; that reads as an
  // empty string here.
  const LRESULT item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (item < 0) return u"";
  WCHAR text[128] = {};
  // CB_GETLBTEXT takes no buffer size, so item texts in these tests must stay under 128
  // characters.
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
  return text;
}

// Each test fills world_ and live_, calls Open, drives the page by messages and compares two
// records: sheet_->pPrefs, the working copy the page edits, and live_, which changes on Apply or
// OK.
class PrefsAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    // A fresh copy of the defaults for each test, so no test sees another's edits.
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_audioTestWorld = &world_;
    AudioPage_SetEngine(&kAudioTestEngine);
    Prefs_SetApplyServices(nullptr);
  }
  void TearDown() override {
    // The window goes first, while the engine table and the world are still in place for anything
    // the page does as it is destroyed.
    Close();
    AudioPage_SetEngine(nullptr);
    g_audioTestWorld = nullptr;
  }
  void AddModel(DWORD id, std::u16string name, std::vector<std::u16string> ports, AudioTestClassSetup* setup = nullptr,
                std::vector<DWORD> speakers = {}) {
    // Adopt takes over the reference made by new, so the world is the model's one owner until a
    // walk hands out more.
    world_.models.push_back(PlatComPtr<IMixerDriverModel>::Adopt(
        new AudioTestModel(id, std::move(name), std::move(ports), setup, std::move(speakers))));
  }
  // The virtual set and an ALSA PCM, as the program lists them.
  void AddTwoModels(AudioTestClassSetup* virtualSetup = nullptr) {
    // The order fixes the item numbers used below: in the model combo 0 is Virtual Sound and 1 is
    // ALSA; in the port combos 0 and 1 are the virtual outputs and 2 is "ALSA null".
    AddModel(2, u"Virtual Sound", {u"Virtual Out 1", u"Virtual Out 2"}, virtualSetup);
    AddModel(4, u"ALSA", {u"ALSA null"});
    live_->mixerDriverModel = 2;
    lstrcpynW(live_->mixerDriverModelName, u"Virtual Sound", KVPREFS_PATHCHARS);
  }
  // Starts the sheet on the Audio page without a modal loop, so the test keeps control and can
  // send messages itself. Returns null on failure. Models and live_ must be set up before this
  // call.
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_AUDIO, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  void Close() {
    // OK may already have destroyed the window, hence the IsWindow check. The window goes before
    // the sheet's data is ended, and the cleared members let TearDown call this again after a test
    // that closed for itself.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
    Prefs_EndSheet(sheet_);
    sheet_ = nullptr;
  }
  // CB_SETCURSEL changes the selection without telling the parent, so the CBN_SELCHANGE a user's
  // choice would cause is sent by hand.
  void Choose(int combo, int item) {
    SendDlgItemMessageW(page_, combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, combo)));
  }
  // The page commits an edit field when it loses the focus. With leave false the text is only put
  // in the field, which leaves it pending for OK to pick up.
  void Type(int id, const char16_t* text, bool leave = true) {
    SetDlgItemTextW(page_, id, text);
    if (leave)
      SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  // Sends the message a scroll bar or spinner would send to its parent. No thumb is moved and the
  // position is 0, so only codes that don't need a position make sense here.
  void Scroll(int id, UINT msg, WORD code) {
    SendMessageW(page_, msg, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  // For the sheet's own buttons, OK and Apply. Buttons on the page itself need PressOnPage, as
  // their commands go to the page's window.
  void Press(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void PressOnPage(int id) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  // Reads the control's own style bit. IsWindowVisible would also depend on the parent windows
  // being shown, and most tests never show the sheet.
  bool Visible(int id) { return (GetWindowLongW(GetDlgItem(page_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page_, id)) != 0; }

  std::unique_ptr<tKVPREFS> live_;
  AudioTestWorld world_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(PrefsAudio, TheAudioRowLeadsTheSheetAndListsEveryModelWithItsPorts) {
  EXPECT_EQ(Prefs_PageTable()[1].dialogId, static_cast<UINT>(KVPREFPAGE_AUDIO));
  EXPECT_EQ(Prefs_PageTable()[1].proc, AudioPage_DlgProc);
  AddTwoModels();
  live_->defaultMasterPort = 1;
  lstrcpynW(live_->defaultMasterPortLabel, u"Virtual Out 2", KVPREFS_PATHCHARS);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_AUDIO_MODEL, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_MODEL), u"Virtual Sound");
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_AUDIO_FRONT, CB_GETCOUNT, 0, 0), 3) << "the ports of both models";
  EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_FRONT), u"Virtual Out 2") << "the stored name wins";
  EXPECT_TRUE(Enabled(IDC_AUDIO_FRONT));
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_BUFFER_TEXT), u"0.10");
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_LOOP_LOW), u"0.5");
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_LOOP_HIGH), u"30.0");
  EXPECT_FALSE(sheet_->fDirty) << "filling the page is no change";
}

// Three degrees: model 2 has buffering in full, model 3 shows it greyed, and model 13 hides it
// together with the latency controls.
TEST_F(PrefsAudio, ModelsWithoutOwnBufferingDisableOrHideIt) {
  struct Case {
    DWORD model;
    bool bufferShown, bufferEnabled, latencyShown;
  };
  for (const Case c : {Case{2, true, true, true}, Case{3, true, false, true}, Case{13, false, false, false}}) {
    SCOPED_TRACE(c.model);
    world_.models.clear();
    AddModel(c.model, u"Model", {u"Port"});
    live_->mixerDriverModel = static_cast<LONG>(c.model);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Visible(IDC_AUDIO_BUFFER), c.bufferShown);
    EXPECT_EQ(Visible(IDC_AUDIO_BUFFER_LABEL), c.bufferShown);
    EXPECT_EQ(Enabled(IDC_AUDIO_BUFFER), c.bufferEnabled);
    EXPECT_EQ(Visible(IDC_AUDIO_AUTOLATENCY), c.latencyShown);
    EXPECT_EQ(Visible(IDC_AUDIO_LATENCY), c.latencyShown);
    Close();
  }
}

// The three default-device combos: a model with fixed speakers (the ReWire
// device's among them) shows its ports greyed; another model's combos take
// a choice only when it has two ports; a model without ports leaves the
// front and rear combos open and the centre/LFE combo greyed.
TEST_F(PrefsAudio, TheDefaultDeviceCombosAreGreyedForModelsWithFixedSpeakers) {
  struct Case {
    DWORD model;
    std::vector<std::u16string> ports;
    bool front, rear, center;
  } cases[] = {
      {13, {u"Master", u"Aux"}, false, false, false},
      {11, {u"Out 1", u"Out 2"}, false, false, false},
      {2, {u"Out 1", u"Out 2"}, true, true, true},
      {2, {u"Out 1"}, false, false, false},
      {2, {}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " with " + std::to_string(c.ports.size()) + " ports");
    world_.models.clear();
    AddModel(c.model, u"Model", c.ports);
    live_->mixerDriverModel = static_cast<LONG>(c.model);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Enabled(IDC_AUDIO_FRONT), c.front);
    EXPECT_EQ(Enabled(IDC_AUDIO_REAR), c.rear);
    EXPECT_EQ(Enabled(IDC_AUDIO_CENTER), c.center);
    if (!c.ports.empty()) {
      EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_FRONT), c.ports[0]);
    }
    Close();
  }
}

// A model with fixed speakers shows in each combo the port that plays that
// combo's pair, whatever was stored; another model keeps the stored port.
TEST_F(PrefsAudio, FixedSpeakerModelsShowThePortOfEachPair) {
  const std::vector<std::u16string> ports = {u"Stereo Port A", u"Center/LFE", u"Master-L/Master-R", u"Rear-L/Rear-R"};
  // Matched to the ports by index: 3 belongs to port 2, the master pair, 48 to port 3, the rear
  // pair, and 12 to port 1, centre/LFE. The order is mixed so that picking ports by position would
  // fail.
  const std::vector<DWORD> speakers = {0, 12, 3, 48};
  struct Case {
    DWORD model;
    const char16_t *front, *rear, *center;
  } cases[] = {
      {13, u"Master-L/Master-R", u"Rear-L/Rear-R", u"Center/LFE"},
      {11, u"Master-L/Master-R", u"Rear-L/Rear-R", u"Center/LFE"},
      {2, u"Stereo Port A", u"Center/LFE", u"Rear-L/Rear-R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    world_.models.clear();
    AddModel(c.model, u"Model", ports, nullptr, speakers);
    live_->mixerDriverModel = static_cast<LONG>(c.model);
    // The stored choices disagree with the speakers on purpose. Model 2 keeps them, so its rear
    // combo shows port 1, "Center/LFE", and its centre combo port 3, "Rear-L/Rear-R"; models 13
    // and 11 override them.
    lstrcpynW(live_->defaultMasterPortLabel, u"Stereo Port A", KVPREFS_PATHCHARS);
    live_->defaultRearPort = 1;
    live_->defaultCenterLfePort = 3;
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_FRONT), c.front);
    EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_REAR), c.rear);
    EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_CENTER), c.center);
    Close();
  }
}

TEST_F(PrefsAudio, APortOfAnotherModelSwitchesTheModelAndApplyReconfigures) {
  AddTwoModels();
  ASSERT_NE(Open(), nullptr);
  // The front combo lists the ports of both models, so item 2 is the first port after the two
  // virtual ones and belongs to model 4.
  Choose(IDC_AUDIO_FRONT, 2);  // "ALSA null"
  EXPECT_EQ(sheet_->pPrefs->mixerDriverModel, 4);
  EXPECT_EQ(std::u16string(sheet_->pPrefs->mixerDriverModelName), u"ALSA");
  EXPECT_EQ(std::u16string(sheet_->pPrefs->defaultMasterPortLabel), u"ALSA null");
  EXPECT_TRUE(sheet_->fDeviceChanged);
  EXPECT_TRUE(sheet_->dwEngineChange & KVPREFS_ENGINE_DEVICE);
  EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_MODEL), u"ALSA") << "the device type follows the port";
  EXPECT_EQ(live_->mixerDriverModel, 2) << "nothing reaches the live record before Apply";
  // Apply copies the working record to the live one, calls the engine once with the gathered
  // change flags and then clears them, which is why the second Apply below adds no call.
  Press(ID_APPLY_NOW);
  EXPECT_EQ(live_->mixerDriverModel, 4);
  EXPECT_EQ(std::u16string(live_->defaultMasterPortLabel), u"ALSA null");
  ASSERT_EQ(world_.calls.size(), 1u);
  EXPECT_EQ(world_.calls[0].model, 4u);
  EXPECT_EQ(world_.calls[0].name, u"ALSA");
  EXPECT_EQ(world_.calls[0].flags, KVPREFS_ENGINE_DEVICE);
  EXPECT_FALSE(sheet_->fDeviceChanged);
  EXPECT_EQ(sheet_->dwEngineChange, 0u);
  Press(ID_APPLY_NOW);
  EXPECT_EQ(world_.calls.size(), 1u) << "a second Apply with nothing changed leaves the engine alone";
}

TEST_F(PrefsAudio, BufferingStepsByTenMillisecondsAndReachesTheEngine) {
  AudioTestClassSetup setup;
  AddTwoModels(&setup);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(setup.opens, 1) << "the page holds the selected model's class open";
  // An end-of-scroll with no movement before it must not count as an edit, or merely clicking the
  // slider would cause a reconfiguration.
  Scroll(IDC_AUDIO_BUFFER, WM_HSCROLL, SB_ENDSCROLL);
  EXPECT_FALSE(sheet_->fDirty) << "a release that moved nothing is no change";
  Scroll(IDC_AUDIO_BUFFER, WM_HSCROLL, SB_LINEDOWN);
  Scroll(IDC_AUDIO_BUFFER, WM_HSCROLL, SB_PAGEDOWN);
  // Buffer times count 100 ns units, 10000 to the millisecond: 1000000 + 100000 + 500000 =
  // 1600000.
  EXPECT_EQ(sheet_->pPrefs->mixerBuffer, 1600000);  // 100 + 10 + 50 ms
  // The circular buffer has to follow each step, at half the multiplier times the buffer length.
  EXPECT_EQ(sheet_->pPrefs->mixerCircbuf, 1600000LL * sheet_->pPrefs->mixerCircbufMultiplier / 2);
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_BUFFER_TEXT), u"0.16");
  Scroll(IDC_AUDIO_BUFFER, WM_HSCROLL, SB_BOTTOM);
  EXPECT_EQ(sheet_->pPrefs->mixerBuffer, 5000000) << "500 ms at most";
  Press(IDOK);
  EXPECT_EQ(live_->mixerBuffer, 5000000);
  ASSERT_EQ(world_.calls.size(), 1u);
  // Buffering alone sets only its own flag; the device flag would mean that another model or port
  // was chosen.
  EXPECT_EQ(world_.calls[0].flags, KVPREFS_ENGINE_BUFFERING);
  EXPECT_EQ(world_.calls[0].model, 2u);
  // Closing here makes the page give up the class it holds, so the counts can be compared while
  // setup is still in scope.
  Close();
  EXPECT_EQ(setup.opens, setup.closes) << "every open of the class is closed";
}

TEST_F(PrefsAudio, ADriverThatRefusesToOpenKeepsTheOldModel) {
  AudioTestClassSetup refusing;
  refusing.refuseOpen = true;
  AddModel(2, u"Virtual Sound", {u"Virtual Out 1"});
  AddModel(5, u"Broken", {u"Nothing"}, &refusing);
  live_->mixerDriverModel = 2;
  ASSERT_NE(Open(), nullptr);
  // Item 1 is the model that refuses. The page must put the combo back to the old model and leave
  // the working record and both change marks as they were.
  Choose(IDC_AUDIO_MODEL, 1);
  EXPECT_EQ(AudioTest_ComboText(page_, IDC_AUDIO_MODEL), u"Virtual Sound");
  EXPECT_EQ(sheet_->pPrefs->mixerDriverModel, 2);
  EXPECT_FALSE(sheet_->fDirty);
  EXPECT_FALSE(sheet_->fDeviceChanged);
}

// Calls the bounds function directly, with no page open. The typed value is in seconds and the
// bounds in milliseconds; the two are kept at least 100 ms apart, and the bound that wasn't typed
// gives way.
TEST_F(PrefsAudio, LoopBoundsAreRoundedClampedAndKeptApart) {
  struct Case {
    LONG lower, upper;
    bool typedLower;
    double seconds;
    LONG wantLower, wantUpper;
  };
  const Case cases[] = {
      {500, 30000, false, 0.04, 0, 100},         // upper held to 100 ms, the lower bound follows
      {500, 30000, true, 2.0004, 2000, 30000},   // rounded to the millisecond
      {500, 30000, true, 0.0005, 1, 30000},      // half a millisecond rounds up
      {500, 1000, true, 0.95, 950, 1050},        // the upper bound makes room
      {500, 30000, true, 400.0, 299900, 300000}, // lower at most 299.9 s
      {500, 30000, false, 1e9, 500, 300000},
      {500, 30000, true, -5.0, 0, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << (c.typedLower ? " lower" : " upper"));
    // For 0.95 s typed as lower against 500 and 1000, the lower bound becomes 950 and the upper
    // moves to 950 + 100 = 1050. For 400 s the lower stops at 299900, which leaves the upper its
    // limit of 300000.
    const tKVLOOPBOUNDS b = AudioPage_TypedLoopBound({c.lower, c.upper}, c.typedLower, c.seconds);
    EXPECT_EQ(b.lower, c.wantLower);
    EXPECT_EQ(b.upper, c.wantUpper);
  }
}

TEST_F(PrefsAudio, TypedBoundsAndFadesAreCommittedOnLeaving) {
  AddTwoModels();
  live_->oneShotLengthLimit = 500;
  ASSERT_NE(Open(), nullptr);
  // 0.04 s is 40 ms, below the least upper bound of 100 ms. The upper bound becomes 100 and the
  // lower is pushed from 500 to 0; both fields are rewritten to show it.
  Type(IDC_AUDIO_LOOP_HIGH, u"0.04");
  EXPECT_EQ(sheet_->pPrefs->loopLengthLimit, 100);
  EXPECT_EQ(sheet_->pPrefs->oneShotLengthLimit, 0);
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_LOOP_HIGH), u"0.1");
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_LOOP_LOW), u"0.0");
  EXPECT_TRUE(sheet_->fDirty);

  Type(IDC_AUDIO_FADE_TIME, u"0");
  EXPECT_EQ(sheet_->pPrefs->edgeFadeTime, 0) << "0 ms typed is accepted";
  // Stepping down from 0 goes up to the spinner's lowest value, 1 ms or 10000 units, since typing
  // and the spinner have different lower limits.
  Scroll(IDC_AUDIO_FADE_SPIN, WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(sheet_->pPrefs->edgeFadeTime, 10000) << "the spinner never goes below 1 ms";
  Type(IDC_AUDIO_FADE_TIME, u"5000");
  // 5000 ms typed is held to the 2000 ms limit, and the field shows the limit too.
  EXPECT_EQ(sheet_->pPrefs->edgeFadeTime, 2000 * 10000LL);
  EXPECT_EQ(AudioTest_Text(page_, IDC_AUDIO_FADE_TIME), u"2000");

  // A bound typed but not left is committed by OK.
  Type(IDC_AUDIO_LOOP_LOW, u"1.5", false);
  // The bounds stand at 0 and 100 ms here. OK commits the pending 1.5 s as 1500, and the upper
  // bound is moved on to 1600 to keep the 100 ms gap.
  Press(IDOK);
  EXPECT_EQ(live_->oneShotLengthLimit, 1500);
  EXPECT_EQ(live_->loopLengthLimit, 1600);
  EXPECT_EQ(live_->edgeFadeTime, 2000 * 10000LL);
}

TEST_F(PrefsAudio, DefaultAllKeepsTheModelNameAndTheLatency) {
  AddTwoModels();
  live_->mixerBuffer = 3000000;
  live_->loopLengthLimit = 9000;
  live_->autoRecordLatency = FALSE;
  live_->recordLatency = 50 * 10000;
  ASSERT_NE(Open(), nullptr);
  // The model number returns to its default while the stored name stays, and neither latency field
  // is touched. The reset counts as a device change, so the next Apply would reach the engine.
  PressOnPage(IDC_AUDIO_DEFAULT_ALL);
  const tKVPREFS& w = *sheet_->pPrefs;
  EXPECT_EQ(w.mixerBuffer, g_kvPrefsDefaults.mixerBuffer);
  EXPECT_EQ(w.loopLengthLimit, g_kvPrefsDefaults.loopLengthLimit);
  EXPECT_EQ(w.mixerDriverModel, g_kvPrefsDefaults.mixerDriverModel);
  EXPECT_EQ(std::u16string(w.mixerDriverModelName), u"Virtual Sound");
  EXPECT_FALSE(w.autoRecordLatency);
  EXPECT_EQ(w.recordLatency, 50 * 10000);
  EXPECT_TRUE(sheet_->fDirty);
  EXPECT_TRUE(sheet_->fDeviceChanged);
}

TEST_F(PrefsAudio, TheDriverPageReportingDirtyMarksThePageChanged) {
  struct Case {
    const char* name;
    bool dirty;
    WPARAM closeWith;
    bool changed;
  };
  // The second case closes with Cancel and still expects a change: the page's dirty report counts,
  // not the button that ended the dialog.
  for (const Case c : {Case{"dirty, OK", true, IDOK, true}, Case{"dirty, close box", true, IDCANCEL, true},
                       Case{"clean", false, IDOK, false}}) {
    SCOPED_TRACE(c.name);
    AudioTestPageLog log;
    AudioTestClassSetup setup;
    setup.hasPage = true;
    setup.pageDirty = c.dirty;
    setup.closeWith = c.closeWith;
    setup.log = &log;
    world_.models.clear();
    world_.calls.clear();
    AddTwoModels(&setup);
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Enabled(IDC_AUDIO_ADVANCED)) << "the driver offers a page";
    // Runs the real dialog modally. It returns because the test page queues its own closing
    // command, so the log is complete on the next line.
    PressOnPage(IDC_AUDIO_ADVANCED);
    EXPECT_EQ(log.pageRect.right - log.pageRect.left, 300) << "the page was shown";
    EXPECT_EQ(sheet_->fDirty != 0, c.changed);
    EXPECT_EQ((sheet_->dwEngineChange & KVPREFS_ENGINE_BUFFERING) != 0, c.changed);
    EXPECT_EQ(sheet_->fDeviceChanged != 0, c.changed);
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(window_, ID_APPLY_NOW)) != 0, c.changed);
    // Ends the sheet inside the loop, before this round's log and setup go out of scope.
    Close();
    EXPECT_EQ(setup.opens, setup.closes);
  }
}

TEST_F(PrefsAudio, TheAdvancedDialogIsSizedAroundItsPage) {
  AudioTestPageLog log;
  AudioTestClassSetup setup;
  setup.hasPage = true;
  setup.log = &log;
  AddModel(2, u"Virtual Sound", {u"Out"}, &setup);
  // With a 300 x 200 page the dialog's client area is 300 wide. The line sits 8 below the page, at
  // 208, and runs from 8 to 292; OK starts 8 below the line, ends at 292 and has 8 beneath it.
  EXPECT_FALSE(DriverPage_ShowDialog(nullptr, nullptr, world_.models[0].get())) << "a clean page changes nothing";
  EXPECT_EQ(log.pageRect.left, 0);
  EXPECT_EQ(log.pageRect.top, 0);
  EXPECT_EQ(log.pageRect.right, 300);
  EXPECT_EQ(log.pageRect.bottom, 200);
  EXPECT_EQ(log.client.right, 300) << "the client area is the page's width";
  EXPECT_EQ(log.line.left, 8);
  EXPECT_EQ(log.line.top, 208);
  EXPECT_EQ(log.line.right, 292);
  EXPECT_EQ(log.ok.right, 292);
  EXPECT_EQ(log.ok.top, log.line.bottom + 8);
  EXPECT_EQ(log.client.bottom, log.ok.bottom + 8);

  // Two ways of having no page: model 4 has a class that offers none, model 6 has no class at all.
  // Both must answer false, and showing the dialog for the latter must return and report no
  // change.
  AudioTestClassSetup none;
  AddModel(4, u"ALSA", {u"null"}, &none);
  EXPECT_FALSE(DriverPage_HasPage(nullptr, nullptr, world_.models[1].get()));
  AddModel(6, u"No class", {u"x"});
  EXPECT_FALSE(DriverPage_HasPage(nullptr, nullptr, world_.models[2].get()));
  EXPECT_FALSE(DriverPage_ShowDialog(nullptr, nullptr, world_.models[2].get()));
}

// The Audio page in the real sheet over the virtual and ALSA models, and
// the Advanced dialog around a 300 x 200 page, as drawn.
TEST_F(PrefsAudio, ThePageAndTheAdvancedDialogAsDrawn) {
  PrefsTestTexts texts;
  AudioTestPageLog log;
  // Set by the callback and checked at the end, because a callback that never ran would make no
  // comparison and the test would pass without a picture.
  bool drawn = false;
  // Runs inside PressOnPage, from the dialog's loop, so the locals captured by reference are still
  // alive.
  log.shown = [&](HWND dialog) {
    drawn = true;
    PrefsTest_ExpectGolden(dialog, "prefs_audio_advanced");
  };
  AudioTestClassSetup setup;
  setup.hasPage = true;
  setup.log = &log;
  AddTwoModels(&setup);
  ASSERT_NE(Open(), nullptr);
  // The sheet is shown only for this test's picture, and its picture is taken before the Advanced
  // dialog opens over it.
  ShowWindow(window_, SW_SHOW);
  PrefsTest_ExpectGolden(window_, "prefs_audio");
  EXPECT_TRUE(Enabled(IDC_AUDIO_ADVANCED));
  PressOnPage(IDC_AUDIO_ADVANCED);
  EXPECT_TRUE(drawn) << "the Advanced dialog did not show the driver's page";
  EXPECT_EQ(log.pageRect.right - log.pageRect.left, 300);
  EXPECT_EQ(log.pageRect.bottom - log.pageRect.top, 200);
}

}  // namespace
