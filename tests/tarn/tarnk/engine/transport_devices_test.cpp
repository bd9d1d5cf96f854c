// The flat Transport_ functions driving the engine as the program starts
// it: the transport made by Transport_Init, a mixer made by a driver model
// over virtual wave outputs and made current, a program callback that logs
// and answers, the manual clock. Each run goes through the engine's
// notification (streams opened and closed), the transport passes and the
// hardware ports of the real mixer.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "fixtures/audiodrivers/fixture_transport.h"
#include "platform/threads/thread.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/engine_state.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/transport.h"
#include "tarnk/engine/transport_flat.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

constexpr int64_t kTdSecond = 10000000;
constexpr DWORD kTdPlay = 0x20000000u;
constexpr DWORD kTdRecordPlay = 0x30000000u;
constexpr DWORD kTdReverse = 0x200000u;
constexpr DWORD kTdMsgCue = 8, kTdMsgSeek = 6;

using TdEntry = std::pair<DWORD, DWORD>;

// The program's transport callback: logs (message, extra) and answers
// message 6 from `stopAnswer`, writing `newLength` through its length. The
// transport's worker may call it too.
struct TdProgram {
  std::mutex lock;
  std::vector<TdEntry> log;
  LONG stopAnswer = 0;
  int64_t newLength = -1;

  std::vector<TdEntry> Log() {
    std::lock_guard<std::mutex> hold(lock);
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    log.clear();
  }
  // Under the lock: the transport's worker may be asking at the same time.
  void Answer(LONG answer, int64_t length = -1) {
    std::lock_guard<std::mutex> hold(lock);
    stopAnswer = answer;
    newLength = length;
  }
  static LONG CALLBACK Callback(IKVTransport*, DWORD message, DWORD*, DWORD_PTR context, void* data, DWORD extra) {
    auto* self = reinterpret_cast<TdProgram*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->log.push_back({message, extra});
    if (message != KVTM_STOPPING) return 0;
    if (self->stopAnswer == 1 && data) *static_cast<int64_t*>(data) = self->newLength;
    return self->stopAnswer;
  }
};

// The program's tracks: silence, and a log of the control messages (cue,
// seek, start, stop) with the positions they carry. The device thread
// renders through it while the test drives the transport.
struct TdTracks {
  std::mutex lock;
  std::vector<std::pair<DWORD, int64_t>> control;

  std::vector<std::pair<DWORD, int64_t>> Control() {
    std::lock_guard<std::mutex> hold(lock);
    return control;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    control.clear();
  }
  bool Saw(DWORD message, int64_t position) {
    for (const auto& c : Control())
      if (c.first == message && c.second == position) return true;
    return false;
  }
  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR, DWORD_PTR a4, DWORD_PTR a10,
                       DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<TdTracks*>(context);
    if (message < 22) {
      std::lock_guard<std::mutex> hold(self->lock);
      self->control.push_back({message, r->position});
      return 0;
    }
    if (message > 26) return 0;
    auto* out = reinterpret_cast<float*>(a4);
    for (size_t i = 0; i < static_cast<size_t>(a10) * r->format.nChannels; ++i) out[i] = 0.0f;
    return static_cast<LONG>(a10);
  }
};

class TdMixerSide final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

class TransportDevices : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Front"));
    config.waveOut.push_back(devices_test::Wave(u"Rear"));
    Install(config);
    NoPlugins();
    mixerSide_.AddRef();  // on the fixture: never freed by a release
  }
  void TearDown() override {
    if (transport_) {
      transport_->StopPlayback(0xF0000000u);
      transport_->SetMixer(nullptr);
      transport_->Release();
    }
    if (mixer_) {
      mixer_->StopEngineStreams();
      mixer_->UnpreparePlay();
      mixer_->Release();
    }
    Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
    Transport_Cleanup();
    DeviceTest::TearDown();
  }

  // Starts the engine, makes a stereo mixer of `model` current and prepares
  // it for play, as the program's engine host does.
  void StartEngine(AUDIODRVMODEL model, const char16_t* device) {
    ASSERT_EQ(Transport_Init(&TdProgram::Callback, reinterpret_cast<DWORD_PTR>(&program_), 0x30000000u, 0x2, nullptr),
              S_OK);
    Transport_SetAppGUIThreadID(GetCurrentThreadId());
    ASSERT_EQ(Transport_QueryInternalInterface(IID_IKVTransport, reinterpret_cast<void**>(&transport_)), S_OK);
    PlatComPtr<IMixerDriverModel> driver;
    ASSERT_EQ(Mixer_GetDriverModel(model, device, driver.put()), S_OK);
    IKVMixer* made = nullptr;
    ASSERT_EQ(driver->CreateMixer(&made, 1, 2, 0), S_OK);
    mixer_ = static_cast<kvengine::Mixer*>(made);
    ASSERT_EQ(Mixer_SetActive(mixer_), S_OK);
    ASSERT_EQ(transport_->SetMixer(mixer_), S_OK);
    tMIXERPLAYCONFIG config{};
    config.mixingFormat = graph_test::FloatFormat(2);
    config.outputFormat = devices_test::PcmFormat(2, 44100, 16);
    config.source = &TdTracks::Callback;
    config.sourceContext = &tracks_;
    config.bufferTime = 200000;
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(&mixerSide_, &config)));
    program_.Clear();
  }

  kvengine::Transport* Object() { return static_cast<kvengine::Transport*>(transport_); }
  int64_t Position() {
    int64_t p = -1;
    transport_->GetTransportPosition(&p, 0, 0);
    return p;
  }
  bool Running() { return (Transport_GetStatus() & KVTS_RUNNING) != 0; }
  bool MixerPlays() { return mixer_->QueryState8() == S_OK; }
  bool StreamsOpen() { return mixer_->QueryInitFlag8() == S_OK; }
  kvengine::CKvHardwarePort* Output(size_t i) { return mixer_->Road().HardwarePorts().at(i).get(); }
  bool Saw(DWORD message) {
    for (const auto& m : program_.Log())
      if (m.first == message) return true;
    return false;
  }

  TdProgram program_;
  TdTracks tracks_;
  TdMixerSide mixerSide_;
  IKVTransport* transport_ = nullptr;
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(TransportDevices, PlaysFromAPositionSeeksLoopsAndStopsAtTheProjectEnd) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(1, u"Front"));
  ASSERT_EQ(mixer_->Road().HardwarePorts().size(), 2u);
  ASSERT_EQ(Transport_SetLength(kTdSecond), S_OK);
  ASSERT_EQ(transport_->StartPlayback(kTdPlay, kTdSecond / 2), S_OK);
  EXPECT_TRUE(Running());
  EXPECT_TRUE(StreamsOpen());
  EXPECT_TRUE(MixerPlays());
  EXPECT_EQ(program_.Log(), (std::vector<TdEntry>{{KVTM_STARTING, 0}, {KVTM_STARTED, 0}}));
  EXPECT_TRUE(tracks_.Saw(kTdMsgCue, 22050));
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(Output(i)->Flags() & kvengine::kPortStarted, 0u) << i;
    EXPECT_EQ(Output(i)->PlayPosition(), 22050) << i;
  }
  clock_.AdvanceMs(200);
  EXPECT_EQ(Position(), 7 * kTdSecond / 10);

  // Position -1 with a loop changes only the loop: no port is moved.
  tracks_.Clear();
  _tag_looppoint loop{};
  loop.startTime = kTdSecond / 10;
  loop.lengthTime = 4 * kTdSecond / 10;
  loop.maxPasses = -1;
  loop.looping = loop.loopingCopy = 1;
  ASSERT_EQ(Transport_Seek(kTdPlay, -1, -1, &loop), S_OK);
  _tag_looppoint got{};
  mixer_->Road().GetLoop(&got);
  EXPECT_EQ(got.startFrames, 4410);
  EXPECT_EQ(got.lengthFrames, 17640);
  EXPECT_EQ(got.looping, 0);  // 0.7 s lies past the loop's end: it does not loop
  EXPECT_FALSE(tracks_.Saw(kTdMsgSeek, 0));
  EXPECT_EQ(Position(), 7 * kTdSecond / 10);

  // A seek into the loop moves every port; the run loops from there.
  ASSERT_EQ(Transport_Seek(kTdPlay, 3 * kTdSecond / 10, -1, &loop), S_OK);
  EXPECT_TRUE(tracks_.Saw(kTdMsgSeek, 13230));
  EXPECT_EQ(Output(1)->PlayPosition(), 13230);
  mixer_->Road().GetLoop(&got);
  EXPECT_EQ(got.looping, 1);
  clock_.AdvanceMs(500);  // 0.8 s: wrapped to 0.4 s
  EXPECT_EQ(Position(), 4 * kTdSecond / 10);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());

  // Rates: the current one is refused, another one reaches the mixer.
  EXPECT_EQ(Transport_SetRate(1.0, 0), S_FALSE);
  ASSERT_EQ(Transport_SetRate(2.0, 0), S_OK);
  double rate = 0;
  ASSERT_EQ(mixer_->GetPlaybackRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  ASSERT_EQ(Transport_SetRate(1.0, 0), S_OK);

  // Without the loop the run ends at the project's end: 6 then 7, the ports
  // stopped and the streams closed.
  loop.looping = loop.loopingCopy = 0;
  ASSERT_EQ(Transport_Seek(kTdPlay, 9 * kTdSecond / 10, -1, &loop), S_OK);
  program_.Clear();
  clock_.AdvanceMs(300);
  EXPECT_EQ(Position(), kTdSecond);  // held at the end
  Object()->ServiceWorker();
  EXPECT_FALSE(Running());
  EXPECT_EQ(program_.Log(), (std::vector<TdEntry>{{KVTM_STOPPING, 0}, {KVTM_STOPPED, 0}}));
  EXPECT_FALSE(MixerPlays());
  EXPECT_FALSE(StreamsOpen());
  EXPECT_EQ(Output(0)->Flags() & (kvengine::kPortCued | kvengine::kPortStarted), 0u);
}

TEST_F(TransportDevices, AClientAnsweringOneAtTheEndKeepsPlayingAndReverseStopsAtZero) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(1, u"Front"));
  ASSERT_EQ(Transport_SetLength(kTdSecond), S_OK);
  program_.Answer(1, 2 * kTdSecond);
  ASSERT_EQ(transport_->StartPlayback(kTdPlay, 0), S_OK);
  clock_.AdvanceMs(1200);
  EXPECT_EQ(Position(), kTdSecond);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  EXPECT_TRUE(MixerPlays());
  EXPECT_EQ(Transport_GetLength(), 2 * kTdSecond);
  clock_.AdvanceMs(400);
  EXPECT_EQ(Position(), 16 * kTdSecond / 10);
  program_.Answer(0);
  ASSERT_EQ(transport_->StopPlayback(kTdPlay), S_OK);
  EXPECT_FALSE(StreamsOpen());

  // In reverse the run ends exactly at 0, and a new run opens the streams again.
  ASSERT_EQ(transport_->StartPlayback(kTdPlay | kTdReverse, 3 * kTdSecond / 10), S_OK);
  EXPECT_TRUE(StreamsOpen());
  clock_.AdvanceMs(100);
  EXPECT_EQ(Position(), 2 * kTdSecond / 10);
  Object()->ServiceWorker();
  EXPECT_TRUE(Running());
  clock_.AdvanceMs(450);
  EXPECT_EQ(Position(), 0);
  Object()->ServiceWorker();
  EXPECT_FALSE(Running());
  EXPECT_FALSE(MixerPlays());
}

TEST_F(TransportDevices, AnOutputThatCannotOpenEndsTheStartAndItIsUndone) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(1, u"Front"));
  // The second output stays taken, a second attempt included.
  sound_->FailOpens(true, false, 1, MMSYSERR_ALLOCATED, 1000);
  EXPECT_TRUE(FAILED(transport_->StartPlayback(kTdPlay, 0)));
  EXPECT_FALSE(Running());
  EXPECT_FALSE(StreamsOpen());
  EXPECT_FALSE(MixerPlays());
  // The first output, opened before the second failed, was closed again.
  EXPECT_EQ(Output(0)->Flags() & (kvengine::kPortCued | kvengine::kPortStarted), 0u);
  EXPECT_FALSE(Saw(KVTM_STARTED));
  // Once it is free, the next start finds both outputs and plays.
  sound_->FailOpens(true, false, 1, MMSYSERR_NOERROR, 0);
  program_.Clear();
  ASSERT_EQ(transport_->StartPlayback(kTdPlay, 0), S_OK);
  EXPECT_TRUE(MixerPlays());
  EXPECT_NE(Output(1)->Flags() & kvengine::kPortStarted, 0u);
}

TEST_F(TransportDevices, RefusalsOfTheCompositesOnARealMixer) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(1, u"Front"));
  // Recording (no input is armed): a seek is refused and moves nothing.
  ASSERT_EQ(Transport_StartRec(kTdRecordPlay, 0, -1, 0, 0, 0, 1), S_OK);
  EXPECT_EQ(Transport_GetLength(), 0x0FFFFFFFFFFFFFFFLL);
  EXPECT_NE(Transport_GetStatus() & KVTS_RECORDING, 0u);
  tracks_.Clear();
  EXPECT_EQ(Transport_Seek(kTdPlay, kTdSecond, -1, nullptr), S_FALSE);
  EXPECT_TRUE(tracks_.Control().empty());
  ASSERT_EQ(Transport_StopRec(1, 0, 0), S_OK);
  EXPECT_EQ(Transport_GetStatus() & (KVTS_RECORDING | KVTS_RUNNING), 0u);
  EXPECT_FALSE(StreamsOpen());
  // A suspension asks the program, which answers 0.
  EXPECT_EQ(Transport_SuspendEx(), S_OK);
  EXPECT_EQ(program_.Log().back().first, KVTM_SUSPEND);
}

// A mixer on a host-linked device: the device's transport takes the cue and
// the start over, so the transport runs while the mixer's own passes are
// skipped; the host's stop request is asked when the run ends.
TEST_F(TransportDevices, ADeviceTransportThatTakesTheStartOverSkipsTheMixersPasses) {
  tarn_test::TempDir plugins;
  std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/audiodrivers/audiodriver_good.dll",
                             plugins.file("hostlink.dll"));
  KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(plugins.path()).c_str());
  ASSERT_NO_FATAL_FAILURE(StartEngine(13, u"any name"));
  void* raw = nullptr;
  ASSERT_EQ(Mixer_QueryAudioInterface(IID_IKvDeviceTransport, &raw), S_OK);
  auto host = PlatComPtr<IKvDeviceTransport>::Adopt(static_cast<IKvDeviceTransport*>(raw));
  PlatComPtr<IFixtureTransportScript> script;
  ASSERT_EQ(host->QueryInterface(IID_IFixtureTransportScript, reinterpret_cast<void**>(script.put())), S_OK);
  script->SetAnswer(kFixtureCue, 0);
  script->SetAnswer(kFixtureStart, 0);
  script->SetAnswer(kFixtureStop, 0);
  script->ClearLog();

  ASSERT_EQ(transport_->StartPlayback(kTdPlay, kTdSecond), S_OK);
  EXPECT_TRUE(Running());
  EXPECT_FALSE(MixerPlays());
  EXPECT_FALSE(tracks_.Saw(kTdMsgCue, 44100));
  ASSERT_EQ(transport_->StopPlayback(kTdPlay), S_OK);
  EXPECT_FALSE(Running());
  char log[256] = {};
  script->ReadLog(log, sizeof log);
  EXPECT_STREQ(log, "cue 10000000 1 0\nstart 10000000 1 0\nstop 0 0 1 0\n");
}

}  // namespace
