// The project's calls into the engine host: neutral answers without one,
// the mixer's state query, the MIDI player entries on ports and the search
// for the built-in soft synth's driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/enginecalls.h"
#include "playback/enginehost.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/synthport.h"

struct EngineCallsDlsFace : IUnknown {};
PLAT_INTERFACE(EngineCallsDlsFace, IID_IKvDlsSynthDriver, IUnknown);

namespace {

TEST(ProjectEngineCalls, WithoutAnEngineHostTheyAnswerNeutrally) {
  ASSERT_EQ(EngineHost_Get(), nullptr);
  WAVEFORMATEX format{};
  EXPECT_TRUE(Project_IsRenderUnprepared(nullptr));
  EXPECT_TRUE(Project_IsMixerReady(nullptr));
  EXPECT_EQ(Project_PrepareEngineBuses(nullptr, &format, 0, 1, -1), E_UNEXPECTED);
  EXPECT_EQ(Project_EngineHostCall(nullptr, -1), E_UNEXPECTED);
  // A non-null dummy that is never dereferenced: the null check after the call can pass only if
  // the failing call cleared the output.
  IKvReadAudioStream* stream = reinterpret_cast<IKvReadAudioStream*>(1);
  EXPECT_EQ(Project_RenderSourceCall(nullptr, &stream, -1, 0, 0, 1, &format, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(Project_GetMidiOutCount(nullptr), 0);
  EXPECT_EQ(Project_GetMidiOut(nullptr, 0), nullptr);
  EXPECT_EQ(Project_GetMidiOutKind(nullptr, 0), -1);
  EXPECT_EQ(Project_GetMidiInKind(nullptr, 0), -1);
  EXPECT_EQ(Project_FindMidiOutEntry(GUID{}, 1), nullptr);
  void* dls = reinterpret_cast<void*>(1);
  EXPECT_EQ(Project_GetSoftSynthDriverInterface(&dls), E_UNEXPECTED);
  EXPECT_EQ(dls, nullptr);
}

// A player entry that notes its own destruction.
struct EngineCallsEntry final : tKVMIDIPORTENTRY {
  // Keeps only a pointer to the test's log, so the vector must outlive every entry that writes to
  // it.
  EngineCallsEntry(DWORD k, std::vector<DWORD>* gone) : gone_(gone) { kind = k; }
  // Overrides a virtual destructor, so a delete through the base type still lands here and the log
  // shows the order of destruction.
  ~EngineCallsEntry() override { gone_->push_back(kind); }
  std::vector<DWORD>* gone_;
};

TEST(ProjectEngineCalls, APortKeepsOneEntryOfEachKind) {
  std::vector<DWORD> gone;
  auto* port = new kvengine::CKvSynthPort(nullptr, nullptr, 1);
  // Kinds 0 and 3 are never hung on a port.
  for (DWORD kind : {0u, 3u}) {
    // Lives on the stack, so a port that kept it would be left with a dangling pointer once the
    // loop pass ends.
    EngineCallsEntry refused(kind, &gone);
    EXPECT_EQ(MidiPort_AddEntry(port, &refused), E_UNEXPECTED);
    EXPECT_EQ(MidiPort_RemoveEntryOfKind(port, kind), E_UNEXPECTED);
    EXPECT_EQ(MidiPort_FindEntryOfKind(port, kind), nullptr);
  }
  // The two refused entries logged 0 and 3 as they left scope. Clearing them leaves only the
  // destructions that the port calls cause.
  gone.clear();
  // The value 1 is S_FALSE: a kind that could be present but isn't gives a success code, while the
  // refused kinds above give E_UNEXPECTED.
  EXPECT_EQ(MidiPort_RemoveEntryOfKind(port, 1), 1) << "no list yet";
  auto* first = new EngineCallsEntry(1, &gone);
  ASSERT_EQ(MidiPort_AddEntry(port, first), S_OK);
  EXPECT_EQ(first->port, static_cast<void*>(port));
  // Enough kinds to make the list grow past its first block.
  for (DWORD kind = 4; kind < 12; ++kind) ASSERT_EQ(MidiPort_AddEntry(port, new EngineCallsEntry(kind, &gone)), S_OK);
  // Adding a kind that is already present deletes the old entry during the call, so the log reads
  // {1} while the eight entries of kinds 4 to 11 are untouched.
  auto* second = new EngineCallsEntry(1, &gone);
  ASSERT_EQ(MidiPort_AddEntry(port, second), S_OK);
  EXPECT_EQ(gone, std::vector<DWORD>{1}) << "the earlier entry of kind 1 was replaced";
  EXPECT_EQ(MidiPort_FindEntryOfKind(port, 1), second);
  EXPECT_EQ(MidiPort_FindEntryOfKind(port, 7)->kind, 7u);
  EXPECT_EQ(MidiPort_FindEntryOfKind(port, 2), nullptr);
  EXPECT_EQ(MidiPort_FindEntryOfKind(nullptr, 1), nullptr);
  for (DWORD kind = 4; kind < 12; ++kind) ASSERT_EQ(MidiPort_RemoveEntryOfKind(port, kind), S_OK);
  ASSERT_EQ(MidiPort_RemoveEntryOfKind(port, 1), S_OK);
  // Starts non-null so that the null check proves the port reported an empty slot, rather than
  // leaving the variable alone.
  void* block = reinterpret_cast<void*>(1);
  port->GetUserPair(&block, nullptr);
  EXPECT_EQ(block, nullptr) << "an emptied list is taken from the port";
  // Ten destructions: the replaced entry of kind 1, the eight of kinds 4 to 11, and the second
  // entry of kind 1.
  EXPECT_EQ(gone.size(), 10u);
  // A port that goes with its list frees the block (the entries are the MIDI
  // engine's to remove first).
  auto* last = new EngineCallsEntry(2, &gone);
  ASSERT_EQ(MidiPort_AddEntry(port, last), S_OK);
  EXPECT_EQ(MidiPort_RemoveEntryOfKind(port, 2), S_OK);
  port->Release();
}

TEST(ProjectEngineCalls, AnInputPortKeepsItsEmptiedList) {
  std::vector<DWORD> gone;
  auto* port = new kvengine::CKvMIDIInputPort(nullptr, nullptr, 0);
  ASSERT_EQ(MidiInPort_AddEntry(port, new EngineCallsEntry(5, &gone)), S_OK);
  EXPECT_EQ(MidiInPort_FindEntryOfKind(port, 5)->kind, 5u);
  EXPECT_EQ(MidiInPort_RemoveEntryOfKind(port, 5), S_OK);
  // The list still exists but holds no kind 5 any more, which gives the same S_FALSE as a port
  // without a list.
  EXPECT_EQ(MidiInPort_RemoveEntryOfKind(port, 5), 1);
  // Starts at zero, the reverse of the synth port test, because here a non-zero value is the
  // expected result.
  DWORD_PTR block = 0;
  port->GetUserPair(&block, nullptr);
  EXPECT_NE(block, 0u) << "the input port's list stays in place";
  ASSERT_EQ(MidiInPort_AddEntry(port, new EngineCallsEntry(6, &gone)), S_OK);
  // Destroys whatever is still hung on the port. The log then reads 5 from the single removal and
  // 6 from this call.
  MidiInPort_FreeEntries(port);
  EXPECT_EQ(gone, (std::vector<DWORD>{5, 6}));
  port->Release();
}

// A MIDI driver of a given sub-kind, answering the DLS interface or not.
class EngineCallsDriver final
    : public PlatComObject<IKvSoftSynthClass, EngineCallsDlsFace> {
 public:
  explicit EngineCallsDriver(DWORD subKind) : subKind_(subKind) {}
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return S_OK; }
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return static_cast<EMIDIDRVMODEL>(3); }
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut**) override { return E_NOTIMPL; }
  DWORD STDMETHODCALLTYPE GetSynthKind() override { return subKind_; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(DWORD, tKVSYNTHDEVICEINFO*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE OpenDevice(const tKVSYNTHDEVICEINFO*, void**) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE QueryClose() override { return S_OK; }
  DWORD STDMETHODCALLTYPE IsClosed() override { return 1; }

 private:
  DWORD subKind_;
};

// Serves as both the driver manager and its own enumerator, so one object carries the list and the
// read position.
class EngineCallsDrivers final : public PlatComObject<IKvMIDIDriverManager, IKvEnumMIDIDrivers> {
 public:
  // Owns one reference to each driver, the one that came with its creation; the destructor gives
  // it back.
  std::vector<IKvSoftSynthDriver*> drivers;
  size_t next = 0;
  ~EngineCallsDrivers() override {
    for (auto* d : drivers) d->Release();
  }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Init(DWORD, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FindMIDIInput(LPCWSTR, IKvMIDIInput**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMIDIOutput(LPCWSTR, IKvMIDIOutPort**) override { return E_NOTIMPL; }
  // Rewinds the shared position and returns this same object with an added reference. Two
  // enumerations at once would disturb each other, as both advance the same counter.
  HRESULT STDMETHODCALLTYPE EnumDrivers(IKvEnumMIDIDrivers** out) override {
    next = 0;
    AddRef();
    *out = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IKvEnumMIDIDriverModels**) override { return E_NOTIMPL; }
  // Hands out one driver per call whatever number is asked for, with a reference for the caller.
  // Past the end it returns S_FALSE with a count of zero.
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

// The mixer's internal lookup reaches the MIDI driver manager; its state
// bit 0x4000000 is settable.
class EngineCallsMixer final : public PlatComObject<IKVMixer> {
 public:
  // While this is null the lookup below fails with E_NOINTERFACE, which is how a test provokes the
  // manager's error. Once set, it holds a reference that TearDown releases.
  IKvMIDIDriverManager* manager = nullptr;
  bool bit26 = false;
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IKvMIDIDriverManager || !manager) return E_NOINTERFACE;
    manager->AddRef();
    *out = manager;
    return S_OK;
  }
  // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would treat a
  // clear bit like a set one.
  HRESULT STDMETHODCALLTYPE QueryState4000000() override { return bit26 ? S_OK : S_FALSE; }
};

class ProjectEngineCallsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = EngineHost_Create();
    mixer_ = new EngineCallsMixer;
    host_->SetMixer(mixer_);
  }
  void TearDown() override {
    // The host goes first, while the fixture's own references still keep the mixer and the manager
    // alive.
    EngineHost_Destroy();
    // Drops the reference the test handed over by plain assignment; when it is the last one, the
    // manager's destructor releases the drivers too.
    if (mixer_->manager) mixer_->manager->Release();
    mixer_->Release();
  }
  CEngineHost* host_ = nullptr;
  EngineCallsMixer* mixer_ = nullptr;
};

TEST_F(ProjectEngineCallsHost, TheMixerIsReadyUnlessItsStateBitIsSet) {
  EXPECT_TRUE(Project_IsMixerReady(nullptr));
  mixer_->bit26 = true;
  EXPECT_FALSE(Project_IsMixerReady(nullptr));
}

TEST_F(ProjectEngineCallsHost, TheSoftSynthDriverIsTheFirstOfSubKindZero) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(Project_GetSoftSynthDriverInterface(&out), E_NOINTERFACE) << "the manager's error is returned";
  EXPECT_EQ(out, nullptr);
  auto* drivers = new EngineCallsDrivers;
  mixer_->manager = drivers;
  // The lookup and the enumeration now succeed, but the first Next already reports the end, so the
  // error differs from that of a missing manager.
  EXPECT_EQ(Project_GetSoftSynthDriverInterface(&out), E_FAIL) << "no driver";
  auto* other = new EngineCallsDriver(1);
  auto* builtIn = new EngineCallsDriver(0);
  // The driver of sub-kind 1 comes first, so a search that took the first driver without asking
  // its kind would fail the pointer check.
  drivers->drivers = {other, builtIn};
  ASSERT_EQ(Project_GetSoftSynthDriverInterface(&out), S_OK);
  // The driver has two interface bases at different addresses, so the result is compared with the
  // DLS face and not with the object's own pointer.
  EXPECT_EQ(out, static_cast<void*>(static_cast<EngineCallsDlsFace*>(builtIn)));
  // A void pointer has lost its type and must be cast back to the exact face it came from. The
  // release then returns the reference the call handed out.
  static_cast<IUnknown*>(static_cast<EngineCallsDlsFace*>(out))->Release();
}

}  // namespace
