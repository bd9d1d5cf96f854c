// The mixer's bus set over a fake multi-port device: names and dense ids
// after additions and removals, effect-bus assignment, routing tables,
// channel layout changes, and a driver-model switch that fails midway or
// succeeds while the mixer plays.
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using graph_test::FakeWaveOut;

// Hands out a fixed list of fakes through a cursor that carries over from one Next call to the
// following one. The list holds plain pointers without references, so the device that owns the
// outputs has to outlive the enumerator.
class BusTestOutputs final : public PlatComObject<IKvEnumWaveOutputs> {
 public:
  explicit BusTestOutputs(std::vector<FakeWaveOut*> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvWaveOutput** out, ULONG* fetched) override {
    ULONG n = 0;
    // Stops at the caller's count or at the end of the list, whichever comes first. With two
    // outputs, Next(3) fills two slots, reports 2 fetched and returns S_FALSE; the call after that
    // fetches 0.
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      // The reference taken here belongs to the caller, who must release every entry it was given.
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
    // Only a full batch is S_OK, which also makes Next(0) succeed at the end of the list.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvEnum<IKvWaveOutput>**) override { return E_NOTIMPL; }

 private:
  std::vector<FakeWaveOut*> items_;
  size_t at_ = 0;
};

// A multi-port device of a model and name with `count` stereo outputs; it
// can be told to fail when its outputs are listed.
class BusTestDevice final : public PlatComObject<IKvMultiPortDevice> {
 public:
  // The device keeps the first reference of each output it makes and drops it in its destructor. A
  // pointer from `outputs` is therefore good for as long as the device lives, without a reference
  // of its own.
  BusTestDevice(DWORD model, std::u16string name, int count) : model_(model), name_(std::move(name)) {
    for (int i = 0; i < count; ++i) outputs.push_back(new FakeWaveOut());
  }
  ~BusTestDevice() override {
    for (FakeWaveOut* o : outputs) o->Release();
  }
  std::vector<FakeWaveOut*> outputs;
  // Read on each EnumOutputs call, so a test can set it after construction and before the mixer
  // lists the outputs.
  bool failOutputs = false;
  // Acquire calls less Unacquire calls. The driver switch test reads it to see which device the
  // mixer holds: 1 while in use, 0 once given back or if it was never kept.
  int acquired = 0;
  HRESULT STDMETHODCALLTYPE Acquire() override {
    ++acquired;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unacquire() override {
    --acquired;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE IsFree() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTag(DWORD_PTR) override { return S_OK; }
  DWORD_PTR STDMETHODCALLTYPE GetTag() override { return 0; }
  HRESULT STDMETHODCALLTYPE GetModelKind(DWORD* k) override {
    *k = model_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    // The buffer needs room for the terminator too: "Card A" is 6 characters, so n must be at
    // least 7. A refused call leaves the buffer as it was.
    if (!b || n <= name_.size()) return E_INVALIDARG;
    std::copy(name_.begin(), name_.end(), b);
    b[name_.size()] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* o, DWORD* i) override {
    *o = static_cast<DWORD>(outputs.size());
    *i = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
  // The stream calls from here to Cue succeed without moving any audio; a test draws the blocks
  // itself by pumping the outputs.
  HRESULT STDMETHODCALLTYPE Open(const WAVEFORMATEX*, KVDEVICENOTIFYPROC, DWORD_PTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Prepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unprepare() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPositionBytes(int64_t*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs** out) override {
    *out = nullptr;
    // The out pointer has been cleared by now, so a failed listing leaves null and no stale
    // enumerator.
    if (failOutputs) return E_FAIL;
    *out = new BusTestOutputs(outputs);
    return S_OK;
  }

 private:
  DWORD model_;
  std::u16string name_;
};

// The driver model object the device manager hands out: it carries one device.
class BusTestModel final : public PlatComObject<IMixerDriverModel> {
 public:
  // Holds its own reference, so the device stays alive as long as the model does, whatever the
  // test or the manager lets go of.
  explicit BusTestModel(BusTestDevice* device) : device_(device) { device_->AddRef(); }
  ~BusTestModel() override { device_->Release(); }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // The multi-port device is the one interface on offer; the pointer goes out with a reference
    // that the caller must release.
    if (iid != IID_IKvMultiPortDevice) return E_NOINTERFACE;
    device_->AddRef();
    *out = static_cast<IKvMultiPortDevice*>(device_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetEnabled(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEnabled() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetModelId(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCounts(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LONG, BOOL, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindDevice(int*, BOOL, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectMIDIModel(EMIDIDRVMODEL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedMIDIModel(DWORD*, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMIDIModelInfo(LONG, DWORD*, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer**, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumWaveInputs**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumWaveOutputs**) override { return E_NOTIMPL; }

 private:
  BusTestDevice* device_;
};

// Answers GetDriverModel with the device it was given, or with `failure`.
class BusTestManager final : public PlatComObject<IKvDeviceManager> {
 public:
  // A plain pointer without a reference. It has to name a live device whenever GetDriverModel is
  // going to succeed, because the model it builds takes a reference on it at once.
  BusTestDevice* next = nullptr;
  // Checked before `next` is touched, so a manager told to fail needs no device.
  HRESULT failure = S_OK;
  // Counts failed requests as well as good ones; zero proves that the mixer settled a switch
  // without asking.
  int asked = 0;
  // The model and name asked for are ignored: the answer depends on `failure` and `next` alone, so
  // a test must set `next` to match what it asks for.
  HRESULT STDMETHODCALLTYPE GetDriverModel(AUDIODRVMODEL, LPCWSTR, IMixerDriverModel** out) override {
    ++asked;
    *out = nullptr;
    if (FAILED(failure)) return failure;
    *out = new BusTestModel(next);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMetricRoot(HKVMETRIC) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Init(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsPropertySupported(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChannelMap(DWORD, DWORD*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetChannelMap(DWORD, const DWORD*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeviceName(LONG, BOOL, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindDevice(int*, BOOL, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedOutput(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSelectedOutput(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMixer(IKVMixer**, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SelectDevice(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSelectedDeviceName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateMixerOfKind(IKVMixer**, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDriverModels(IEnumDriverModel**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMIDIDriverModels(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMIDIModelName(EMIDIDRVMODEL, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetActiveMIDIPorts(EMIDIDRVMODEL, BOOL, DWORD*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveMIDIPorts(EMIDIDRVMODEL, BOOL, const DWORD*, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMIDIPortName(EMIDIDRVMODEL, LONG, BOOL, LPWSTR, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMIDIPort(EMIDIDRVMODEL, int*, BOOL, LPCWSTR) override { return E_NOTIMPL; }
};

// A client that accepts every event and property write but has no property values to give back.
class BusTestClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// Each test starts with a stereo mixer that has two sub buses over a two-output device and is not
// yet playing. Tests that need sound call Play and then draw blocks with Level; the others look
// only at the bus list and its routing.
class MixerBuses : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client and the manager are members of the fixture, not heap objects. The extra reference
    // keeps balanced AddRef and Release calls from bringing their counts to zero and deleting
    // them.
    client_.AddRef();
    manager_.AddRef();
    MakeMixer(2, 2);
  }
  void TearDown() override {
    // The engine's current mixer is global state that a test may have pointed at this mixer. It is
    // put back before the release, so that no pointer to a destroyed mixer is left for the next
    // test.
    kvengine::Engine().currentMixer = savedCurrent_;
    if (mixer_) mixer_->Release();
    device_->Release();
  }
  // Can be called again within a test to replace the mixer with one of another layout. The device
  // survives the exchange because the fixture has its own reference; bus pointers from the old
  // mixer must not be used afterwards.
  void MakeMixer(DWORD channels, DWORD subBuses) {
    if (mixer_) mixer_->Release();
    mixer_ = kvengine::NewMixer(&manager_, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, channels, subBuses), S_OK);
  }
  // Returns a borrowed pointer, or null when there is no such bus. It is good only while the mixer
  // keeps the bus, so a test that looks at a bus after removing it has to take a reference first.
  IKVMixerIn* Port(EBUSTYPE type, LONG index) {
    IKVMixerIn* p = nullptr;
    mixer_->GetPort(&p, type, index);
    if (p) p->Release();  // the mixer keeps it
    return p;
  }
  std::u16string Name(IKVMixerIn* p) {
    // Zeroed first, so a GetName that writes nothing yields an empty string and not stray
    // characters.
    WCHAR b[64] = {};
    p->GetName(b, 64);
    return b;
  }
  // Gives the output number for one channel pair, by default the front one. The start value -2
  // tells a call that wrote nothing from -1, which is the answer for a pair with no route.
  LONG Target(IKVMixerIn* p, DWORD mask = 0x3) {
    LONG n = -2;
    p->GetOutputNumber(&n, mask);
    return n;
  }
  // Plays from frame 2,000 with the program's tracks writing each bus's level.
  void Play() {
    // The user value ties a bus to its entry in `levels`: main is 0, the sub buses 1 and 2. All
    // three buses must exist here, because a missing one would be a null pointer.
    for (LONG i = 0; i < 3; ++i) Bus(i)->SetUserValue(static_cast<DWORD_PTR>(i));
    // The main bus adds nothing itself, and the sub bus levels are exact binary fractions. Each
    // mix has its own sum, 0.25, 0.5 or 0.75, so one level tells which buses reached an output and
    // can be compared with plain equality.
    tracks_.levels[0] = 0.0f;
    tracks_.levels[1] = 0.25f;
    tracks_.levels[2] = 0.5f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
    // Times are in units of 100 nanoseconds, so this is a tenth of a second.
    config_.bufferTime = 1000000;
    // A good prepare answers S_FALSE here, so a check for S_OK would fail. The streams are started
    // and the device activated only after it, and the play position comes last.
    ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_EQ(mixer_->ActivateDevice(1), S_OK);
    // 2,000 frames at 44,100 per second are about 45 milliseconds, or some 453,515 time units.
    ASSERT_EQ(mixer_->Road().PlayFrom(KvFramesToTime(2000, 44100)), S_OK);
  }
  // Takes the dense id, not the index within a type: 0 is the main bus, 1 the first sub bus (index
  // 0), 2 the second. Effect buses, which come after the sub buses, are not reached this way.
  IKVMixerIn* Bus(LONG index) { return index == 0 ? Port(KVBUS_MAIN, 0) : Port(KVBUS_SUB, index - 1); }
  // Every sample of the next block of `out`.
  float Level(FakeWaveOut* out) {
    std::vector<float> block;
    // Each call draws a new block of 512 frames, so the output moves on. A short block gives -1
    // and a block that is not level throughout gives -2; neither can be mistaken for a mix, since
    // the levels in use are not negative.
    if (out->Pump(block, 512) != 512) return -1.0f;
    for (float v : block)
      if (v != block[0]) return -2.0f;
    return block[0];
  }

  // Model 4 and the name "Card A" are what the driver switch test repeats to ask for the device
  // already in use.
  BusTestDevice* device_ = new BusTestDevice(4, u"Card A", 2);
  BusTestManager manager_;
  BusTestClient client_;
  graph_test::TrackClient tracks_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
  // Read when the fixture is built, before a test can change it.
  IKVMixer* savedCurrent_ = kvengine::Engine().currentMixer;
};

// The mixer starts with its preview bus on output 0; later calls re-route
// the same bus, an output the mixer has not is refused, and the port walk
// hands it out last.
TEST_F(MixerBuses, ThePreviewBusIsMadeOnceAndReRouted) {
  IKVMixerIn* preview = Port(KVBUS_PREVIEW, 0);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(Name(preview), u"Preview");
  EXPECT_EQ(preview->GetPortNumber(), -3);
  EXPECT_EQ(Target(preview), 0);
  EXPECT_EQ(mixer_->SetPreviewPort(1), S_OK);
  // The same pointer shows that the bus was re-routed, not replaced by a new one.
  EXPECT_EQ(Port(KVBUS_PREVIEW, 0), preview);
  EXPECT_EQ(Target(preview), 1);
  EXPECT_EQ(mixer_->SetPreviewPort(2), S_FALSE) << "output 2 of 2";
  EXPECT_EQ(mixer_->SetPreviewPort(-1), S_FALSE);
  EXPECT_EQ(Target(preview), 1);
  IEnumKVMixerIn* walk = nullptr;
  ASSERT_EQ(mixer_->EnumPorts(&walk), S_OK);
  IKVMixerIn* last = nullptr;
  // The reference Next gives for `p` passes to `last`, and the one held before is released, so
  // exactly one is left after the walk. `p` is cleared each time so that no old pointer is carried
  // into the next call.
  for (IKVMixerIn* p = nullptr; walk->Next(1, &p, nullptr) == S_OK; p = nullptr) {
    if (last) last->Release();
    last = p;
  }
  walk->Release();
  EXPECT_EQ(last, preview);
  if (last) last->Release();
}

// Removing the preview bus lets go of the mixer's and the play road's
// references: only the caller's is left, and a second removal finds none.
TEST_F(MixerBuses, RemovingThePreviewBusLetsItGo) {
  // Keeps a reference of the test's own, so the bus can still be examined once the mixer has
  // dropped it.
  PlatComPtr<IKVMixerIn> preview;
  ASSERT_EQ(mixer_->GetPort(preview.put(), KVBUS_PREVIEW, 0), S_OK);
  ASSERT_EQ(mixer_->RemoveBus(-3), S_OK);
  EXPECT_EQ(Port(KVBUS_PREVIEW, 0), nullptr);
  EXPECT_EQ(mixer_->RemoveBus(-3), S_FALSE);
  // Release returns the count that remains, so a matched AddRef and Release reads it without
  // changing it. The 1 is the reference held by `preview`; anything higher would mean someone
  // still kept the bus.
  preview->AddRef();
  EXPECT_EQ(preview->Release(), 1u);
}

// The output the preview bus plays into carries the preview's time line:
// re-routing moves it, and the preview end and loop reach it.
TEST_F(MixerBuses, ThePreviewOutputCarriesThePreviewsEndAndLoop) {
  // The casts are unchecked: the port has to be a hardware one, and the index one the device has.
  auto hw = [&](LONG i) {
    return static_cast<kvengine::CKvHardwarePort*>(static_cast<kvengine::CKvMixerPort*>(Port(KVBUS_HARDWARE, i)));
  };
  EXPECT_TRUE(hw(0)->CarriesPreview());
  ASSERT_EQ(mixer_->SetPreviewPort(1), S_OK);
  EXPECT_FALSE(hw(0)->CarriesPreview());
  EXPECT_TRUE(hw(1)->CarriesPreview());
  int64_t position = -1;
  DWORD kind = 0;
  EXPECT_EQ(mixer_->GetPreviewPortInfo(&position, &kind), S_OK);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(kind, 4u);

  // Frames follow from the mixing format, known once the mixer plays.
  Play();
  ASSERT_EQ(mixer_->SetPreviewEnd(10000000), S_OK);
  int64_t end = 0;
  EXPECT_EQ(mixer_->GetPreviewEnd(&end), S_OK);
  EXPECT_EQ(end, 10000000);

  _tag_looppoint loop{};
  // The loop starts at 1 second and lasts half a second, which at 44,100 frames per second reads
  // back as 44,100 and 22,050 frames.
  loop.startTime = 10000000;
  loop.lengthTime = 5000000;
  loop.looping = 1;
  loop.maxPasses = -1;
  // Set to a value other than zero to show that it is not kept: it reads back as 0.
  loop.reserved1 = 7;
  // S_FALSE does not mean the loop was refused, for it reads back as set. A null loop gives the
  // same answer, so the result cannot tell the two apart.
  EXPECT_EQ(mixer_->SetPreviewLoop(-1, -1, &loop), S_FALSE);
  _tag_looppoint back{};
  ASSERT_EQ(mixer_->GetPreviewLoop(&back), S_OK);
  EXPECT_EQ(back.startFrames, 44100);
  EXPECT_EQ(back.lengthFrames, 22050);
  EXPECT_EQ(back.looping, 1);
  EXPECT_EQ(back.reserved1, 0);
  // -1 keeps a field.
  loop.startTime = -1;
  loop.looping = -1;
  // The one field that changes in this call: the length grows to 1 second, or 44,100 frames, while
  // the start stays at 1 second and looping stays on.
  loop.lengthTime = 10000000;
  mixer_->SetPreviewLoop(-1, -1, &loop);
  ASSERT_EQ(mixer_->GetPreviewLoop(&back), S_OK);
  EXPECT_EQ(back.startTime, 10000000);
  EXPECT_EQ(back.lengthFrames, 44100);
  EXPECT_EQ(back.looping, 1);
  EXPECT_EQ(mixer_->SetPreviewLoop(-1, -1, nullptr), S_FALSE);
}

// Ids are positions in one list: main first, then the sub buses, then the effect buses. An
// addition or removal therefore renumbers the buses behind it, and an id kept from before may name
// another bus.
TEST_F(MixerBuses, NamesAndDenseIdsFollowAdditionsAndRemovals) {
  IKVMixerIn* c = Port(KVBUS_SUB, 0);
  IKVMixerIn* d = Port(KVBUS_SUB, 1);
  EXPECT_EQ(Name(c), u"BUS C");
  EXPECT_EQ(Name(d), u"BUS D");
  EXPECT_EQ(c->GetPortNumber(), 1);
  EXPECT_EQ(d->GetPortNumber(), 2);

  // An effect bus sending into sub bus 1 takes id 3.
  IKVMixerIn* fx = nullptr;
  // The bus comes back with a reference for the caller, released at the end of the test. A caller
  // that does not want it can pass null.
  ASSERT_EQ(mixer_->AddFXBus(1, &fx), S_OK);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetPortNumber(), 3);
  EXPECT_EQ(Name(fx), u"FX");
  LONG target = -2;
  EXPECT_EQ(mixer_->GetFXBusAssignment(3, &target), S_OK);
  EXPECT_EQ(target, 1);
  // Sub bus 2 feeds sub bus 1.
  ASSERT_EQ(mixer_->SetSubBusRouting(std::vector<DWORD>{0, 0x80000001u}.data(), 2), S_OK);

  // Removing sub bus 1: the sub bus left is 1 and the effect bus 2, and
  // both of its feeders now play into the main bus.
  c->AddRef();
  // The extra reference just taken keeps the removed bus alive for the next check, where -1 shows
  // that it has left the list.
  ASSERT_EQ(mixer_->RemoveBus(1), S_OK);
  EXPECT_EQ(c->GetPortNumber(), -1);
  c->Release();
  EXPECT_EQ(mixer_->GetPortCount(KVBUS_SUB), 1);
  // The ids close up: this bus goes from 2 to 1 and the effect bus from 3 to 2.
  EXPECT_EQ(d->GetPortNumber(), 1);
  EXPECT_EQ(fx->GetPortNumber(), 2);
  EXPECT_EQ(Target(d), 0);
  EXPECT_EQ(mixer_->GetFXBusAssignment(2, &target), S_OK);
  EXPECT_EQ(target, 0);

  // A new sub bus is named after the entries of the list, the effect bus moves on.
  IKVMixerIn* e = nullptr;
  // The high bit means that the low bits are an entry of the bus list, here 0 for the main bus;
  // without it the number is a hardware output. The new bus goes in ahead of the effect bus, which
  // moves from 2 to 3.
  ASSERT_EQ(mixer_->AddBus(static_cast<LONG>(0x80000000u), &e), S_OK);
  // Main and one sub bus were in the list, so the new bus is named like the second sub bus was.
  // The one left is called "BUS D" too: names are not unique, and only ids tell buses apart.
  EXPECT_EQ(Name(e), u"BUS D");
  EXPECT_EQ(e->GetPortNumber(), 2);
  EXPECT_EQ(fx->GetPortNumber(), 3);
  e->Release();
  fx->Release();
}

// The answers fall into three kinds: E_UNEXPECTED for buses that may not be removed this way,
// S_FALSE for a bus that does not exist, and E_INVALIDARG for a route out of range. After each
// case the counts and routes must be as before.
TEST_F(MixerBuses, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    HRESULT (*call)(kvengine::Mixer*);
    HRESULT expected;
  } const cases[] = {
      {"remove the main bus", [](kvengine::Mixer* m) { return m->RemoveBus(0); }, E_UNEXPECTED},
      {"remove every main bus", [](kvengine::Mixer* m) { return m->RemoveBuses(KVBUS_MAIN); }, E_UNEXPECTED},
      {"remove the preview type", [](kvengine::Mixer* m) { return m->RemoveBuses(KVBUS_PREVIEW); }, E_UNEXPECTED},
      {"remove an id no bus has", [](kvengine::Mixer* m) { return m->RemoveBus(42); }, S_FALSE},
      {"remove a preview bus there is not", [](kvengine::Mixer* m) { return m->RemoveBus(-3); }, S_FALSE},
      {"add a bus to output 2 of 2", [](kvengine::Mixer* m) { return m->AddBus(2, nullptr); }, E_INVALIDARG},
      {"add a bus into list entry 3 of 3",
       [](kvengine::Mixer* m) { return m->AddBus(static_cast<LONG>(0x80000003u), nullptr); }, E_INVALIDARG},
      {"route the main bus to output 5",
       [](kvengine::Mixer* m) { return m->SetMainBusRouting(std::vector<DWORD>{5}.data(), 1); }, E_INVALIDARG},
      {"route sub bus 2 past the list",
       [](kvengine::Mixer* m) { return m->SetSubBusRouting(std::vector<DWORD>{1, 0x80000007u}.data(), 2); },
       E_INVALIDARG},
      {"assign an effect bus there is not", [](kvengine::Mixer* m) { return m->SetFXBusAssignment(9, 0); }, S_FALSE},
  };
  // Without this the case that removes a missing preview bus would find one and succeed.
  ASSERT_EQ(mixer_->RemoveBus(-3), S_OK);  // the preview bus the mixer starts with
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(mixer_), c.expected);
    EXPECT_EQ(mixer_->GetPortCount(KVBUS_SUB), 2);
    // This matters most for the sub bus table whose first entry is valid and second is not: the
    // first must not be applied before the second is refused.
    EXPECT_EQ(Target(Port(KVBUS_SUB, 0)), 0);  // the first sub bus still feeds the main bus
    EXPECT_EQ(Target(Port(KVBUS_SUB, 1)), 0);
    EXPECT_EQ(Target(Bus(0)), 0);
    EXPECT_EQ(mixer_->IsSuspended(), S_FALSE);
  }
}

TEST_F(MixerBuses, RoutingTablesReadBackWhatWasSet) {
  DWORD routes[8] = {};
  DWORD count = 0;
  // A count of 0 does not mean an empty table: both entries are still read, so the array must have
  // one for each sub bus.
  ASSERT_EQ(mixer_->SetSubBusRouting(std::vector<DWORD>{1, 0x80000001u}.data(), 0), S_OK);
  ASSERT_EQ(mixer_->GetSubBusRouting(routes, &count), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(routes[0], 1u);            // hardware output 1
  EXPECT_EQ(routes[1], 0x80000001u);   // into sub bus 1
  ASSERT_EQ(mixer_->SetMainBusRouting(std::vector<DWORD>{1}.data(), 0), S_OK);
  ASSERT_EQ(mixer_->GetMainBusRouting(routes, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(routes[0], 1u);
}

TEST_F(MixerBuses, FlatFunctionsCountAndNameEffectTargets) {
  // The flat functions take no mixer and work on the engine's current one; TearDown puts the old
  // value back.
  kvengine::Engine().currentMixer = mixer_;
  // The main bus and the two sub buses; effect buses are added later and are not needed for this
  // count.
  EXPECT_EQ(Mixer_GetNumFXPortAssigments(), 3);
  WCHAR name[32] = u"untouched";
  EXPECT_EQ(Mixer_GetValidFXPortAssigmentName(name, 32, 2), S_OK);
  EXPECT_EQ(std::u16string(name), u"BUS D");
  // An index past the targets leaves the buffer alone, so it still holds the name from the call
  // before.
  EXPECT_EQ(Mixer_GetValidFXPortAssigmentName(name, 32, 7), S_FALSE);
  EXPECT_EQ(std::u16string(name), u"BUS D");
  // The limit is tested from both sides: with 31 effect buses one more is allowed, with 32 none.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(mixer_->AddFXBus(0, nullptr), S_OK);
  EXPECT_EQ(Mixer_CanAddFXBus(), S_OK);
  ASSERT_EQ(mixer_->AddFXBus(0, nullptr), S_OK);
  EXPECT_EQ(Mixer_CanAddFXBus(), S_FALSE);  // 32 effect buses
  EXPECT_EQ(Mixer_RemoveAllFXSends(nullptr), S_OK);
  EXPECT_EQ(mixer_->GetPortCount(KVBUS_FX), 0);
  EXPECT_EQ(Mixer_CanAddFXBus(), S_OK);
  kvengine::Engine().currentMixer = nullptr;
  EXPECT_EQ(Mixer_RemoveAllFXSends(nullptr), S_FALSE);
  EXPECT_EQ(Mixer_GetNumFXPortAssigments(), 0);
  EXPECT_EQ(Mixer_CanAddFXBus(), S_OK);  // -1 buses without a mixer
}

TEST_F(MixerBuses, ChannelLayoutAddsAndDropsMainBusPairs) {
  // Six channels make three pairs on the main bus, and there are no sub buses, so Play could not
  // be used on this mixer.
  MakeMixer(6, 0);
  EXPECT_EQ(mixer_->SetConfiguration(KVMIXER_STEREO, 6), KVS_NOTHINGDONE);
  IKVMixerIn* main = Bus(0);
  // One mask for each pair: bits 0 and 1, bits 2 and 3, bits 4 and 5.
  const DWORD masks[] = {0x3, 0xC, 0x30};
  EXPECT_EQ(Target(main, masks[2]), 1);  // pair 2 onto the last of two outputs
  ASSERT_EQ(mixer_->SetConfiguration(KVMIXER_STEREO, 2), S_OK);
  EXPECT_EQ(Target(main, masks[0]), 0);
  EXPECT_EQ(Target(main, masks[1]), -1);
  EXPECT_EQ(Target(main, masks[2]), -1);
  // The pairs that come back get routes again: pair 1 takes output 1, and pair 2, with no output
  // of its own, shares the last one.
  ASSERT_EQ(mixer_->SetConfiguration(KVMIXER_SURROUND, 6), S_OK);
  EXPECT_EQ(Target(main, masks[0]), 0);
  EXPECT_EQ(Target(main, masks[1]), 1);
  EXPECT_EQ(Target(main, masks[2]), 1);
  EMIXERTYPE type = KVMIXER_NONE;
  mixer_->GetMixerType(&type);
  EXPECT_EQ(type, KVMIXER_SURROUND);
}

TEST_F(MixerBuses, StructuralChangesWhilePlayingResumeThePlay) {
  Play();
  FakeWaveOut* out = device_->outputs[0];
  // The main bus's 0 plus 0.25 and 0.5 from the two sub buses.
  EXPECT_EQ(Level(out), 0.75f);
  EXPECT_EQ(mixer_->RemoveBus(42), S_FALSE);  // nothing found, the streams run again
  EXPECT_EQ(Level(out), 0.75f);
  // Takes away the bus playing 0.5, and 0.25 is left.
  ASSERT_EQ(mixer_->RemoveBus(2), S_OK);
  EXPECT_EQ(Level(out), 0.25f);
  IKVMixerIn* added = nullptr;
  ASSERT_EQ(mixer_->AddBus(static_cast<LONG>(0x80000000u), &added), S_OK);
  // A new bus has to be tied to its level by hand, since Play set the user values only on the
  // buses of that time. With 2 it plays 0.5, and the mix is 0.75 again.
  added->SetUserValue(2);
  EXPECT_EQ(Level(out), 0.75f);
  added->Release();
  EXPECT_EQ(mixer_->IsSuspended(), S_FALSE);
  ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
}

TEST_F(MixerBuses, DriverModelSwitchKeepsTheBusesOrLeavesTheOldModelWhole) {
  // The current model and name: nothing to do, the manager is not asked.
  EXPECT_EQ(mixer_->SetDriverModel(static_cast<AUDIODRVMODEL>(4), u"Card A", 0), KVS_NOTHINGDONE);
  EXPECT_EQ(manager_.asked, 0);
  // Sub bus 1 plays straight into output 1.
  ASSERT_EQ(mixer_->SetSubBusRouting(std::vector<DWORD>{1, 0x80000000u}.data(), 2), S_OK);
  Play();
  EXPECT_EQ(Level(device_->outputs[0]), 0.5f);

  // A model whose outputs cannot be listed: the old model plays on.
  auto* broken = new BusTestDevice(4, u"Card B", 2);
  broken->failOutputs = true;
  manager_.next = broken;
  // The device's own E_FAIL comes back to the caller unchanged.
  EXPECT_EQ(mixer_->SetDriverModel(static_cast<AUDIODRVMODEL>(4), u"Card B", 0), E_FAIL);
  EXPECT_EQ(broken->acquired, 0);
  EXPECT_EQ(mixer_->GetPortCount(KVBUS_HARDWARE), 2);
  EXPECT_EQ(mixer_->GetPortCount(KVBUS_SUB), 2);
  EXPECT_EQ(Target(Port(KVBUS_SUB, 0)), 1);
  // Both levels are as before the failed switch, so the old outputs are being fed again through
  // the old routes.
  EXPECT_EQ(Level(device_->outputs[0]), 0.5f);
  EXPECT_EQ(Level(device_->outputs[1]), 0.25f);
  WCHAR name[32] = {};
  mixer_->GetDriverModelAndName(nullptr, name, 32);
  EXPECT_EQ(std::u16string(name), u"Card A");
  broken->Release();

  // A working model with one output: every bus now plays through it, the
  // sub buses into the main bus.
  auto* card = new BusTestDevice(4, u"Card C", 1);
  // The manager takes no reference and its pointer still named the device just released, so it has
  // to be set before the next switch.
  manager_.next = card;
  ASSERT_EQ(mixer_->SetDriverModel(static_cast<AUDIODRVMODEL>(4), u"Card C", 0), S_OK);
  EXPECT_EQ(device_->acquired, 0);
  EXPECT_EQ(card->acquired, 1);
  EXPECT_EQ(mixer_->GetPortCount(KVBUS_HARDWARE), 1);
  // This bus played into output 1, which a one-output card does not have, so it falls back to the
  // main bus.
  EXPECT_EQ(Target(Port(KVBUS_SUB, 0)), 0);
  EXPECT_EQ(Target(Port(KVBUS_SUB, 1)), 0);
  // Both sub buses now meet in the single output: 0.25 plus 0.5.
  EXPECT_EQ(Level(card->outputs[0]), 0.75f);
  ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  // Released here and not in TearDown, so the test can see the mixer give the device back.
  // Clearing the pointer keeps TearDown from releasing it a second time.
  mixer_->Release();
  mixer_ = nullptr;
  EXPECT_EQ(card->acquired, 0);
  card->Release();
}

TEST_F(MixerBuses, FormatsReachEveryOutputOnlyWhenTheyChange) {
  WAVEFORMATEX mixing{}, device{};
  ASSERT_EQ(mixer_->GetFormats(&mixing, &device), S_OK);
  EXPECT_EQ(mixer_->SetFormats(&mixing, &device), S_OK);
  WAVEFORMATEX wide = device;
  wide.nSamplesPerSec = 48000;
  // The byte rate has to follow the sample rate for the format to be consistent; the frame size
  // stays the same because only the rate changes.
  wide.nAvgBytesPerSec = 48000 * wide.nBlockAlign;
  ASSERT_EQ(mixer_->SetFormats(&mixing, &wide), S_OK);
  for (LONG i = 0; i < 2; ++i) {
    WAVEFORMATEX f{};
    Port(KVBUS_HARDWARE, i)->GetFormat(&f);
    EXPECT_EQ(f.nSamplesPerSec, 48000u);
  }
  EXPECT_EQ(mixer_->SetFormats(nullptr, &wide), E_POINTER);
}

}  // namespace

namespace {

// The metronome mark moves between the main and sub buses; an unknown id
// leaves it; the gains come back as set.
TEST_F(MixerBuses, MetronomeMarkMovesBetweenBusesAndGainsComeBack) {
  // The cast is unchecked, so the index must be 0 to 2, the main bus or one of the two sub buses.
  auto marked = [&](LONG index) { return (static_cast<kvengine::CKvMixerBus*>(Bus(index))->Flags() & kvengine::kPortMetronome) != 0; };
  ASSERT_EQ(mixer_->RemoveBus(-3), S_OK);  // the preview bus the mixer starts with
  ASSERT_EQ(mixer_->AssignMetronomePort(2), S_OK);
  EXPECT_TRUE(marked(2));
  // An unknown id is still answered with S_OK, so only the flags show that nothing moved.
  EXPECT_EQ(mixer_->AssignMetronomePort(9), S_OK);
  EXPECT_TRUE(marked(2));
  ASSERT_EQ(mixer_->AssignMetronomePort(1), S_OK);
  EXPECT_TRUE(marked(1));
  EXPECT_FALSE(marked(2));
  EXPECT_FALSE(marked(0));
  EXPECT_EQ(mixer_->AssignMetronomePort(-1), S_OK);  // no preview bus: nothing moves
  EXPECT_TRUE(marked(1));
  EXPECT_EQ(mixer_->GetMetronomeOnPreview(), E_UNEXPECTED);
  const double gains[2] = {0.5, 0.25};
  ASSERT_EQ(mixer_->SetMetronomeGain(gains), S_OK);
  double back[2] = {};
  ASSERT_EQ(mixer_->GetMetronomeGain(back), S_OK);
  EXPECT_EQ(back[0], 0.5);
  EXPECT_EQ(back[1], 0.25);
  ASSERT_EQ(mixer_->SetMetronomeMute(1), S_OK);
  // The answer reads as an HRESULT and not as a flag: 0, which is S_OK, means muted and 1, which
  // is S_FALSE, means not muted.
  EXPECT_EQ(mixer_->GetMetronomeMute(), 0);
  ASSERT_EQ(mixer_->SetMetronomeMute(0), S_OK);
  EXPECT_EQ(mixer_->GetMetronomeMute(), 1);
}

}  // namespace

namespace {

// A bus names the device its front pair finally plays into, through the
// buses it is routed to; a hardware output names its own device.
TEST_F(MixerBuses, ABusNamesTheDeviceItPlaysInto) {
  WCHAR name[32] = {};
  ASSERT_EQ(Bus(0)->GetOutDeviceName(name, 32), S_OK);
  EXPECT_EQ(std::u16string(name), u"Out");
  // Cleared before each call, so a name left over from the call before cannot pass for a new
  // answer.
  name[0] = 0;
  ASSERT_EQ(Port(KVBUS_SUB, 0)->GetOutDeviceName(name, 32), S_OK);  // through the main bus
  EXPECT_EQ(std::u16string(name), u"Out");
  name[0] = 0;
  ASSERT_EQ(Port(KVBUS_HARDWARE, 0)->GetOutDeviceName(name, 32), S_OK);
  EXPECT_EQ(std::u16string(name), u"Out");
  PlatComPtr<IKvWaveOutput> device;
  EXPECT_EQ(Bus(0)->GetOutDevice(device.put()), S_OK);
  // The outputs are all built alike, so the name does not settle which one was reached; comparing
  // the pointer does.
  EXPECT_EQ(device.get(), static_cast<IKvWaveOutput*>(device_->outputs[0]));
}

}  // namespace
