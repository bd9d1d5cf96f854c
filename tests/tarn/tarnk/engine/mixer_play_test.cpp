// A mixer made over a multi-port device plays the tracks through its sub
// buses and main bus into the device's outputs, sample for sample, and
// routes its buses by target id.
#include <gtest/gtest.h>

#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

using graph_test::FakeWaveOut;

// Drives a mixer over an in-memory device with two outputs and checks what arrives at those
// outputs. The enumerator hands the outputs to the mixer, the device owns them, and the track
// client writes one constant level per bus, so the expected samples are plain sums. The fixture
// builds the mixer and its config, and Play takes it through prepare, start, activate and play in
// that order. The tests then pull blocks with Pump, reroute buses, or ask one bus for a block
// directly.
class MixerPlayOutputs final : public PlatComObject<IKvEnumWaveOutputs> {
 public:
  explicit MixerPlayOutputs(std::vector<FakeWaveOut*> items) : items_(std::move(items)) {}
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvWaveOutput** out, ULONG* fetched) override {
    ULONG n = 0;
    // Each output handed out carries its own reference, which the caller must release. The list
    // itself holds borrowed pointers, so the device has to outlive any use of the enumerator.
    // Asking for three when two are left gives n = 2 and S_FALSE, the usual COM sign of a short
    // answer.
    for (; n < count && at_ < items_.size(); ++n, ++at_) {
      out[n] = items_[at_];
      out[n]->AddRef();
    }
    if (fetched) *fetched = n;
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

// A multi-port device with two stereo outputs and no inputs.
class MixerPlayDevice final : public PlatComObject<IKvMultiPortDevice> {
 public:
  // The device keeps the creation reference of each output until its destructor drops it. Tests
  // use these pointers directly, without a reference of their own, so they must not pump after the
  // device is gone.
  FakeWaveOut* outputs[2] = {new FakeWaveOut(), new FakeWaveOut()};
  int acquired = 0;
  ~MixerPlayDevice() override {
    for (FakeWaveOut* o : outputs) o->Release();
  }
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
    *k = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  // These counts have to agree with the enumerators: two matches the array of outputs, and zero
  // matches EnumInputs, which sets the pointer to null and fails.
  HRESULT STDMETHODCALLTYPE GetPortCounts(DWORD* o, DWORD* i) override {
    *o = 2;
    *i = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferTime(int64_t*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t) override { return S_OK; }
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
    *out = new MixerPlayOutputs({outputs[0], outputs[1]});
    return S_OK;
  }
};

class MixerPlayClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

class MixerPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is a member of the fixture, not a heap object, so this extra reference keeps
    // balanced AddRef and Release calls from taking its count to zero.
    client_.AddRef();
    mixer_ = kvengine::NewMixer(nullptr, device_, kvengine::MixerDriverSlot::WaveDevice);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 2), S_OK);
    // The track client writes a level per bus, chosen by the bus's user value.
    for (LONG i = 0; i < 3; ++i) Bus(KVBUS_SUB, i)->SetUserValue(static_cast<DWORD_PTR>(i));
    // The indices are the user values set just above: 0 for the main bus, 1 and 2 for the sub
    // buses. The main bus adds nothing itself, so the mix is 0.25 + 0.5 = 0.75. These levels and
    // their sum are exact in binary floating point, which is why the tests can compare with plain
    // equality.
    tracks_.levels[0] = 0.0f;
    tracks_.levels[1] = 0.25f;
    tracks_.levels[2] = 0.5f;
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = config_.mixingFormat;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
    config_.bufferTime = 1000000;
  }
  void TearDown() override {
    // A failed assertion in SetUp can leave mixer_ null. The mixer is released first, while the
    // fixture still holds its reference to the device underneath.
    if (mixer_) mixer_->Release();
    device_->Release();
  }
  // index 0 the main bus, else sub bus `index`.
  IKVMixerIn* Bus(EBUSTYPE, LONG index) {
    // Only the index decides which bus comes back; the unnamed type argument has no effect. Index
    // 2, for example, asks for sub bus 1 in the mixer's zero-based count. The result is borrowed
    // and must not be released by the caller.
    IKVMixerIn* p = nullptr;
    if (index == 0)
      mixer_->GetPort(&p, KVBUS_MAIN, 0);
    else
      mixer_->GetPort(&p, KVBUS_SUB, index - 1);
    if (p) p->Release();  // the mixer keeps it
    return p;
  }
  // PreparePlay is expected to answer S_FALSE here, so a comparison with S_OK would fail. Play
  // starts at frame 2000, converted to time at 44100 Hz, and the logged requests are checked
  // against that frame.
  void Play() {
    ASSERT_EQ(mixer_->PreparePlay(&client_, &config_), S_FALSE);
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_EQ(mixer_->ActivateDevice(1), S_OK);
    ASSERT_EQ(mixer_->Road().PlayFrom(KvFramesToTime(2000, 44100)), S_OK);
  }

  MixerPlayDevice* device_ = new MixerPlayDevice();
  MixerPlayClient client_;
  graph_test::TrackClient tracks_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(MixerPlay, PreparedMixerPlaysTheSubBusesThroughTheMainBusSampleForSample) {
  Play();
  EXPECT_EQ(mixer_->IsPrepared(), S_OK);
  std::vector<float> out;
  for (int block = 0; block < 3; ++block) {
    ASSERT_EQ(device_->outputs[0]->Pump(out, 512), 512);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.75f) << "block " << block << " sample " << i;
  }
  // The sub buses were asked for consecutive spans from the play position.
  // The start renders the first span ahead (the output's latency), the
  // device's requests take the spans after it.
  std::vector<int64_t> sub1;
  // Holds where the next request must begin. If the request at 2000 covered 512 frames, the
  // following one would have to start at 2512; a gap or an overlap fails the comparison.
  int64_t next = 2000;
  for (const auto& r : tracks_.log)
    if (r.message == kvengine::kMsgTrackAudio && r.port == 1) {
      sub1.push_back(r.position);
      EXPECT_EQ(r.position, next);
      next = r.position + r.frames;
    }
  ASSERT_FALSE(sub1.empty());
  // Three pumps of 512 frames consume 1536, so the spans must reach at least frame 3536. It is a
  // lower bound because the start also renders ahead.
  EXPECT_GE(next, 2000 + 3 * 512);
  // A muted sub bus adds nothing; the other still plays.
  ASSERT_EQ(Bus(KVBUS_SUB, 2)->SetMute(TRUE), S_OK);
  // The muted bus carried 0.5, so the mix drops from 0.75 to 0.25.
  ASSERT_EQ(device_->outputs[0]->Pump(out, 512), 512);
  for (float v : out) ASSERT_EQ(v, 0.25f);

  ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  EXPECT_EQ(mixer_->IsPrepared(), S_FALSE);
}

TEST_F(MixerPlay, BusesRouteByTargetIdAndRefuseWhatTheRulesForbid) {
  IKVMixerIn* main = Bus(KVBUS_MAIN, 0);
  IKVMixerIn* sub1 = Bus(KVBUS_SUB, 1);
  IKVMixerIn* sub2 = Bus(KVBUS_SUB, 2);
  // No route is expected to answer -2, so the first check cannot pass unless GetOutputNumber
  // really writes the value.
  LONG number = -2;
  // The main bus's front pair to the second output.
  ASSERT_EQ(main->SetOutput(1, 0x3), S_OK);
  main->GetOutputNumber(&number, 0x3);
  EXPECT_EQ(number, 1);
  // Sub bus 1 into sub bus 2 (bit 31), then straight to output 0.
  ASSERT_EQ(sub1->SetOutput(static_cast<LONG>(0x80000002u), 0x3), S_OK);
  sub1->GetOutputNumber(&number, 0x3);
  EXPECT_EQ(number, sub2->GetPortNumber());
  // The cases rely on sub bus 1 still feeding sub bus 2: that route is what makes sending sub bus
  // 2 back to sub bus 1 a cycle. Forbidden targets answer E_INVALIDARG, and targets that do not
  // exist answer E_NOINTERFACE.
  struct Refused {
    IKVMixerIn* bus;
    DWORD id;
    HRESULT expected;
  } const cases[] = {
      {sub2, 0x80000001u, E_INVALIDARG},    // a cycle through sub bus 1
      {sub1, 0x80000001u, E_INVALIDARG},    // to itself
      {main, 7, E_NOINTERFACE},             // no such output
      {sub1, 0x80000009u, E_NOINTERFACE},   // no such sub bus
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.bus->SetOutput(static_cast<LONG>(c.id), 0x3), c.expected);
  }
  sub1->GetOutputNumber(&number, 0x3);
  EXPECT_EQ(number, sub2->GetPortNumber());  // refusals changed nothing
  ASSERT_EQ(sub1->SetOutput(0, 0x3), S_OK);
  sub1->GetOutputNumber(&number, 0x3);
  EXPECT_EQ(number, 0);
}

TEST_F(MixerPlay, BlockRequestThroughTheInterfaceReachesTheBusSources) {
  Play();
  // Room for 64 stereo frames, filled with -1 so the old contents show. A sample left alone would
  // stay -1 and one added to would read -0.75; only overwriting gives 0.25.
  std::vector<float> dst(2 * 64, -1.0f);
  IKVMixerIn* sub1 = Bus(KVBUS_SUB, 1);
  ASSERT_EQ(sub1->ProcessBlock(dst.data(), KVBUS_MAIN, 5000, 64, kvengine::kCallWriteInPlace, 3, 1.0, 0, 0, 0,
                               nullptr, nullptr),
            S_OK);
  for (float v : dst) ASSERT_EQ(v, 0.25f);
}

}  // namespace
