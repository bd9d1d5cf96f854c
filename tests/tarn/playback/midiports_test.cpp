// The engine's MIDI port lists over a mixer of fake ports: only enabled
// ports of the driver type in use, flags matched among those ports, lookups
// out of range, a soft synth arriving while running, release detaching the
// ports' clients, the input query in device mode and the DLS reset.
#include <gtest/gtest.h>

#include <cstring>

#include <initializer_list>
#include <string>
#include <vector>

#include "midi4/midiengine.h"
#include "midi4/miditrack.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "playback/mixerstate.h"
#include "playback/rewiremode.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "tracks/track.h"
#include "trackview/tracklist.h"
#include "platform/com/stream.h"
#include "platform/registry/registry.h"
#include "playback/playctl.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/midiportenum.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

HRESULT PortsTest_CopyName(const std::u16string& name, LPWSTR b, DWORD n) {
  size_t i = 0;
  for (; i + 1 < n && i < name.size(); ++i) b[i] = name[i];
  if (n) b[i] = 0;
  return S_OK;
}

class PortsFakeClient final : public PlatComObject<IKvPortClient> {
 public:
  LONG lastIndex = -100;
  int detached = 0;
  HRESULT STDMETHODCALLTYPE PortIndexChanged(LONG index) override {
    lastIndex = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Detach() override {
    ++detached;
    return S_OK;
  }
};

// A MIDI output or soft synth of a given driver type.
class PortsFakeOut final : public PlatComObject<IKvSynthPort, IKvMidiPortInfo, IKvPortGuid> {
 public:
  PortsFakeOut(DWORD type, DWORD kind) : type_(type), kind_(kind) {}
  // The device behind the port, when a test gives one (not referenced).
  IKvMIDIOutPort* device = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IKvMIDIOutPort) {
      *out = device;
      if (!device) return E_NOINTERFACE;
      device->AddRef();
      return S_OK;
    }
    return PlatComObject<IKvSynthPort, IKvMidiPortInfo, IKvPortGuid>::QueryInterface(iid, out);
  }
  bool active = false;
  LONG index = -1;
  GUID guid{};
  PortsFakeClient* client = nullptr;
  bool cleared = false;

  // The instrument behind a soft synth's port, when a test gives one (not referenced).
  IKvSoftSynthDevice* instrument = nullptr;
  // The soft-synth bus the port was registered for, when a test gives one (not referenced).
  IKVMixerIn* bus = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (bus && iid == IID_IKVMixerIn) return bus->QueryInterface(iid, out);
    return instrument && iid == IID_IKvSoftSynthDevice ? instrument->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  std::u16string name;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return PortsTest_CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLabel(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetLabel(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(DWORD* out) override {
    *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL on) override {
    active = on != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return active ? S_OK : S_FALSE; }
  LONG STDMETHODCALLTYPE GetPortId() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortIndex(LONG i) override {
    index = i;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetPortIndex() override { return index; }
  HRESULT STDMETHODCALLTYPE GetDeviceId(GUID* out) override {
    *out = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserPair(void*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserPair(void**, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR b, DWORD n) override { return PortsTest_CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetOwner(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(int64_t, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(int64_t, const BYTE*, DWORD) override { return S_OK; }
  DWORD STDMETHODCALLTYPE GetDriverType() override { return type_; }
  DWORD STDMETHODCALLTYPE GetKind() override { return kind_; }
  HRESULT STDMETHODCALLTYPE GetConnections(IKvPortClient** items, DWORD capacity, DWORD* count) override {
    *count = 0;
    if (client && !cleared && capacity) {
      client->AddRef();
      items[0] = client;
      *count = 1;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ClearConnections() override {
    cleared = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGuid(GUID* out) override {
    *out = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGuid(REFGUID g) override {
    guid = g;
    return S_OK;
  }

 private:
  DWORD type_, kind_;
};

// An object that keeps its user pair (a port's entry list, a bus's nodes).
template <class... Interfaces>
class PortsPairKeeper : public PlatComObject<Interfaces...> {
 public:
  DWORD_PTR pair[2] = {};
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override {
    pair[0] = a;
    pair[1] = b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override {
    if (a) *a = pair[0];
    if (b) *b = pair[1];
    return S_OK;
  }
};

class PortsFakeIn final : public PortsPairKeeper<IKVMixerMIDIOut, IKvMidiPortInfo> {
 public:
  explicit PortsFakeIn(DWORD type) : type_(type) {}
  bool active = false;
  DWORD number = 0xFFFFFFFFu;
  IKvMIDIInput* device = nullptr;  // not referenced
  HRESULT STDMETHODCALLTYPE QueryDeviceInterface(REFIID iid, void** out) override {
    *out = nullptr;
    return device ? device->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  std::u16string name;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override { return PortsTest_CopyName(name, b, n); }
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override {
    *out = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetActive(BOOL on) override {
    active = on != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsInactive() override { return active ? S_OK : S_FALSE; }
  DWORD STDMETHODCALLTYPE GetIndex() override { return 0; }
  HRESULT STDMETHODCALLTYPE SetPortNumber(DWORD n) override {
    number = n;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPortNumber() override { return number; }
  GUID* STDMETHODCALLTYPE GetDeviceGuid(GUID* out) override { return out; }
  HRESULT STDMETHODCALLTYPE GetActivity(float*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLatency(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetDriverType() override { return type_; }
  DWORD STDMETHODCALLTYPE GetKind() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetConnections(IKvPortClient**, DWORD, DWORD* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ClearConnections() override { return S_OK; }

 private:
  DWORD type_;
};

class PortsFakeMixer final : public PlatComObject<IKVMixer> {
 public:
  std::vector<IUnknown*> outs, ins;
  // The synth buses asked to register their instruments' ports again.
  std::vector<IKVMixerIn*> refreshed;
  HRESULT STDMETHODCALLTYPE ResetSynthBus(IKVMixerIn* bus) override {
    refreshed.push_back(bus);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) override {
    *out = kvengine::NewMixerMidiInEnum(this, &outs);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) override {
    *out = kvengine::NewMixerMidiOutEnum(this, &ins);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
};

class MidiPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_kvPrefs;
    g_kvPrefs.midiDriverType = 1;
    for (auto* p : {&a_, &other_, &b_, &c_, &synth_}) p->AddRef();
    for (auto* p : {&inA_, &inOther_}) p->AddRef();
    mixer_.AddRef();
    mixer_.outs = {static_cast<IKvSynthPort*>(&a_), static_cast<IKvSynthPort*>(&other_),
                   static_cast<IKvSynthPort*>(&b_), static_cast<IKvSynthPort*>(&c_)};
    mixer_.ins = {static_cast<IKVMixerMIDIOut*>(&inOther_), static_cast<IKVMixerMIDIOut*>(&inA_)};
    EngineHost_Create()->SetMixer(&mixer_);
  }
  void TearDown() override {
    for (auto* p : {&inA_, &inOther_}) MidiEngine_DisconnectInput(p);
    EngineHost_ReleaseMidiPorts();
    Engine_SetMidiPortFlags(nullptr, 0, nullptr, 0);
    EngineHost_Get()->SetMixer(nullptr);
    EngineHost_Destroy();
    ReWire_Reset();
    if (project_) {
      Project_SetCurrent(nullptr);
      Project_Destroy(project_, 0);
    }
    g_kvPrefs = saved_;
  }
  // The project's bus list: preview, main, then soft synths only. The
  // buses live on the test's stack: the list takes two references of each.
  void SetSynthBuses(std::initializer_list<IKVMixerIn*> buses) {
    if (!project_->audioConfig.buses) {
      ASSERT_EQ(KvList_CreateExZ(&project_->audioConfig.buses, sizeof(void*), 4, 4, 0, 0, 0, 0), S_OK);
    }
    for (IKVMixerIn* bus : buses) {
      bus->AddRef();
      bus->AddRef();
      ASSERT_EQ(KvList_InsertPtr(project_->audioConfig.buses, -1, bus), S_OK);
    }
    project_->audioConfig.props.busCounts[2] = static_cast<DWORD>(buses.size()) - 2;
  }
  void Build(std::vector<BYTE> outFlags, std::vector<BYTE> inFlags) {
    Engine_SetMidiPortFlags(outFlags.data(), static_cast<DWORD>(outFlags.size()), inFlags.data(),
                            static_cast<DWORD>(inFlags.size()));
    ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  }

  tKVPREFS saved_{};
  PortsFakeMixer mixer_;
  PortsFakeOut a_{1, 0}, other_{2, 0}, b_{1, 0}, c_{1, 0}, synth_{1, kMidiPortKindSoftSynth};
  PortsFakeIn inA_{1}, inOther_{2};
  tKVPROJECT* project_ = nullptr;
};

TEST_F(MidiPorts, ListsHoldEnabledPortsOfTheDriverTypeInUse) {
  // Flags count the type-1 ports only: a, b, c take flags 0, 1, 2.
  Build({1, 1, 0}, {1});
  ASSERT_EQ(Engine_GetMidiOutCount(), 2);
  EXPECT_EQ(Engine_GetMidiOut(0), static_cast<IKvSynthPort*>(&a_));
  EXPECT_EQ(Engine_GetMidiOut(1), static_cast<IKvSynthPort*>(&b_));
  EXPECT_FALSE(other_.active);  // another driver's output is not listed
  EXPECT_FALSE(c_.active);
  ASSERT_EQ(Engine_GetMidiInCount(), 1);
  EXPECT_EQ(Engine_GetMidiIn(0), static_cast<IKVMixerMIDIOut*>(&inA_));
  for (LONG bad : {-1, 2}) EXPECT_EQ(Engine_GetMidiOut(bad), nullptr) << bad;
  EXPECT_EQ(Engine_GetMidiIn(1), nullptr);
  // Renumbering gives enabled outputs their list positions.
  EXPECT_EQ(a_.index, 0);
  EXPECT_EQ(b_.index, 0);
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  EXPECT_EQ(a_.index, 0);
  EXPECT_EQ(b_.index, 1);
  EXPECT_TRUE(Engine_HasInputPorts());
  // Device mode has no inputs to record from.
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host link");
  EXPECT_FALSE(Engine_HasInputPorts());
}

// The flags come from each port's key: ports without one keep their place
// disabled, another driver's ports take none, and a name cannot reach a
// key outside the port folders.
TEST_F(MidiPorts, EnabledFlagsAreReadFromEachPortsKey) {
  tarn_test::TempDir dir;
  Plat_RegistrySetFolder(dir.path().c_str());
  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"PortsTest", 0x05000000, nullptr), S_OK);
  auto store = [&](const std::u16string& path, DWORD value) {
    HKVMETRIC key = nullptr;
    ASSERT_EQ(KvMetric_OpenSubKey(&key, root, path.c_str()), S_OK);
    KvSetMetric(key, 10, value);
    KvMetric_Close(key);
  };
  a_.name = u"Port A";
  other_.name = u"Port B";  // another driver's port of the same name as b's key
  b_.name = u"Port\\..\\B";
  c_.name = u"Port C";
  inA_.name = u"In A";
  store(u"MIDI\\Outputs\\Port B", 1);
  store(u"MIDI\\Outputs\\Port%5C..%5CB", 1);
  store(u"MIDI\\Outputs\\Port C", 0);
  store(u"MIDI\\Inputs\\In A", 1);
  ASSERT_EQ(Prefs_LoadMidiPorts(root), S_OK);
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  ASSERT_EQ(Engine_GetMidiOutCount(), 1);
  EXPECT_EQ(Engine_GetMidiOut(0), static_cast<IKvSynthPort*>(&b_));
  EXPECT_FALSE(a_.active) << "no key: disabled";
  EXPECT_FALSE(other_.active);
  ASSERT_EQ(Engine_GetMidiInCount(), 1);
  EXPECT_EQ(Engine_GetMidiIn(0), static_cast<IKVMixerMIDIOut*>(&inA_));
  EXPECT_EQ(Prefs_LoadMidiPorts(nullptr), E_INVALIDARG);
  KvMetric_Close(root);
  Plat_RegistrySetFolder(nullptr);
}

// At exit every port but a soft synth gets its key back: in use, its GUID
// and (outputs) the GUID of the input it echoes, none here; the next start
// reads the same flags.
TEST_F(MidiPorts, PortKeysAreWrittenBackAtExit) {
  tarn_test::TempDir dir;
  Plat_RegistrySetFolder(dir.path().c_str());
  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"PortsTest", 0x05000000, nullptr), S_OK);
  a_.name = u"Port A";
  b_.name = u"Port B";
  c_.name = u"";  // no name, no key
  other_.name = u"Port O";
  synth_.name = u"Synth S";
  inA_.name = u"In A";
  inOther_.name = u"In O";
  mixer_.outs.push_back(static_cast<IKvSynthPort*>(&synth_));
  a_.active = false;
  b_.active = true;
  other_.active = true;
  synth_.active = true;
  inA_.active = true;
  b_.guid = GUID{0xB0B, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  ASSERT_EQ(Prefs_SaveMidiPorts(root), S_OK);
  auto read = [&](const std::u16string& path, DWORD* inUse, GUID* id, GUID* thru) {
    HKVMETRIC key = nullptr;
    EXPECT_EQ(KvMetric_OpenSubKey(&key, root, path.c_str()), S_OK);
    const bool there = KvDoesMetricExist(key, 10, REG_DWORD) == S_OK;
    *inUse = KvGetMetric(key, 10);
    KvGetMetricBinary(key, 11, id, sizeof *id);
    if (thru) KvGetMetricBinary(key, 12, thru, sizeof *thru);
    KvMetric_Close(key);
    return there;
  };
  DWORD inUse = 9;
  GUID id{}, thru{1, 0, 0, {}};
  ASSERT_TRUE(read(u"MIDI\\Outputs\\Port B", &inUse, &id, &thru));
  EXPECT_EQ(inUse, 1u);
  EXPECT_EQ(id, b_.guid);
  EXPECT_EQ(thru, GUID{});
  ASSERT_TRUE(read(u"MIDI\\Outputs\\Port A", &inUse, &id, nullptr));
  EXPECT_EQ(inUse, 0u);
  ASSERT_TRUE(read(u"MIDI\\Inputs\\In A", &inUse, &id, nullptr));
  EXPECT_EQ(inUse, 1u);
  EXPECT_FALSE(read(u"MIDI\\Outputs\\Synth S", &inUse, &id, nullptr)) << "soft synths are not written";
  // The next start takes the same flags and GUIDs; a port that had none
  // gets a fresh one.
  a_.active = b_.active = inA_.active = false;
  b_.guid = GUID{};
  mixer_.outs.pop_back();
  ASSERT_EQ(Prefs_LoadMidiPorts(root), S_OK);
  EXPECT_EQ(b_.guid, (GUID{0xB0B, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}));
  EXPECT_NE(a_.guid, GUID{});
  ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
  ASSERT_EQ(Engine_GetMidiOutCount(), 1);
  EXPECT_EQ(Engine_GetMidiOut(0), static_cast<IKvSynthPort*>(&b_));
  EXPECT_EQ(Engine_GetMidiInCount(), 1);
  KvMetric_Close(root);
  Plat_RegistrySetFolder(nullptr);
}

// MIDI thru survives a restart: an output's "B12" names the input it
// echoes by that input's "B11", and at start-up the output's device takes
// the input's device as its thru source; a "B12" that names no input
// connects nothing.
TEST_F(MidiPorts, ThruRoutingsComeBackByTheInputsGuid) {
  tarn_test::TempDir dir;
  Plat_RegistrySetFolder(dir.path().c_str());
  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"PortsTest", 0x05000000, nullptr), S_OK);
  const GUID input{0x1A, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, gone{0x60E, 0, 0, {}};
  auto store = [&](const std::u16string& path, const GUID* own, const GUID* thru) {
    HKVMETRIC key = nullptr;
    ASSERT_EQ(KvMetric_OpenSubKey(&key, root, path.c_str()), S_OK);
    KvSetMetric(key, 10, 1);
    if (own) KvSetMetricBinary(key, 11, own, sizeof *own);
    if (thru) KvSetMetricBinary(key, 12, thru, sizeof *thru);
    KvMetric_Close(key);
  };
  a_.name = u"Port A";
  b_.name = u"Port B";
  inA_.name = u"In A";
  auto devA = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto devB = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto source = PlatComPtr<synth_test::FakeSink>::Adopt(new synth_test::FakeSink);
  a_.device = devA.get();
  b_.device = devB.get();
  inA_.device = source.get();
  store(u"MIDI\\Outputs\\Port A", nullptr, &gone);
  store(u"MIDI\\Outputs\\Port B", nullptr, &input);
  store(u"MIDI\\Inputs\\In A", &input, nullptr);
  ASSERT_EQ(Prefs_LoadMidiPorts(root), S_OK);
  EXPECT_EQ(devB->sink.get(), static_cast<IKvMIDIInput*>(source.get()));
  EXPECT_EQ(source->listeners, 1);
  EXPECT_EQ(devA->sink.get(), nullptr);
  devB->SetSink(nullptr);
  KvMetric_Close(root);
  Plat_RegistrySetFolder(nullptr);
}

// A "B11" of the wrong length is no GUID: the port gets a new one, and an
// output whose "B12" holds an input's short value's bytes echoes nothing.
TEST_F(MidiPorts, AGuidOfTheWrongLengthCountsAsMissing) {
  tarn_test::TempDir dir;
  Plat_RegistrySetFolder(dir.path().c_str());
  HKVMETRIC root = nullptr;
  ASSERT_EQ(KvMetric_Open(&root, u"PortsTest", 0x05000000, nullptr), S_OK);
  const GUID full{0x1A, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  GUID partial{};
  std::memcpy(&partial, &full, 8);
  auto store = [&](const std::u16string& path, const void* own, DWORD ownBytes, const GUID* thru) {
    HKVMETRIC key = nullptr;
    ASSERT_EQ(KvMetric_OpenSubKey(&key, root, path.c_str()), S_OK);
    KvSetMetric(key, 10, 1);
    if (own) KvSetMetricBinary(key, 11, own, ownBytes);
    if (thru) KvSetMetricBinary(key, 12, thru, sizeof *thru);
    KvMetric_Close(key);
  };
  a_.name = u"Port A";
  b_.name = u"Port B";
  inA_.name = u"In A";
  auto devB = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto source = PlatComPtr<synth_test::FakeSink>::Adopt(new synth_test::FakeSink);
  b_.device = devB.get();
  inA_.device = source.get();
  store(u"MIDI\\Outputs\\Port A", &full, 8, nullptr);
  store(u"MIDI\\Outputs\\Port B", nullptr, 0, &partial);
  store(u"MIDI\\Inputs\\In A", &full, 8, nullptr);
  ASSERT_EQ(Prefs_LoadMidiPorts(root), S_OK);
  EXPECT_NE(a_.guid, partial);
  EXPECT_NE(a_.guid, GUID{});
  EXPECT_EQ(devB->sink.get(), nullptr);
  KvMetric_Close(root);
  Plat_RegistrySetFolder(nullptr);
}

TEST_F(MidiPorts, ProjectSyncEnablesPortsOfItsDriverFromTheFlags) {
  project_ = Project_Create();
  project_->audioConfig.props.midiDriverModel = 1;
  a_.active = true;
  other_.active = true;
  inA_.active = false;
  const BYTE outs[] = {0, 1, 1}, ins[] = {1};
  Engine_SetMidiPortFlags(outs, 3, ins, 1);
  BusModel_SetMixerForTests(&mixer_);
  EXPECT_EQ(Project_SyncMidiPorts(project_, FALSE), S_OK);
  BusModel_SetMixerForTests(nullptr);
  EXPECT_FALSE(a_.active);
  EXPECT_TRUE(b_.active);
  EXPECT_TRUE(c_.active);
  EXPECT_TRUE(other_.active) << "another driver's port is left alone";
  EXPECT_TRUE(inA_.active);
  EXPECT_FALSE(inOther_.active);
}

// MIDI tracks on ports 0, 1 and 2 follow their ports when outputs are
// switched on or off before them; positions count the outputs in use, soft
// synths among them, but not another driver's ports.
TEST_F(MidiPorts, ProjectSyncMovesMidiTracksWithThePortsBeforeThem) {
  struct Case {
    const char* what;
    bool synth;  // an enabled soft synth after port a
    bool a, b, c;  // enabled before the sync
    std::vector<BYTE> flags;  // a, (synth,) b, c
    BOOL renumber;
    std::vector<LONG> ports;  // of the three tracks after it
  };
  const Case cases[] = {
      {"b switched on below c", false, true, false, true, {1, 1, 1}, TRUE, {0, 2, 3}},
      {"b switched off", false, true, true, true, {1, 0, 1}, TRUE, {0, 0, 1}},
      {"a switched off: port 0 stays", false, true, true, true, {0, 1, 1}, TRUE, {0, 0, 1}},
      {"b on and c off", false, true, false, true, {1, 1, 0}, TRUE, {0, 1, 2}},
      {"without renumber nothing moves", false, true, false, true, {1, 1, 1}, FALSE, {0, 1, 2}},
      {"nothing switched", false, true, true, true, {1, 1, 1}, TRUE, {0, 1, 2}},
      {"a soft synth counts", true, true, false, true, {1, 0, 1, 1}, TRUE, {0, 1, 3}},
  };
  project_ = Project_Create();
  project_->audioConfig.props.midiDriverModel = 1;
  std::vector<IKVMidiTrack*> midi;
  for (int i = 0; i < 3; ++i) {
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
    ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, track), S_OK);
    ASSERT_EQ(MidiTrackCreate(&track->midi), S_OK);
    midi.push_back(track->midi);
  }
  tKVTRACK* audio = nullptr;  // audio tracks have no port to move
  ASSERT_EQ(Track_Create(project_, &audio, KVSTREAM_AUDIO), S_OK);
  ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, audio), S_OK);
  BusModel_SetMixerForTests(&mixer_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixer_.outs = {static_cast<IKvSynthPort*>(&a_)};
    if (c.synth) mixer_.outs.push_back(static_cast<IKvSynthPort*>(&synth_));
    for (PortsFakeOut* p : {&other_, &b_, &c_}) mixer_.outs.push_back(static_cast<IKvSynthPort*>(p));
    a_.active = c.a;
    b_.active = c.b;
    c_.active = c.c;
    synth_.active = c.synth;
    other_.active = true;  // another driver's output before b does not count
    for (LONG i = 0; i < 3; ++i) MidiTrack_RenumberPort(midi[i], i);
    Engine_SetMidiPortFlags(c.flags.data(), static_cast<DWORD>(c.flags.size()), nullptr, 0);
    ASSERT_EQ(Project_SyncMidiPorts(project_, c.renumber), S_OK);
    std::vector<LONG> ports;
    for (IKVMidiTrack* m : midi) ports.push_back(MidiTrack_GetPortIndex(m));
    EXPECT_EQ(ports, c.ports);
    EXPECT_EQ(b_.active, c.flags[c.synth ? 2 : 1] != 0);
    EXPECT_EQ(synth_.active, c.synth) << "the flags never switch a soft synth off";
  }
  BusModel_SetMixerForTests(nullptr);
}

// A track that names its port by identifier keeps it when only its number
// changes; one known by number alone, or one given another port, is
// announced to the player (while playing, with the port it left) and the
// port's description comes along.
TEST_F(MidiPorts, TrackPortChangesReachThePlayerOnlyWhenThePortChanges) {
  b_.guid = GUID{0xB, 1, 2, {3}};
  b_.name = u"Port B";
  Build({1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  IKVMidiTrack* t = nullptr;
  ASSERT_EQ(MidiTrackCreate(&t), S_OK);
  auto moved = [t](GUID* from = nullptr) {
    DWORD mask = 0;
    GUID value{};
    t->GetOutputMask(&mask, &value);
    if (from) *from = value;
    const bool was = (mask & KVMIDIOUTMASK_MOVED) != 0;
    t->SetOutputMask(~0u, FALSE, nullptr);
    return was;
  };
  ASSERT_EQ(t->StartPlay(), S_OK);
  ASSERT_EQ(MidiTrack_SelectPort(t, 1), S_OK);
  EXPECT_TRUE(moved());
  EXPECT_EQ(CKvMidiTrack::From(t)->FindOutput(), static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&b_)));
  WCHAR name[32] = {};
  LONG kind = 0;
  t->GetOutputPort(name, 32, &kind);
  EXPECT_EQ(std::u16string(name), u"Port B");
  // The same port again, and a new number for it: nothing to announce.
  EXPECT_EQ(MidiTrack_SelectPort(t, 1), S_OK);
  EXPECT_EQ(MidiTrack_RenumberPort(t, 2), S_OK);
  EXPECT_FALSE(moved());
  EXPECT_EQ(MidiTrack_GetPortIndex(t), 2);
  EXPECT_EQ(CKvMidiTrack::From(t)->FindOutput(), static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&b_)));
  EXPECT_EQ(MidiTrack_RenumberPort(t, 2), S_FALSE);
  // Another port: the player learns the port left.
  GUID left{};
  EXPECT_EQ(MidiTrack_SelectPort(t, 0), S_OK);
  EXPECT_TRUE(moved(&left));
  EXPECT_EQ(left, b_.guid);
  // A port known by number alone: a new number is a new port.
  EXPECT_EQ(MidiTrack_RenumberPort(t, 2), S_OK);
  EXPECT_TRUE(moved());
  EXPECT_EQ(CKvMidiTrack::From(t)->FindOutput(), static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&c_)));
  // No output with that number: the track stays where it is.
  EXPECT_EQ(MidiTrack_SelectPort(t, 3), S_FALSE);
  EXPECT_EQ(MidiTrack_GetPortIndex(t), 2);

  // The track model hands a port to a track's MIDI object; 1 without one or without the port.
  project_ = Project_Create();
  tKVTRACK* track = nullptr;
  ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
  ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, track), S_OK);
  EXPECT_EQ(Track_SyncMidiPort(track, 0), 1);
  track->midi = t;
  EXPECT_EQ(Track_SyncMidiPort(track, 5), 1);
  EXPECT_EQ(Track_SyncMidiPort(track, -1), 1);
  EXPECT_EQ(Track_SyncMidiPort(track, 1), S_OK);
  EXPECT_EQ(MidiTrack_GetPortIndex(t), 1);
  EXPECT_EQ(Track_SyncMidiPort(nullptr, 1), 1);
}

// A soft-synth bus holding an instrument.
class PortsFakeSynthBus final : public PortsPairKeeper<IKVMixerIn> {
 public:
  IKvSoftSynthDevice* instrument = nullptr;  // not referenced
  HRESULT STDMETHODCALLTYPE GetSoftSynthDevice(IUnknown** out) override {
    *out = instrument;
    if (!instrument) return E_FAIL;
    instrument->AddRef();
    return S_OK;
  }
};

// A new synth's output is found by its instrument and given to the MIDI
// tracks without a port, and to none that has one; a port that goes away
// sends its tracks to port 0 (or to none without outputs); tracks on one
// port move to another; refreshing leaves every track on its own port.
TEST_F(MidiPorts, MidiTracksTakeANewSynthsPortAndLeaveAPortThatGoes) {
  auto synthA = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto synthB = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  synth_.instrument = synthB.get();
  mixer_.outs.push_back(static_cast<IKvSynthPort*>(&synth_));
  // The synth's flag is off: its bus, not the flags, keeps it listed.
  Build({1, 1, 1, 0}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  ASSERT_EQ(Engine_GetMidiOut(3), static_cast<IKvSynthPort*>(&synth_));

  project_ = Project_Create();
  PortsFakeSynthBus preview, main, first, second;
  first.instrument = synthA.get();
  second.instrument = synthB.get();
  ASSERT_NO_FATAL_FAILURE(SetSynthBuses({&preview, &main, &first, &second}));
  EXPECT_EQ(Project_FindSynthMidiOut(project_, 0), -1) << "its instrument has no engine output";
  EXPECT_EQ(Project_FindSynthMidiOut(project_, 1), 3);
  EXPECT_EQ(Project_FindSynthMidiOut(project_, 2), -1);

  std::vector<IKVMidiTrack*> midi;
  for (LONG port : {-1, 1, -1}) {
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
    ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, track), S_OK);
    ASSERT_EQ(MidiTrackCreate(&track->midi), S_OK);
    MidiTrack_SelectPort(track->midi, port);
    midi.push_back(track->midi);
  }
  auto ports = [&midi] {
    std::vector<LONG> out;
    for (IKVMidiTrack* m : midi) out.push_back(MidiTrack_GetPortIndex(m));
    return out;
  };
  MidiTracks_AssignPort(3, project_, -1, 4, FALSE);
  EXPECT_EQ(ports(), (std::vector<LONG>{3, 1, 3}));
  EXPECT_EQ(CKvMidiTrack::From(midi[0])->FindOutput(), static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&synth_)));
  MidiTracks_AssignPort(2, project_, 3, 4, FALSE);
  EXPECT_EQ(ports(), (std::vector<LONG>{2, 1, 2}));
  MidiTracks_AssignPort(-1, project_, 2, 4, FALSE);
  EXPECT_EQ(ports(), (std::vector<LONG>{0, 1, 0}));
  MidiTracks_AssignPort(-1, project_, 1, 0, FALSE);
  EXPECT_EQ(ports(), (std::vector<LONG>{0, -1, 0}));
  EXPECT_EQ(CKvMidiTrack::From(midi[1])->FindOutput(), nullptr);
  // Refreshing keeps every track where it is.
  Project_RefreshMidiTrackPorts(project_);
  EXPECT_EQ(ports(), (std::vector<LONG>{0, -1, 0}));
  Project_ReleaseBusLists(project_);  // the buses live on this test's stack
}

class PortsFakeContainer final : public PlatComObject<IKvSynthContainer> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetKind(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumPorts(IEnumMIDIOut**) override { return E_NOTIMPL; }
};

// An instrument that lists MIDI ports of its own (a ReWire device) takes its
// MIDI through them: its bus offers those ports in order, and not the
// instrument's own port, which takes none; the first is the synth's output.
TEST_F(MidiPorts, ASynthListingPortsOfItsOwnOffersThosePorts) {
  auto rack = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto lead = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto kit = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto other = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto container = PlatComPtr<PortsFakeContainer>::Adopt(new PortsFakeContainer);
  rack->container = container.get();
  PortsFakeSynthBus preview, main, rackBus, otherBus;
  rackBus.instrument = rack.get();
  otherBus.instrument = other.get();
  // The engine's list keeps the ports until the fixture lets it go.
  auto port = [] { return PlatComPtr<PortsFakeOut>::Adopt(new PortsFakeOut(1, kMidiPortKindSoftSynth)); };
  auto own = port(), otherPort = port(), leadPort = port(), kitPort = port();
  const struct {
    PortsFakeOut* port;
    IKvSoftSynthDevice* instrument;
    IKVMixerIn* bus;
  } registered[] = {{own.get(), rack.get(), &rackBus},
                    {otherPort.get(), other.get(), &otherBus},
                    {leadPort.get(), lead.get(), &rackBus},
                    {kitPort.get(), kit.get(), &rackBus}};
  for (const auto& r : registered) {
    r.port->instrument = r.instrument;
    r.port->bus = r.bus;
    mixer_.outs.push_back(static_cast<IKvSynthPort*>(r.port));
  }
  Build({1, 1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  auto id = [](PortsFakeOut* port) {
    for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i)
      if (Engine_GetMidiOut(i) == static_cast<IKvSynthPort*>(port)) return i;
    return static_cast<LONG>(-1);
  };
  ASSERT_GE(id(leadPort.get()), 0);
  ASSERT_GE(id(kitPort.get()), 0);

  project_ = Project_Create();
  ASSERT_NO_FATAL_FAILURE(SetSynthBuses({&preview, &main, &rackBus, &otherBus}));
  std::vector<LONG> offered;
  MidiTracks_ForEachBusOutput(&rackBus, [&offered](LONG i, IKvSynthPort*) {
    offered.push_back(i);
    return true;
  });
  EXPECT_EQ(offered, (std::vector<LONG>{id(leadPort.get()), id(kitPort.get())}));
  EXPECT_EQ(Project_FindSynthMidiOut(project_, 0), id(leadPort.get()));
  EXPECT_EQ(Project_FindSynthMidiOut(project_, 1), id(otherPort.get())) << "a plain synth keeps its own port";
  Project_ReleaseBusLists(project_);  // the buses live on this test's stack
}

// A synth's output going sends its tracks to output 0, to 1 when 0 is the
// one going, and to none when no other output is left; tracks on other
// outputs stay.
TEST_F(MidiPorts, TracksOfARemovedSynthOutputMoveToAnotherOrToNone) {
  Build({1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  project_ = Project_Create();
  std::vector<IKVMidiTrack*> midi;
  auto ports = [&midi] {
    std::vector<LONG> out;
    for (IKVMidiTrack* m : midi) out.push_back(MidiTrack_GetPortIndex(m));
    return out;
  };
  const struct {
    LONG start[3], device, replacement, after[3];
  } cases[] = {
      {{1, 2, -1}, 1, 2, {0, 2, -1}},
      {{0, 2, 0}, 0, 2, {1, 2, 1}},
      {{2, 1, 2}, 2, 0, {-1, 1, -1}},
  };
  for (int t = 0; t < 3; ++t) {
    tKVTRACK* track = nullptr;
    ASSERT_EQ(Track_Create(project_, &track, KVSTREAM_MIDI), S_OK);
    ASSERT_EQ(KvList_InsertPtr(project_->tracks, -1, track), S_OK);
    ASSERT_EQ(MidiTrackCreate(&track->midi), S_OK);
    midi.push_back(track->midi);
  }
  for (const auto& c : cases) {
    for (int t = 0; t < 3; ++t) MidiTrack_SelectPort(midi[t], c.start[t]);
    ASSERT_EQ(ports(), (std::vector<LONG>{c.start[0], c.start[1], c.start[2]}));
    TrackList_OnSynthRemoved(project_, c.device, c.replacement, FALSE);
    EXPECT_EQ(ports(), (std::vector<LONG>{c.after[0], c.after[1], c.after[2]})) << "device " << c.device;
  }
  TrackList_OnSynthRemoved(nullptr, 0, 1, FALSE);
}

TEST_F(MidiPorts, SoftSynthArrivingWhileRunningIsSortedInWithAFreshGuid) {
  project_ = Project_Create();
  Project_SetCurrent(project_);
  Build({1, 1}, {});
  Engine_RenumberMidiPorts();
  PortsFakeClient client;
  client.AddRef();
  synth_.client = &client;
  synth_.active = true;
  synth_.index = 7;
  KvMixerEvent event{KVEVENTSET_BUS, 0x10000, 0, 10, static_cast<IKvSynthPort*>(&synth_), 0};
  EXPECT_EQ(EngineHost_OnPortChange(&event), S_OK);
  ASSERT_EQ(Engine_GetMidiOutCount(), 3);
  EXPECT_EQ(Engine_GetMidiOut(2), static_cast<IKvSynthPort*>(&synth_));
  EXPECT_EQ(synth_.index, 2);
  EXPECT_EQ(client.lastIndex, 2);
  static const GUID zero{};
  EXPECT_NE(std::memcmp(&synth_.guid, &zero, sizeof zero), 0);
  EXPECT_EQ(Engine_FindMidiOut(synth_.guid), static_cast<IKvSynthPort*>(&synth_));
  const GUID kept = synth_.guid;
  // The same event again changes nothing; a GUID it had is kept.
  EXPECT_EQ(EngineHost_OnPortChange(&event), 1);
  EXPECT_EQ(std::memcmp(&synth_.guid, &kept, sizeof kept), 0);
  // Disabled, it leaves the list.
  synth_.active = false;
  EXPECT_EQ(EngineHost_OnPortChange(&event), S_OK);
  EXPECT_EQ(Engine_GetMidiOutCount(), 2);
  // A port without a valid index is ignored.
  c_.active = true;
  c_.index = -1;
  KvMixerEvent stray{KVEVENTSET_BUS, 0x10000, 0, 10, static_cast<IKvSynthPort*>(&c_), 0};
  EXPECT_EQ(EngineHost_OnPortChange(&stray), 1);
  // A soft synth's port, new with its bus and not yet numbered, joins at the end.
  synth_.active = true;
  synth_.index = -1;
  EXPECT_EQ(EngineHost_OnPortChange(&event), S_OK);
  ASSERT_EQ(Engine_GetMidiOutCount(), 3);
  EXPECT_EQ(Engine_GetMidiOut(2), static_cast<IKvSynthPort*>(&synth_));
  EXPECT_EQ(synth_.index, 2);
  synth_.active = false;
  EngineHost_OnPortChange(&event);
  // Release tells the connected objects to let go.
  synth_.active = true;
  EngineHost_OnPortChange(&event);
  EngineHost_ReleaseMidiPorts();
  EXPECT_EQ(client.detached, 1);
  EXPECT_TRUE(synth_.cleared);
  EXPECT_EQ(Engine_GetMidiOutCount(), 0);
}

class PortsFakeDls final : public PlatComObject<IKvDlsCollections> {
 public:
  std::vector<GUID> entries;
  GUID current{};
  int setCurrent = 0;
  HRESULT STDMETHODCALLTYPE GetCurrent(tKVDLSENTRY* out) override {
    out->collection = current;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrent(const tKVDLSENTRY*) override {
    ++setCurrent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetEntry(LONG index, tKVDLSENTRY* out) override {
    if (index < 0 || index >= static_cast<LONG>(entries.size())) return S_FALSE;
    out->collection = entries[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveEntry(LONG index) override {
    entries.erase(entries.begin() + index);
    return S_OK;
  }
};
PortsFakeDls* g_portsDls = nullptr;
HRESULT PortsDlsSource(IKvDlsCollections** out) {
  g_portsDls->AddRef();
  *out = g_portsDls;
  return S_OK;
}

TEST_F(MidiPorts, DlsResetKeepsOnlyTheDefaultCollection) {
  PortsFakeDls dls;
  dls.AddRef();
  const GUID x{1, 2, 3, {4}}, y{5, 6, 7, {8}};
  dls.entries = {GUID_DefaultGMCollection, x, y, GUID_DefaultGMCollection};
  dls.current = x;
  g_portsDls = &dls;
  Engine_SetDlsDriverSource(nullptr);
  EXPECT_EQ(Engine_ResetDlsCollections(), E_NOINTERFACE);
  Engine_SetDlsDriverSource(PortsDlsSource);
  EXPECT_EQ(Engine_ResetDlsCollections(), S_OK);
  Engine_SetDlsDriverSource(nullptr);
  ASSERT_EQ(dls.entries.size(), 2u);
  for (const GUID& g : dls.entries) EXPECT_EQ(std::memcmp(&g, &GUID_DefaultGMCollection, sizeof g), 0);
  EXPECT_EQ(dls.setCurrent, 1);
}

// An object that counts its references, for a message that carries one.
class PortsCountedObject final : public PlatComObject<IUnknown> {};

// Adds a MIDI track with a MIDI object to the project.
IKVMidiTrack* PortsTest_AddMidiTrack(tKVPROJECT* project) {
  tKVTRACK* track = nullptr;
  if (Track_Create(project, &track, KVSTREAM_MIDI) != S_OK) return nullptr;
  KvList_InsertPtr(project->tracks, -1, track);
  MidiTrackCreate(&track->midi);
  return track->midi;
}

// The MIDI engine's notification reaches the project only from a mixer bus
// with codes 1-4: 1-3 have the mixer register the synth's ports again, 4
// refreshes the tracks' ports; the object's reference is released in every
// case, with or without a project.
TEST_F(MidiPorts, MidiEngineNotificationsActOnlyOnBusesAndReleaseTheirObject) {
  project_ = Project_Create();
  BusModel_SetMixerForTests(&mixer_);
  auto busRef = PlatComPtr<PortsFakeSynthBus>::Adopt(new PortsFakeSynthBus);
  auto plainRef = PlatComPtr<PortsCountedObject>::Adopt(new PortsCountedObject);
  PortsFakeSynthBus& bus = *busRef.get();
  PortsCountedObject& plain = *plainRef.get();
  struct Case {
    LONG code;
    IUnknown* object;
    bool refresh;  // the mixer is asked to register the bus's ports
    bool acted;    // an answer other than 1
  };
  const Case cases[] = {
      {1, &bus, true, true},    {2, &bus, true, true},     {3, &bus, true, true}, {4, &bus, false, true},
      {0, &bus, false, false},  {5, &bus, false, false},   {-1, &bus, false, false},
      {1, &plain, false, false}, {4, &plain, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << (c.object == &bus ? " bus" : " other"));
    mixer_.refreshed.clear();
    c.object->AddRef();  // the poster's reference, which the handler releases
    const ULONG before = c.object->AddRef() - 1;
    const HRESULT hr = PlayCtl_OnMidiEngineMessage(project_, static_cast<WPARAM>(c.code),
                                                   reinterpret_cast<LPARAM>(c.object));
    EXPECT_EQ(c.object->Release(), before - 1) << "the message's reference is released";
    EXPECT_EQ(hr != 1, c.acted);
    EXPECT_EQ(mixer_.refreshed.size(), c.refresh ? 1u : 0u);
    if (c.refresh) {
      EXPECT_EQ(mixer_.refreshed[0], static_cast<IKVMixerIn*>(&bus));
    }
  }
  EXPECT_EQ(Project_OnMixerPortNotify(project_, 1, nullptr), 1);
  // Without a project, or without an object, nothing acts and nothing leaks.
  mixer_.refreshed.clear();
  bus.AddRef();
  const ULONG held = bus.AddRef() - 1;
  EXPECT_EQ(PlayCtl_OnMidiEngineMessage(nullptr, 1, reinterpret_cast<LPARAM>(static_cast<IKVMixerIn*>(&bus))), 1);
  EXPECT_EQ(bus.Release(), held - 1);
  EXPECT_TRUE(mixer_.refreshed.empty());
  EXPECT_EQ(PlayCtl_OnMidiEngineMessage(project_, 1, 0), 1);
  BusModel_SetMixerForTests(nullptr);
}

// After a synth's outputs change, tracks on its ports find them by name: a
// port listed elsewhere gives its new number, a renamed one sends the track
// to the synth's first output; tracks on other ports stay.
TEST_F(MidiPorts, SynthTracksFindTheirPortsByNameAfterTheOutputsChange) {
  auto instrument = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  PortsFakeOut second{1, kMidiPortKindSoftSynth};
  second.AddRef();
  synth_.instrument = second.instrument = instrument.get();
  synth_.name = u"Synth 1";
  second.name = u"Synth 2";
  mixer_.outs = {static_cast<IKvSynthPort*>(&a_), static_cast<IKvSynthPort*>(&b_),
                 static_cast<IKvSynthPort*>(&synth_), static_cast<IKvSynthPort*>(&second)};
  Build({1, 1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  project_ = Project_Create();
  IKVMidiTrack* onFirst = PortsTest_AddMidiTrack(project_);
  IKVMidiTrack* onSecond = PortsTest_AddMidiTrack(project_);
  IKVMidiTrack* onHardware = PortsTest_AddMidiTrack(project_);
  ASSERT_TRUE(onFirst && onSecond && onHardware);
  MidiTrack_SelectPort(onFirst, 2);
  MidiTrack_SelectPort(onSecond, 3);
  MidiTrack_SelectPort(onHardware, 1);
  auto bus = PlatComPtr<PortsFakeSynthBus>::Adopt(new PortsFakeSynthBus);
  bus->instrument = instrument.get();

  // The synth's ports now come first and its second port is renamed.
  second.name = u"Synth 2 renamed";
  mixer_.outs = {static_cast<IKvSynthPort*>(&second), static_cast<IKvSynthPort*>(&synth_),
                 static_cast<IKvSynthPort*>(&a_), static_cast<IKvSynthPort*>(&b_)};
  Build({1, 1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  Project_RemapSynthPortsByName(project_, bus.get());
  EXPECT_EQ(MidiTrack_GetPortIndex(onFirst), 1) << "found by name";
  EXPECT_EQ(MidiTrack_GetPortIndex(onSecond), 0) << "its name went: the synth's first output";
  EXPECT_EQ(MidiTrack_GetPortIndex(onHardware), 1) << "not a soft-synth port: left alone";
  EXPECT_EQ(CKvMidiTrack::From(onFirst)->FindOutput(), static_cast<IUnknown*>(static_cast<IKvSynthPort*>(&synth_)));
  EngineHost_ReleaseMidiPorts();  // `second` lives on this test's stack
}

// A track read from a file knows its port by identifier only; once the
// ports are listed, refreshing gives it the port's number, and a port that is
// not listed leaves it without one.
TEST_F(MidiPorts, ATrackReadFromAFileLearnsItsPortNumberOnRefresh) {
  b_.guid = GUID{0xB, 1, 2, {3}};
  c_.guid = GUID{0xC, 1, 2, {3}};
  Build({1, 1, 1}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  project_ = Project_Create();
  IKVMidiTrack* saved[2] = {PortsTest_AddMidiTrack(project_), PortsTest_AddMidiTrack(project_)};
  MidiTrack_SelectPort(saved[0], 1);
  MidiTrack_SelectPort(saved[1], 2);
  IKVMidiTrack* loaded[2] = {};
  for (int i = 0; i < 2; ++i) {
    PlatComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(CKvMidiTrack::From(saved[i])->Save(stream.get(), FALSE, TRUE), S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    loaded[i] = PortsTest_AddMidiTrack(project_);
    ASSERT_EQ(MidiTrack_Load(loaded[i], stream.get()), S_OK);
    EXPECT_EQ(MidiTrack_GetPortIndex(loaded[i]), -1) << "no number before the ports are searched";
  }
  // c goes before the refresh.
  Build({1, 1, 0}, {});
  ASSERT_EQ(Engine_RenumberMidiPorts(), S_OK);
  Project_RefreshMidiTrackPorts(project_);
  EXPECT_EQ(MidiTrack_GetPortIndex(loaded[0]), 1);
  EXPECT_EQ(MidiTrack_GetPortId(loaded[0]), b_.guid);
  EXPECT_EQ(MidiTrack_GetPortIndex(loaded[1]), -1);
  EXPECT_EQ(MidiTrack_GetPortId(loaded[1]), c_.guid) << "it keeps naming its port";
}

}  // namespace

namespace {

// After the ports are synchronised the MIDI engine listens to the enabled
// inputs of the project's driver type only; changing the flags and
// refreshing again swaps them. An input of another driver listens to
// nothing even while active.
TEST_F(MidiPorts, RefreshConnectsTheEngineToTheEnabledInputsOnly) {
  PortsFakeIn inB{1};
  inB.AddRef();
  mixer_.ins.push_back(static_cast<IKVMixerMIDIOut*>(&inB));
  project_ = Project_Create();
  project_->audioConfig.props.midiDriverModel = 1;
  inOther_.active = true;
  BusModel_SetMixerForTests(&mixer_);
  struct Case {
    BYTE a, b;
  };
  for (Case c : {Case{1, 0}, Case{0, 1}, Case{1, 1}, Case{0, 0}}) {
    const BYTE ins[] = {c.a, c.b};
    Engine_SetMidiPortFlags(nullptr, 0, ins, 2);
    ASSERT_EQ(Project_SyncMidiPorts(project_, FALSE), S_OK);
    ASSERT_EQ(Project_RefreshMidiConnections(project_), S_OK);
    EXPECT_EQ(MidiEngine_InputQueueOf(&inA_) != nullptr, c.a != 0) << int(c.a) << int(c.b);
    EXPECT_EQ(MidiEngine_InputQueueOf(&inB) != nullptr, c.b != 0) << int(c.a) << int(c.b);
    EXPECT_EQ(MidiEngine_InputQueueOf(&inOther_), nullptr);
  }
  EXPECT_EQ(inA_.pair[0], 0u) << "a disconnected input's emptied entry list went";
  BusModel_SetMixerForTests(nullptr);
  MidiEngine_DisconnectInput(&inB);
}

// Each soft-synth bus whose device an input feeds gets a link node naming
// that input; one without input gets none and loses the one it had.
TEST_F(MidiPorts, RefreshGivesSynthBusesTheLinkToTheirInput) {
  auto fed = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto unfed = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto source = PlatComPtr<synth_test::FakeSink>::Adopt(new synth_test::FakeSink);
  source->guid = GUID{0x51AB, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  fed->SetSink(source.get());
  project_ = Project_Create();
  PortsFakeSynthBus preview, main, first, second;
  first.instrument = fed.get();
  second.instrument = unfed.get();
  ASSERT_NO_FATAL_FAILURE(SetSynthBuses({&preview, &main, &first, &second}));
  BusModel_SetMixerForTests(&mixer_);
  ASSERT_EQ(Project_RefreshMidiConnections(project_), S_OK);
  DWORD flags = 0xFFu;
  GUID input{};
  ASSERT_EQ(Bus_GetSynthLink(&first, &flags, &input), S_OK);
  EXPECT_EQ(input, source->guid);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(Bus_GetSynthLink(&second, &flags, &input), S_FALSE);
  EXPECT_EQ(Bus_GetSynthLink(&main, &flags, &input), S_FALSE);

  // The inputs move: the node follows the devices.
  fed->SetSink(nullptr);
  unfed->SetSink(source.get());
  ASSERT_EQ(Project_RefreshMidiConnections(project_), S_OK);
  EXPECT_EQ(Bus_GetSynthLink(&first, &flags, &input), S_FALSE);
  EXPECT_EQ(Bus_GetSynthLink(&second, &flags, &input), S_OK);
  EXPECT_EQ(input, source->guid);
  unfed->SetSink(nullptr);
  BusModel_SetMixerForTests(nullptr);
  Project_FreeBusAttachments(project_);
  Project_ReleaseBusLists(project_);  // the buses live on this test's stack
}

}  // namespace
