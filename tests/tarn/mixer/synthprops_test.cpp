// The soft-synth properties window on a headless frame: opened from the View
// menu's slot with no soft synth, on a synth bus whose device has a page
// (the page set up in the host and torn down with every reference given
// back), following the project's synths when the shown one goes, the
// toolbar's states and commands, the periodic request, and the host's
// scroll arithmetic.
#include "mixer/synthprops.h"

#include <gtest/gtest.h>

#include "platform/unicode.h"

#include <memory>
#include <vector>

#include "mixer/synthchooser.h"
#include "mixer/synthprops_internal.h"
#include "platform/window/commctrl.h"
#include "platform/modules/module.h"
#include "platform/window/menu.h"
#include "platform/window/scrollbar.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/standins/neighbours.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/engine/midiinport.h"
#include "tests/tarn/host/scripted_engine.h"
#include "tests/tarn/mixer/window_help.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"
#include "tests/tarn/project/project_fixture.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

// A page that records what its site and host did to it.
class SpTestPage : public PlatComObject<IPropertyPage> {
 public:
  explicit SpTestPage(SIZE size) : size_(size) {}
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override {
    parent_ = parent;
    activeRect = *rect;
    modal_ = modal;
    ++activations;
    return failActivate ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    ++deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    info->size = size_;
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(4 * sizeof(WCHAR)));
    lstrcpynW(info->pszTitle, u"Pg", 4);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    for (IUnknown* o : objects_) o->Release();
    objects_.clear();
    for (ULONG i = 0; i < count; ++i) {
      objects[i]->AddRef();
      objects_.push_back(objects[i]);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    moved = *rect;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

  IPropertyPageSite* site() const { return site_; }
  size_t objectCount() const { return objects_.size(); }
  HWND parent() const { return parent_; }
  ULONG Refs() const { return RefCount(); }

  RECT activeRect{}, moved{};
  int activations = 0, deactivations = 0;
  bool failActivate = false;

 private:
  SIZE size_;
  IPropertyPageSite* site_ = nullptr;
  std::vector<IUnknown*> objects_;
  HWND parent_ = nullptr;
  BOOL modal_ = TRUE;
};

// A synth whose device hands out one page and counts its periodic requests.
class SpTestSynth : public busfix::FakeSynth {
 public:
  SpTestSynth(DWORD id, SpTestPage* page) : FakeSynth(id, 0), page_(page) {
    if (page_) page_->AddRef();
  }
  ~SpTestSynth() override {
    if (page_) page_->Release();
  }
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override {
    *out = nullptr;
    if (!page_) return E_NOTIMPL;
    return page_->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE RefreshPage(DWORD request) override {
    requests.push_back(request);
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR b, LONG n) override {
    lstrcpynW(b, name.c_str(), n);
    return 0;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(KvSynthDeviceInfo* info) override {
    const HRESULT hr = FakeSynth::GetDeviceInfo(info);
    info->inactive = noMidi ? 1 : 0;
    return hr;
  }
  std::vector<DWORD> requests;
  bool noMidi = false;

 private:
  SpTestPage* page_;
};

class SynthPropsTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    App_SetMode(APPMODE_NOWINDOW, false);
    Project_InitAudioConfig(&project->audioConfig);
    KvList_CreateExZ(&project->audioConfig.buses, sizeof(void*), 16, 16, 0, 0, 0, 0);
    for (EBUSTYPE t : {KVBUS_PREVIEW, KVBUS_MAIN}) AddBus(t);
    Project_SetCurrent(project);
  }
  void TearDown() override {
    if (tKVDOCKWND* dock = shell_->frame()->slots[KVSYNTHPROPS_DOCKSLOT]) Dock_DestroyWindow(dock);
    App_SetMode(APPMODE_NOWINDOW, true);
    Project_SetCurrent(nullptr);
    shell_.reset();
    KvList_Destroy(project->audioConfig.buses);
    project->audioConfig.buses = nullptr;
    buses_.clear();
    for (SpTestPage* p : pages_) p->Release();
    ProjectTest::TearDown();
  }
  busfix::FakeBus* AddBus(EBUSTYPE type) {
    buses_.push_back(std::make_unique<busfix::FakeBus>(type, static_cast<LONG>(buses_.size())));
    KvList_InsertPtr(project->audioConfig.buses, -1, buses_.back().get());
    if (type == KVBUS_SYNTH) ++project->audioConfig.props.busCounts[2];
    return buses_.back().get();
  }
  // A synth bus whose device (identity `id`) offers a page of `size`, or no
  // page with a zero size.
  busfix::FakeBus* AddSynth(DWORD id, SIZE size, SpTestSynth** device = nullptr) {
    SpTestPage* page = nullptr;
    if (size.cx > 0) {
      page = new SpTestPage(size);
      pages_.push_back(page);
    }
    busfix::FakeBus* bus = AddBus(KVBUS_SYNTH);
    auto* synth = new SpTestSynth(id, page);
    synth->name = id == 1 ? u"First Synth" : u"Other Synth";
    bus->synth = synth;
    if (device) *device = synth;
    return bus;
  }
  void RemoveLastSynth() {
    KvList_DeleteList(project->audioConfig.buses, project->audioConfig.buses->count - 1, 1, FALSE);
    --project->audioConfig.props.busCounts[2];
  }
  static BOOL Enabled(int command) {
    return static_cast<BOOL>(SendMessageW(SynthProps_Toolbar(), TB_ISBUTTONENABLED, command, 0));
  }
  static BOOL Checked(int command) {
    return static_cast<BOOL>(SendMessageW(SynthProps_Toolbar(), TB_ISBUTTONCHECKED, command, 0));
  }
  tKVDOCKWND* Dock() const { return shell_->frame()->slots[KVSYNTHPROPS_DOCKSLOT]; }

  std::unique_ptr<shell_test::ShellFixture> shell_;
  std::vector<std::unique_ptr<busfix::FakeBus>> buses_;
  std::vector<SpTestPage*> pages_;
};

TEST_F(SynthPropsTest, TheViewSlotOpensTheWindowWithNoSynthAndTogglesItClosed) {
  EXPECT_TRUE(DockView_CanShow(KVSYNTHPROPS_DOCKSLOT));
  ASSERT_EQ(DockView_Show(shell_->frame(), KVSYNTHPROPS_DOCKSLOT, TRUE), S_OK);
  ASSERT_NE(Dock(), nullptr);
  EXPECT_TRUE(SynthPropsWnd_Exists());
  EXPECT_EQ(SynthProps_ShownBus(), nullptr);
  EXPECT_FALSE(SynthProps_HasPage());
  // Without a bus only the port menu's button works.
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_EDIT));
  EXPECT_TRUE(Enabled(KVSYNTHPROPS_CMD_INPUTPORT));
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_SOLO));
  EXPECT_EQ(SynthPropsWnd_Forward(1), 1);
  DockView_Show(shell_->frame(), KVSYNTHPROPS_DOCKSLOT, TRUE);
  EXPECT_EQ(Dock(), nullptr);
  EXPECT_FALSE(SynthPropsWnd_Exists());
}

TEST_F(SynthPropsTest, ASynthsPageIsActivatedInTheHostAndEveryReferenceGoesBackOnClose) {
  SpTestSynth* device = nullptr;
  busfix::FakeBus* bus = AddSynth(1, SIZE{220, 140}, &device);
  SpTestPage* page = pages_.back();
  const ULONG deviceRefs = device->refs;
  const ULONG pageRefs = page->Refs();
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), bus, FALSE), S_OK);
  ASSERT_TRUE(SynthPropsWnd_Exists());
  EXPECT_EQ(SynthProps_ShownBus(), bus);
  ASSERT_TRUE(SynthProps_HasPage());
  EXPECT_EQ(page->parent(), SynthProps_Host());
  EXPECT_EQ(page->activeRect.right, 220);
  EXPECT_EQ(page->activeRect.bottom, 140);
  EXPECT_EQ(page->objectCount(), 1u);
  ASSERT_NE(page->site(), nullptr);
  // The site: its interfaces, the user's locale, no container.
  PlatComPtr<IPropertyPageSite> site;
  EXPECT_EQ(page->site()->QueryInterface(IID_IPropertyPageSite, site.putVoid()), S_OK);
  PlatComPtr<IUnknown> other;
  EXPECT_EQ(page->site()->QueryInterface(IID_IPropertyPage, other.putVoid()), E_NOINTERFACE);
  LCID locale = 0;
  EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
  EXPECT_EQ(locale, 0x400u);
  IUnknown* container = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(site->GetPageContainer(&container), S_FALSE);
  EXPECT_EQ(container, nullptr);
  site = nullptr;
  // The toolbar with a bus: edit on, solo off without a MIDI input.
  EXPECT_TRUE(Enabled(KVSYNTHPROPS_CMD_EDIT));
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_SOLO));
  // The periodic request reaches the device.
  EXPECT_EQ(SynthPropsWnd_Forward(1), S_OK);
  SynthPropsWnd_ForwardPlaying(0);
  EXPECT_EQ(device->requests, (std::vector<DWORD>{1, 0}));
  // Showing the same bus with a toggle closes the window.
  SoftSynthProps_Show(project, shell_->frameWindow(), bus, TRUE);
  EXPECT_FALSE(SynthPropsWnd_Exists());
  EXPECT_EQ(page->deactivations, 1);
  EXPECT_EQ(page->objectCount(), 0u);
  EXPECT_EQ(page->site(), nullptr);
  EXPECT_EQ(page->Refs(), pageRefs);
  EXPECT_EQ(device->refs, deviceRefs);
}

// Floating the window makes a new container: the page comes back in a new
// host, the old page given up first.
TEST_F(SynthPropsTest, ANewContainerGetsTheHostAndThePageBack) {
  busfix::FakeBus* bus = AddSynth(1, SIZE{160, 90});
  SpTestPage* page = pages_.back();
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), bus, FALSE), S_OK);
  ASSERT_TRUE(SynthProps_HasPage());
  Dock_ChangeState(Dock(), KVDOCK_STATE_FLOATING, 0, 0, FALSE);
  ASSERT_NE(Dock(), nullptr);
  EXPECT_TRUE(IsWindow(SynthProps_Host()));
  EXPECT_EQ(GetParent(SynthProps_Host()), Dock()->container);
  EXPECT_TRUE(SynthProps_HasPage());
  EXPECT_EQ(page->parent(), SynthProps_Host());
  EXPECT_EQ(page->activations - page->deactivations, 1) << "one page active at a time";
  EXPECT_TRUE(IsWindow(SynthProps_Toolbar()));
}

TEST_F(SynthPropsTest, ADeviceWithoutAPageOrWithoutMidiInputShowsNoPage) {
  busfix::FakeBus* pageless = AddSynth(1, SIZE{0, 0});
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), pageless, FALSE), S_OK);
  EXPECT_EQ(SynthProps_ShownBus(), pageless);
  EXPECT_FALSE(SynthProps_HasPage());
  EXPECT_TRUE(Enabled(KVSYNTHPROPS_CMD_EDIT));
  Dock_DestroyWindow(Dock());
  // A page that fails to activate is given back whole.
  busfix::FakeBus* failing = AddSynth(2, SIZE{100, 100});
  pages_.back()->failActivate = true;
  const ULONG refs = pages_.back()->Refs();
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), failing, FALSE), S_OK);
  EXPECT_FALSE(SynthProps_HasPage());
  EXPECT_EQ(pages_.back()->Refs(), refs);
  EXPECT_EQ(pages_.back()->site(), nullptr);
  Dock_DestroyWindow(Dock());
  // No MIDI input: the window does not open for it.
  SpTestSynth* device = nullptr;
  busfix::FakeBus* noMidi = AddSynth(3, SIZE{100, 100}, &device);
  device->noMidi = true;
  EXPECT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), noMidi, FALSE), S_OK);
  EXPECT_FALSE(SynthPropsWnd_Exists());
  // A bus without a device answers 1.
  busfix::FakeBus* empty = AddBus(KVBUS_SYNTH);
  EXPECT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), empty, FALSE), 1);
}

TEST_F(SynthPropsTest, RemovingTheShownSynthFallsBackToTheSynthAtItsPositionOrToNone) {
  busfix::FakeBus* first = AddSynth(1, SIZE{120, 80});
  busfix::FakeBus* second = AddSynth(2, SIZE{120, 80});
  SpTestPage* secondPage = pages_.back();
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), second, FALSE), S_OK);
  ASSERT_EQ(SynthProps_ShownBus(), second);
  // The project is about to remove the shown bus: the window lets it go.
  SynthProps_Detach();
  EXPECT_EQ(secondPage->deactivations, 1);
  EXPECT_EQ(secondPage->site(), nullptr);
  RemoveLastSynth();
  SynthProps_OnUpdateFlags(0, 0x8000);
  EXPECT_EQ(SynthProps_ShownBus(), first);
  EXPECT_TRUE(SynthProps_HasPage());
  // With no synth left it shows none.
  SynthProps_Detach();
  RemoveLastSynth();
  SynthProps_OnUpdateFlags(0, 0x8000);
  EXPECT_EQ(SynthProps_ShownBus(), nullptr);
  EXPECT_FALSE(SynthProps_HasPage());
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_EDIT));
}

TEST_F(SynthPropsTest, AnUpdateKeepsTheShownDeviceWhenItMovedAmongTheSynths) {
  AddSynth(1, SIZE{120, 80});
  busfix::FakeBus* shown = AddSynth(2, SIZE{120, 80});
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), shown, FALSE), S_OK);
  // The synth before it goes: the remembered position now names nothing
  // equal, and the device is found at its new place.
  KvList_DeleteList(project->audioConfig.buses, 2, 1, FALSE);
  --project->audioConfig.props.busCounts[2];
  SynthProps_OnUpdateFlags(0, 0x80000);
  EXPECT_EQ(SynthProps_ShownBus(), shown);
  EXPECT_TRUE(SynthProps_HasPage());
}

TEST_F(SynthPropsTest, SoloListenFollowsTheDevicesInputAndTheAutomaticRoutingSetting) {
  SpTestSynth* device = nullptr;
  busfix::FakeBus* bus = AddSynth(1, SIZE{120, 80}, &device);
  synth_test::FakeSink* input = new synth_test::FakeSink();
  const BOOL routing = g_kvPrefs.routeMIDIInputAutomatically;
  g_kvPrefs.routeMIDIInputAutomatically = FALSE;
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), bus, FALSE), S_OK);
  EXPECT_EQ(SoftSynth_SetMidiInput(project, bus, static_cast<IKvMIDIInput*>(input)), S_OK);
  SynthProps_OnUpdateFlags(0x4, 0);
  EXPECT_TRUE(Enabled(KVSYNTHPROPS_CMD_SOLO));
  EXPECT_FALSE(Checked(KVSYNTHPROPS_CMD_SOLO));
  SendMessageW(Dock()->container, WM_COMMAND, KVSYNTHPROPS_CMD_SOLO, 0);
  EXPECT_TRUE(Checked(KVSYNTHPROPS_CMD_SOLO));
  EXPECT_EQ(SoftSynth_GetInputState(project, bus), S_OK);
  // "None" disconnects the port and solo goes grey; the switch is kept.
  SendMessageW(Dock()->container, WM_COMMAND, KVSYNTHPROPS_CMD_PORTNONE, 0);
  EXPECT_EQ(device->sink, nullptr);
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_SOLO));
  EXPECT_TRUE(device->optionA);
  // Automatic routing greys solo whatever the input.
  EXPECT_EQ(SoftSynth_SetMidiInput(project, bus, static_cast<IKvMIDIInput*>(input)), S_OK);
  g_kvPrefs.routeMIDIInputAutomatically = TRUE;
  SynthProps_OnUpdateFlags(0x8000, 0);
  EXPECT_FALSE(Enabled(KVSYNTHPROPS_CMD_SOLO));
  g_kvPrefs.routeMIDIInputAutomatically = routing;
  Dock_DestroyWindow(Dock());
  device->SetSink(nullptr);
  input->Release();
}

// An engine MIDI input whose device is a sink; its name as the driver gives
// it, which may fill the whole buffer with no end.
class SpTestInput final : public PlatComObject<IKVMixerMIDIOut> {
 public:
  std::u16string name;
  synth_test::FakeSink* device = new synth_test::FakeSink();
  ~SpTestInput() override { device->Release(); }
  HRESULT STDMETHODCALLTYPE QueryDeviceInterface(REFIID iid, void** out) override {
    return device->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    for (DWORD i = 0; i < n; ++i) b[i] = i < name.size() ? name[i] : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortNumber(DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetPortNumber() override { return 0; }
  GUID* STDMETHODCALLTYPE GetDeviceGuid(GUID* out) override { return out; }
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR*, DWORD_PTR*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetActivity(float*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLatency(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

// The engine's MIDI inputs for the port menu: the test's ports.
std::vector<PlatComPtr<SpTestInput>> g_spPorts;

// With more inputs than the port commands hold, the menu lists the first
// 256 and no port command reaches "None"; the last listed port is chosen by
// its command; a driver's over-long name is cut to the name buffer.
TEST_F(SynthPropsTest, ThePortMenuListsNoPortPastTheLastCommandAndCutsLongNames) {
  SpTestSynth* synth = nullptr;
  busfix::FakeBus* bus = AddSynth(1, SIZE{120, 80}, &synth);
  const BOOL routing = g_kvPrefs.routeMIDIInputAutomatically;
  g_kvPrefs.routeMIDIInputAutomatically = FALSE;
  std::vector<PlatComPtr<SpTestInput>> ports;
  for (int i = 0; i < 300; ++i) {
    auto port = PlatComPtr<SpTestInput>::Adopt(new SpTestInput());
    port->name = u"In " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    ports.push_back(port);
  }
  ports[1]->name = std::u16string(400, u'x');
  IKvMIDIInput* last = ports[255]->device;
  g_spPorts = std::move(ports);
  host_test::ScriptedEngine engine;
  engine.Record().midiInCount = [] { return static_cast<LONG>(g_spPorts.size()); };
  engine.Record().midiIn = [](LONG i) -> IKVMixerMIDIOut* {
    return i >= 0 && i < static_cast<LONG>(g_spPorts.size()) ? g_spPorts[static_cast<size_t>(i)].get() : nullptr;
  };
  engine.Install();
  // The items' texts are the program's.
  HKVLANG lang = nullptr;
  ASSERT_EQ(KvLang_Open(&lang, GetModuleHandleW(nullptr), 0, 0), S_OK);
  App_State().lang = lang;
  ASSERT_EQ(SoftSynthProps_Show(project, shell_->frameWindow(), bus, FALSE), S_OK);

  HMENU menu = SynthProps_BuildPortMenu(project, bus);
  ASSERT_NE(menu, nullptr);
  // "None", 256 ports, a separator and the preferences.
  ASSERT_EQ(GetMenuItemCount(menu), 259);
  EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(KVSYNTHPROPS_CMD_PORTNONE));
  EXPECT_TRUE(GetMenuState(menu, KVSYNTHPROPS_CMD_PORTNONE, MF_BYCOMMAND) & MF_CHECKED) << "no input yet";
  int nones = 0;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == KVSYNTHPROPS_CMD_PORTNONE) ++nones;
    if (i >= 1 && i <= 256) {
      EXPECT_EQ(id, static_cast<UINT>(KVSYNTHPROPS_CMD_PORTFIRST + i - 1)) << i;
    }
  }
  EXPECT_EQ(nones, 1);
  WCHAR text[600] = {};
  GetMenuStringW(menu, KVSYNTHPROPS_CMD_PORTFIRST + 255, text, 600, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Device &256  (In V)");
  const int length = GetMenuStringW(menu, KVSYNTHPROPS_CMD_PORTFIRST + 1, text, 600, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Device &2  (" + std::u16string(259, u'x') + u")");
  EXPECT_EQ(length, 12 + 259 + 1);
  DestroyMenu(menu);

  // The last listed port's command sets that port; "None" clears it.
  SendMessageW(Dock()->container, WM_COMMAND, KVSYNTHPROPS_CMD_PORTFIRST + 255, 0);
  EXPECT_EQ(synth->sink, last);
  menu = SynthProps_BuildPortMenu(project, bus);
  EXPECT_TRUE(GetMenuState(menu, KVSYNTHPROPS_CMD_PORTFIRST + 255, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(menu, KVSYNTHPROPS_CMD_PORTNONE, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
  SendMessageW(Dock()->container, WM_COMMAND, KVSYNTHPROPS_CMD_PORTNONE, 0);
  EXPECT_EQ(synth->sink, nullptr);
  g_kvPrefs.routeMIDIInputAutomatically = routing;
  Dock_DestroyWindow(Dock());
  App_State().lang = nullptr;
  KvLang_Close(lang);
  g_spPorts.clear();
}

// The window has no help topics of its own: a control's popup is its own
// id's, on the toolbar the id of the button under the cursor.
TEST_F(SynthPropsTest, HelpShowsEachControlsOwnIdAndOnTheToolbarTheButtonsCommand) {
  ASSERT_EQ(DockView_Show(shell_->frame(), KVSYNTHPROPS_DOCKSLOT, TRUE), S_OK);
  HWND toolbar = SynthProps_Toolbar();
  ASSERT_NE(toolbar, nullptr);
  // The toolbar's own id would show were the button not looked up.
  mixer_test::HelpProbe help({KVSYNTHPROPS_ID_TOOLBAR, KVSYNTHPROPS_ID_HOST, KVSYNTHPROPS_CMD_EDIT,
                              KVSYNTHPROPS_CMD_INPUTPORT, KVSYNTHPROPS_CMD_SOLO});
  for (DWORD command : {KVSYNTHPROPS_CMD_EDIT, KVSYNTHPROPS_CMD_INPUTPORT, KVSYNTHPROPS_CMD_SOLO})
    EXPECT_EQ(help.ForButton(toolbar, static_cast<int>(command)), command);
  EXPECT_EQ(help.ForControl(SynthProps_Host()), static_cast<DWORD>(KVSYNTHPROPS_ID_HOST));
}

// The soft-synth chooser's list dialog: each control's popup is its own
// id's.
TEST_F(SynthPropsTest, TheSynthChoosersControlsShowTheirOwnIdsAsHelpTopics) {
  mixer_test::HelpProbe help({1077, 1713, IDOK, IDCANCEL});
  const int ids[] = {1077, IDOK, IDCANCEL};
  std::vector<DWORD> shown;
  tKVSYNTHINFO chosen{};
  LONG result = 0;
  ASSERT_TRUE(mixer_test::WhileModal(
      shell_->frameWindow(), [&] { result = SoftSynthChooser_Choose(shell_->frameWindow(), &chosen); },
      [&](HWND dialog) {
        for (int id : ids) {
          HWND control = GetDlgItem(dialog, id);
          shown.push_back(control ? help.ForControl(control) : ~DWORD{0});  // ~0: no such control
        }
      }));
  EXPECT_NE(result, 0) << "cancelled";
  EXPECT_EQ(shown, (std::vector<DWORD>{1077, IDOK, IDCANCEL}));
}

// The host's arithmetic: scroll ranges and pages, the host's rectangle and
// the scroll requests.
TEST(SynthPropsGeometry, ScrollBarsHostRectangleAndScrollRequests) {
  struct ScrollCase {
    LONG extent, visible, pos;
    LONG max;
    UINT page;
    LONG clamped;
  };
  const ScrollCase scrolls[] = {
      {300, 400, 50, 300, 301, 0},   // fits: no scrolling, position back to 0
      {300, 300, 0, 300, 301, 0},    // exactly fits
      {300, 100, 250, 300, 100, 201}, // clamped to what remains
      {300, 100, -5, 300, 100, 0},
      {0, 0, 3, 0, 1, 0},            // no page at all: no division, nothing to scroll
  };
  for (const ScrollCase& c : scrolls) {
    const tKVSYNTHSCROLL s = SynthProps_ScrollFor(c.extent, c.visible, c.pos);
    EXPECT_EQ(s.max, c.max) << c.extent << " in " << c.visible;
    EXPECT_EQ(s.page, c.page) << c.extent << " in " << c.visible;
    EXPECT_EQ(s.pos, c.clamped) << c.extent << " in " << c.visible;
  }
  struct HostCase {
    RECT client;
    LONG header, pageW, pageH;
    RECT host;
  };
  const HostCase hosts[] = {
      {{0, 0, 400, 300}, 30, 200, 100, {4, 32, 204, 132}},       // fits: the page's own size
      {{0, 0, 150, 300}, 30, 200, 100, {4, 32, 146, 148}},       // too narrow: width cut, room for the bar below
      {{0, 0, 400, 100}, 30, 200, 100, {4, 32, 220, 96}},        // too low: height cut, room for the bar beside
      {{0, 0, 100, 20}, 30, 200, 100, {4, 32, 96, 32}},          // client above the header's end
  };
  for (const HostCase& c : hosts) {
    const RECT r = SynthProps_HostRect(c.client, c.header, c.pageW, c.pageH, 16, 16);
    EXPECT_EQ(r.left, c.host.left);
    EXPECT_EQ(r.top, c.host.top);
    EXPECT_EQ(r.right, c.host.right) << c.client.right << "x" << c.client.bottom;
    EXPECT_EQ(r.bottom, c.host.bottom) << c.client.right << "x" << c.client.bottom;
  }
  EXPECT_EQ(SynthProps_ScrollTarget(SB_LINEDOWN, 20, 0, 100, 300), 30);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_LINEUP, 20, 0, 100, 300), 10);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_PAGEDOWN, 20, 0, 100, 300), 70);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_PAGEUP, 20, 0, 100, 300), -30);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_THUMBTRACK, 20, 77, 100, 300), 77);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_TOP, 20, 0, 100, 300), 0);
  EXPECT_EQ(SynthProps_ScrollTarget(SB_BOTTOM, 20, 0, 100, 300), 300);
}

// The chooser's Type column.
TEST(SynthChooser, TheTypeColumnNamesTheKindAndWhatAReWireDeviceCarries) {
  struct Case {
    DWORD kind, noMidi, noAudio;
    UINT text;
  };
  const Case cases[] = {
      {KVSYNTH_KIND_DLS, 0, 0, 2382},    {KVSYNTH_KIND_VST, 0, 0, 2381},    {KVSYNTH_KIND_REWIRE, 0, 0, 2380},
      {KVSYNTH_KIND_REWIRE, 1, 0, 2379}, {KVSYNTH_KIND_REWIRE, 0, 1, 2373}, {KVSYNTH_KIND_REWIRE, 1, 1, 2384},
      {3, 0, 0, 2384},
  };
  for (const Case& c : cases) {
    tKVSYNTHDEVICEINFO d{};
    d.kind = c.kind;
    d.inactive = c.noMidi;
    d.reserved3[0] = c.noAudio;
    EXPECT_EQ(SoftSynthChooser_TypeString(d), c.text) << c.kind << " " << c.noMidi << c.noAudio;
  }
}

}  // namespace
