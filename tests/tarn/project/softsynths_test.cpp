// Soft synths on the project side: making instances from the installed
// drivers, inserting and replacing soft-synth buses, the type count and the
// question before exit, and the engine mixers standing for synth outputs,
// over fake drivers behind the bus model's fake mixer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "media/enginecalls.h"
#include "platform/com/guid.h"
#include "platform/com/stream.h"
#include "platform/msgbox.h"
#include "platform/window/modal.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "prefs/prefs.h"
#include "project/softsynths.h"
#include "tarnk/engine/midiportenum.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

using busfix::FakeSynth;

// An instrument that keeps its port settings (its GUID), its sink and a
// state word it saves and loads.
class GuidSynth : public FakeSynth {
 public:
  GuidSynth(DWORD id, DWORD extras, const GUID& own) : FakeSynth(id, extras), guid(own) {}
  ~GuidSynth() override {
    if (sink) sink->Release();
  }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* out) override {
    std::memcpy(out, &guid, sizeof guid);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* in) override {
    std::memcpy(&guid, in, sizeof guid);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* s) override {
    IKvMIDIInput* in = nullptr;
    if (s) s->QueryInterface(IID_IKvMIDIInput, reinterpret_cast<void**>(&in));
    if (sink) sink->Release();
    sink = in;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override {
    *out = sink;
    if (!sink) return E_NOINTERFACE;
    sink->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(KvSynthDeviceInfo* info) override {
    const HRESULT hr = FakeSynth::GetDeviceInfo(info);
    info->kind = kind;
    return hr;
  }
  // Its persisted state carries its GUID, as instruments keep it.
  HRESULT STDMETHODCALLTYPE Save(IStream* s, BOOL clear) override {
    KV_RETURN_IF_FAILED(FakeSynth::Save(s, clear));
    return s->Write(&guid, sizeof guid, nullptr);
  }
  HRESULT STDMETHODCALLTYPE Load(IStream* s) override {
    KV_RETURN_IF_FAILED(FakeSynth::Load(s));
    ULONG got = 0;
    return s->Read(&guid, sizeof guid, &got) == S_OK && got == sizeof guid ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE SaveState(IStream* s) override { return s->Write(&state, 4, nullptr); }
  HRESULT STDMETHODCALLTYPE LoadState(IStream* s) override {
    ULONG got = 0;
    return s->Read(&state, 4, &got) == S_OK && got == 4 ? S_OK : E_FAIL;
  }
  GUID guid;
  DWORD kind = 0;
  IKvMIDIInput* sink = nullptr;
};

using FakeInput = synth_test::FakeSink;

// One device a fake driver offers.
struct DeviceSpec {
  DWORD id;
  const char16_t* name;
  DWORD extras;
  GUID own;  // the GUID a new instance reports
};

class FakeDriver : public PlatComObject<IKvSoftSynthClass> {
 public:
  FakeDriver(DWORD kind, std::vector<DeviceSpec> devices) : kind_(kind), devices_(std::move(devices)) {}
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD) override {
    b[0] = 0;
    return S_OK;
  }
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return KVMIDIDRV_SOFTSYNTH; }
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return kind_; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD index, tKVSYNTHDEVICEINFO* info) override {
    if (index >= devices_.size()) return S_FALSE;
    const DeviceSpec& d = devices_[index];
    info->kind = kind_;
    info->id1 = d.id;
    if (info->mask & KVSYNTH_STR_NAME) {
      const size_t bytes = (std::char_traits<char16_t>::length(d.name) + 1) * sizeof(WCHAR);
      info->texts[1] = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
      std::memcpy(info->texts[1], d.name, bytes);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO* info, void** device) override {
    *device = nullptr;
    ++opens;
    if (failOpen) return E_FAIL;
    for (const DeviceSpec& d : devices_) {
      const WCHAR* name = info->texts[1] ? info->texts[1] : u"";
      if (d.id != info->id1 || std::u16string(name) != d.name) continue;
      auto* synth = new GuidSynth(d.id, d.extras, d.own);
      synth->name = d.name;
      synth->kind = kind_;
      *device = static_cast<IKvSoftSynthDevice*>(synth);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE QueryClose() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsClosed() override { return appRunning ? 0 : 1; }

  bool failOpen = false;
  bool appRunning = false;
  int opens = 0;

 private:
  DWORD kind_;
  std::vector<DeviceSpec> devices_;
};

class FakeDriverEnum : public PlatComObject<IKvEnumMIDIDrivers> {
 public:
  explicit FakeDriverEnum(std::vector<IKvSoftSynthDriver*> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG, IKvSoftSynthDriver** items, ULONG* fetched) override {
    if (at_ >= items_.size()) {
      if (fetched) *fetched = 0;
      return S_FALSE;
    }
    items[0] = items_[at_++];
    items[0]->AddRef();
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnumMIDIDrivers**) override { return E_NOTIMPL; }

 private:
  std::vector<IKvSoftSynthDriver*> items_;
  size_t at_ = 0;
};

class FakeManager : public PlatComObject<IKvMIDIDriverManager> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(DWORD, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR, IKvMIDIInput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR, IKvMIDIOutPort**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) override {
    std::vector<IKvSoftSynthDriver*> list;
    for (auto& d : drivers) list.push_back(d.get());
    *out = new FakeDriverEnum(list);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  struct Releaser {
    void operator()(FakeDriver* d) const { d->Release(); }
  };
  std::vector<std::unique_ptr<FakeDriver, Releaser>> drivers;
};

constexpr GUID kOwnGuid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGivenGuid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {8, 7, 6, 5, 4, 3, 2, 1}};

GUID InstanceGuid(IKvSoftSynthDevice* device) {
  GUID g{};
  KvSynth_GetPortGuid(device, &g);
  return g;
}

bool IsZero(const GUID& g) { return g == GUID{}; }

// A choice record naming one device of a driver type (the name is borrowed
// into task memory, as the dialog hands it).
tKVSYNTHINFO Choice(DWORD type, DWORD id, const char16_t* name) {
  tKVSYNTHINFO c{};
  BusState_ClearSynthInfo(&c);
  c.status = type;
  c.identity[0] = id;
  if (name) {
    const size_t bytes = (std::char_traits<char16_t>::length(name) + 1) * sizeof(WCHAR);
    c.strings[1] = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(c.strings[1], name, bytes);
    c.mask = KVSYNTH_STR_NAME;
  }
  return c;
}

class SoftSynthTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    // Type 0: a synth whose instances report no GUID; type 1: two devices,
    // the second with two extra outputs.
    manager = new FakeManager;
    manager->drivers.emplace_back(new FakeDriver(0, {{7, u"Basic", 0, GUID{}}}));
    manager->drivers.emplace_back(
        new FakeDriver(1, {{21, u"Piano", 0, kOwnGuid}, {22, u"Drums", 2, kOwnGuid}}));
    mixer->midiManager = static_cast<IKvMIDIDriverManager*>(manager);
    SoftSynth_SetUi(nullptr);
    Plat_ClearModalAnswers();
  }
  void TearDown() override {
    SoftSynth_SetUi(nullptr);
    Plat_ClearModalAnswers();
    mixer->midiManager = nullptr;
    BusModelTest::TearDown();
    manager->Release();
  }
  FakeDriver* Driver(size_t i) { return manager->drivers[i].get(); }
  busfix::FakeBus* SynthBus(LONG n) { return mixer->Bus(KVBUS_SYNTH, n); }
  GuidSynth* SynthOf(LONG n) { return static_cast<GuidSynth*>(SynthBus(n)->synth); }

  FakeManager* manager = nullptr;
};

// The instance's GUID: the one given, else its own, else a fresh one; and
// the failures by what is missing.
TEST_F(SoftSynthTest, CreatesTheChosenInstanceWithItsGuid) {
  struct Case {
    DWORD type;
    DWORD id;
    const char16_t* name;
    GUID given;
    HRESULT hr;
    const char* expect;  // "given", "own", "fresh", "none"
  } cases[] = {
      {1, 21, u"Piano", kGivenGuid, S_OK, "given"},
      {1, 21, u"Piano", GUID{}, S_OK, "own"},
      {0, 7, u"Basic", GUID{}, S_OK, "fresh"},
      {0, 0, nullptr, GUID{}, S_OK, "fresh"},  // only the type: its first device
      {1, 99, u"Gone", GUID{}, E_INVALIDARG, "none"},
      {4, 0, nullptr, GUID{}, E_FAIL, "none"},  // no driver of that type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " id " << c.id);
    tKVSYNTHINFO choice = Choice(c.type, c.id, c.name);
    IKvSoftSynthDevice* made = nullptr;
    EXPECT_EQ(SoftSynth_CreateChosen(&choice, &made, c.given), c.hr);
    BusState_ClearSynthInfo(&choice);
    if (std::string(c.expect) == "none") {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    const GUID g = InstanceGuid(made);
    if (std::string(c.expect) == "given") {
      EXPECT_EQ(g, kGivenGuid);
    }
    if (std::string(c.expect) == "own") {
      EXPECT_EQ(g, kOwnGuid);
    }
    if (std::string(c.expect) == "fresh") {
      EXPECT_FALSE(IsZero(g));
      EXPECT_NE(g, kOwnGuid);
    }
    made->Release();
  }

  // Without a driver manager behind the engine.
  mixer->midiManager = nullptr;
  tKVSYNTHINFO choice = Choice(1, 21, u"Piano");
  IKvSoftSynthDevice* made = nullptr;
  EXPECT_EQ(SoftSynth_CreateChosen(&choice, &made, GUID{}), KVERR_NOSYNTHDRIVERS);
  EXPECT_EQ(made, nullptr);
  BusState_ClearSynthInfo(&choice);
}

TEST_F(SoftSynthTest, CountsTypesOverAllDriversAndCachesTheCount) {
  EXPECT_EQ(SoftSynth_CountTypes(), 3);
  EXPECT_EQ(Project_GetSoftSynthTypeCount(project, TRUE), 3);
  manager->drivers.pop_back();
  EXPECT_EQ(Project_GetSoftSynthTypeCount(project, FALSE), 3);  // cached
  EXPECT_EQ(Project_GetSoftSynthTypeCount(project, TRUE), 1);
  mixer->midiManager = nullptr;
  EXPECT_EQ(SoftSynth_CountTypes(), 0);
}

struct UiLog {
  std::vector<DWORD> notices;
  std::vector<IKVMixerIn*> shown;
  HRESULT answer = S_OK;
  int asked = 0;
};
UiLog g_ui;

tKVSOFTSYNTHUI ScriptedUi() {
  tKVSOFTSYNTHUI ui{};
  ui.choose = [](HWND, tKVSYNTHINFO* choice) -> HRESULT {
    ++g_ui.asked;
    if (g_ui.answer != S_OK) return g_ui.answer;
    *choice = Choice(1, 22, u"Drums");
    return S_OK;
  };
  ui.showProperties = [](tKVPROJECT*, IKVMixerIn* bus) -> HRESULT {
    g_ui.shown.push_back(bus);
    return S_OK;
  };
  ui.tutorialNotify = [](DWORD event) { g_ui.notices.push_back(event); };
  return ui;
}

TEST_F(SoftSynthTest, InsertAddsASynthBusAsOneStep) {
  g_ui = UiLog{};
  // Without asking: driver type 0's first device, with a fresh GUID.
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);
  ASSERT_EQ(Count(2), 1u);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_FALSE(IsZero(SynthOf(0)->guid));
  EXPECT_EQ(SynthOf(0)->identity, 7u);

  // Asking without a dialog cannot choose.
  EXPECT_EQ(SoftSynth_Insert(project, FALSE, TRUE), E_NOTIMPL);

  const tKVSOFTSYNTHUI ui = ScriptedUi();
  SoftSynth_SetUi(&ui);
  // A cancelled choice changes nothing.
  g_ui.answer = S_FALSE;
  EXPECT_EQ(SoftSynth_Insert(project, TRUE, TRUE), S_FALSE);
  EXPECT_EQ(Count(2), 1u);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_TRUE(g_ui.shown.empty());

  // The chosen synth with two extra outputs, its properties shown on the
  // last synth bus and the tutorial told.
  g_ui.answer = S_OK;
  ASSERT_EQ(SoftSynth_Insert(project, TRUE, TRUE), S_OK);
  EXPECT_EQ(Count(2), 4u);
  EXPECT_EQ(Steps(), 2u);
  ASSERT_EQ(g_ui.shown.size(), 1u);
  EXPECT_EQ(g_ui.shown[0], Project_GetSoftSynthBus(project, 3));
  EXPECT_EQ(g_ui.notices, (std::vector<DWORD>{KVTUTORIAL_SYNTHINSERTED}));

  // A failing creation adds nothing.
  Driver(1)->failOpen = true;
  EXPECT_EQ(SoftSynth_Insert(project, TRUE, TRUE), E_FAIL);
  EXPECT_EQ(Count(2), 4u);
  EXPECT_EQ(Steps(), 2u);
}

// Replacing a synth by the same plug-in: the fresh GUID the insertion gave
// stays, the MIDI input moves over, the state moves only when asked, and
// the step can be undone.
TEST_F(SoftSynthTest, ReplaceKeepsTheGuidAndTheMidiInput) {
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetSoftSynthBus(project, 0);
  GuidSynth* first = SynthOf(0);
  const GUID fresh = first->guid;
  ASSERT_FALSE(IsZero(fresh));
  FakeInput* input = new FakeInput;
  first->SetSink(static_cast<IKvMIDIInput*>(input));
  first->state = 0x1234;

  for (BOOL keep : {FALSE, TRUE}) {
    SCOPED_TRACE(keep ? "keeping settings" : "fresh settings");
    const DWORD steps = Steps();
    GuidSynth* before = SynthOf(0);
    tKVSYNTHINFO choice = Choice(0, 7, u"Basic");
    ASSERT_EQ(SoftSynth_ReplaceDevice(project, bus, &choice, keep, TRUE), S_OK);
    BusState_ClearSynthInfo(&choice);
    GuidSynth* now = SynthOf(0);
    ASSERT_NE(now, before);
    EXPECT_EQ(now->guid, fresh);
    EXPECT_EQ(now->sink, static_cast<IKvMIDIInput*>(input));
    EXPECT_EQ(now->state, keep ? 0x1234u : 0u);
    EXPECT_EQ(Steps(), steps + 1);
    now->state = 0x1234;
  }
  input->Release();
}

TEST_F(SoftSynthTest, ReplaceAdjustsTheSynthCountAndKeepsTheOldOnFailure) {
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetSoftSynthBus(project, 0);
  GuidSynth* old = SynthOf(0);
  const GUID guid = old->guid;

  // A failing creation of the same plug-in gives the old instance back.
  Driver(0)->failOpen = true;
  tKVSYNTHINFO same = Choice(0, 7, u"Basic");
  EXPECT_EQ(SoftSynth_ReplaceDevice(project, bus, &same, FALSE, TRUE), E_FAIL);
  BusState_ClearSynthInfo(&same);
  EXPECT_EQ(SynthOf(0), old);
  EXPECT_EQ(Count(2), 1u);
  Driver(0)->failOpen = false;

  // Another plug-in with two extra outputs: the project counts them; the
  // GUID still stays the bus's.
  tKVSYNTHINFO other = Choice(1, 22, u"Drums");
  ASSERT_EQ(SoftSynth_ReplaceDevice(project, bus, &other, FALSE, FALSE), S_OK);
  BusState_ClearSynthInfo(&other);
  EXPECT_EQ(SynthOf(0)->identity, 22u);
  EXPECT_EQ(SynthOf(0)->guid, guid);
  EXPECT_EQ(Count(2), 3u);

  // A bus that is no soft synth of the project is refused.
  tKVSYNTHINFO any = Choice(0, 7, u"Basic");
  EXPECT_EQ(SoftSynth_ReplaceDevice(project, Project_GetMainBus(project), &any, FALSE, FALSE), E_INVALIDARG);
  BusState_ClearSynthInfo(&any);
}

// The exit question asks only while a device application runs: Cancel
// stays, OK asks again and Yes exits.
TEST_F(SoftSynthTest, ExitAsksWhileADeviceApplicationRuns) {
  struct Case {
    bool running;
    std::vector<INT_PTR> answers;
    BOOL exit;
  } cases[] = {
      {false, {}, TRUE},
      {true, {IDCANCEL}, FALSE},
      {true, {IDOK, IDNO}, FALSE},
      {true, {IDOK, IDYES}, TRUE},
  };
  for (const Case& c : cases) {
    Plat_ClearModalAnswers();
    Driver(1)->appRunning = c.running;
    for (INT_PTR a : c.answers) Plat_PushModalAnswer(PlatModalKind::MessageBox, a);
    const int before = Plat_ModalAnswersUsed(PlatModalKind::MessageBox);
    EXPECT_EQ(Project_ConfirmReWireExit(nullptr), c.exit);
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox) - before, static_cast<int>(c.answers.size()));
  }
}

// A synth without extra outputs stands for itself.
TEST_F(SoftSynthTest, ASingleOutputSynthStandsForItself) {
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetSoftSynthBus(project, 0);
  IUnknown* out = Project_GetSoftSynthOutput(project, bus, 0);
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IKvSoftSynthDevice*>(SynthOf(0))));
  if (out) out->Release();
  EXPECT_EQ(Project_GetSoftSynthOutput(project, nullptr, 0), nullptr);
  EXPECT_EQ(Project_FindEngineMixer(project, u"Basic", 3), -1);  // no engine ports here
}

}  // namespace

namespace {

// Undoing a replacement by another plug-in gives the bus its old instrument
// back, made again through the installed drivers.
TEST_F(SoftSynthTest, UndoingAReplacementRestoresTheOldInstrument) {
  SoftSynth_Install();
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetSoftSynthBus(project, 0);
  const GUID guid = SynthOf(0)->guid;
  tKVSYNTHINFO other = Choice(1, 21, u"Piano");
  ASSERT_EQ(SoftSynth_ReplaceDevice(project, bus, &other, FALSE, TRUE), S_OK);
  BusState_ClearSynthInfo(&other);
  EXPECT_EQ(SynthOf(0)->identity, 21u);
  Step(true);
  EXPECT_EQ(SynthOf(0)->identity, 7u);
  EXPECT_EQ(SynthOf(0)->guid, guid);
  Step(false);
  EXPECT_EQ(SynthOf(0)->identity, 21u);
}

}  // namespace


namespace {

HRESULT CopyName(const std::u16string& name, LPWSTR b, DWORD n) {
  size_t i = 0;
  for (; i + 1 < n && i < name.size(); ++i) b[i] = name[i];
  if (n) b[i] = 0;
  return S_OK;
}

// An engine MIDI output: a hardware port (kind 0) or a soft synth's port
// (kind 3) feeding a bus, with a port name and a device name.
class EngineOut final : public PlatComObject<IKvSynthPort, IKvMidiPortInfo> {
 public:
  EngineOut(DWORD kind, std::u16string port, std::u16string device, IKVMixerIn* feeds)
      : kind_(kind), name_(std::move(port)), device_(std::move(device)), bus_(feeds) {}
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IKVMixerIn || !bus_) return E_NOINTERFACE;
    bus_->AddRef();
    *out = bus_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return CopyName(name_, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return S_OK; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG i) override {
    index_ = i;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return index_; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = GUID{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void** block, DWORD* word) override {
    *block = nullptr;
    *word = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR b, DWORD n) override { return CopyName(device_, b, n); }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetDriverType() override { return 1; }
  DWORD STDMETHODCALLTYPE GetKind() override { return kind_; }
  HRESULT STDMETHODCALLTYPE GetConnections(IKvPortClient**, DWORD, DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ClearConnections() override { return S_OK; }

 private:
  DWORD kind_;
  std::u16string name_, device_;
  IKVMixerIn* bus_;
  LONG index_ = -1;
};

// The bus model's fake mixer also lists the engine's MIDI outputs.
struct PortsMixer : busfix::FakeMixer {
  std::vector<IUnknown*> outs, ins;
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) override {
    *out = kvengine::NewMixerMidiInEnum(this, &outs);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) override {
    *out = kvengine::NewMixerMidiOutEnum(this, &ins);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

// Engine outputs standing for synth buses: a one-output synth goes by its
// device's name, a synth with extra outputs by its ports' names, and the
// n-th output of such a synth is the n-th port feeding its bus.
TEST_F(SoftSynthTest, EngineMixersStandForSynthOutputs) {
  ASSERT_EQ(SoftSynth_Insert(project, FALSE, FALSE), S_OK);  // one output
  tKVSYNTHINFO drums = Choice(1, 22, u"Drums");
  IKvSoftSynthDevice* device = nullptr;
  ASSERT_EQ(SoftSynth_CreateChosen(&drums, &device, GUID{}), S_OK);
  BusState_ClearSynthInfo(&drums);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_SYNTH, nullptr, device, FALSE), S_OK);
  device->Release();
  IKVMixerIn* single = Project_GetSoftSynthBus(project, 0);
  IKVMixerIn* multi = Project_GetSoftSynthBus(project, 1);

  PortsMixer ports;
  EngineOut hardware(0, u"Out A", u"Card", nullptr);
  EngineOut basic(kMidiPortKindSoftSynth, u"Port of Basic", u"Basic Device", single);
  EngineOut first(kMidiPortKindSoftSynth, u"Drums 1", u"Drums Device", multi);
  EngineOut second(kMidiPortKindSoftSynth, u"Drums 2", u"Drums Device", multi);
  for (EngineOut* p : {&hardware, &basic, &first, &second}) {
    p->AddRef();
    ports.outs.push_back(static_cast<IKvSynthPort*>(p));
  }
  const tKVPREFS saved = g_kvPrefs;
  g_kvPrefs.midiDriverType = 1;
  EngineHost_Create()->SetMixer(&ports);
  const BYTE enabled[4] = {1, 1, 1, 1};
  Engine_SetMidiPortFlags(enabled, 4, nullptr, 0);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  ASSERT_EQ(Project_GetMidiOutCount(project), 4);

  struct Case {
    const char16_t* name;
    LONG kind;
    LONG index;
  } cases[] = {
      {u"Out A", 0, 0},           {u"Basic Device", 3, 1}, {u"Port of Basic", 3, -1},
      {u"Drums 2", 3, 3},         {u"Drums Device", 3, -1}, {u"Out A", 3, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Project_FindEngineMixer(project, c.name, c.kind), c.index) << std::string(c.name, c.name + 4);

  IUnknown* out = Project_GetSoftSynthOutput(project, multi, 1);
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&second)));
  if (out) out->Release();
  EXPECT_EQ(Project_GetSoftSynthOutput(project, multi, 2), nullptr);

  EngineHost_ReleaseMidiPorts();
  Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
  EngineHost_Get()->SetMixer(nullptr);
  EngineHost_Destroy();
  g_kvPrefs = saved;
}

}  // namespace
