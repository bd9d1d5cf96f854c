// A prepared mixer plays fake track sources through its buses into virtual
// wave devices: a multi-port device served by its own play thread, and a
// driver model serving its outputs from the model thread. The manual clock
// moves the devices; the test reads back the frames they played.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"

namespace {

constexpr int kRampMask = 0x3FFF;
constexpr int16_t kSecondBusLevel = 4096;

// The program's tracks: sub bus 1 (user value 1) plays a ramp of its own
// positions on the left, sub bus 2 a constant on the right, the main bus
// nothing. Every frame played tells which position it was rendered for.
struct RampTracks {
  std::atomic<LONG> requests{0};
  std::atomic<LONG> lastPosition{-1};

  static LONG Callback(kvengine::_tmixercb* r, DWORD message, void* context, DWORD_PTR port, DWORD_PTR a4,
                       DWORD_PTR a10, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<RampTracks*>(context);
    if (message != kvengine::kMsgTrackAudio) return 0;
    if (port != 1 && port != 2) return kvengine::kSrcNothingRendered;
    auto* out = reinterpret_cast<float*>(a4);
    const auto frames = static_cast<LONG>(a10);
    for (LONG i = 0; i < frames; ++i) {
      const int64_t at = r->position + i;
      out[2 * i] = port == 1 ? static_cast<float>(at & kRampMask) / 32768.0f : 0.0f;
      out[2 * i + 1] = port == 2 ? kSecondBusLevel / 32768.0f : 0.0f;
    }
    self->lastPosition.store(static_cast<LONG>(r->position + frames));
    self->requests.fetch_add(1);
    return frames;
  }
};

class DeviceTestClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// The positions a forward play from `from` renders, wrapping at the loop.
std::vector<int64_t> PlayedPositions(int64_t from, int64_t loopStart, int64_t loopLength, size_t count) {
  std::vector<int64_t> p;
  int64_t at = from;
  while (p.size() < count) {
    p.push_back(at);
    if (++at == loopStart + loopLength) at = loopStart;
  }
  return p;
}

// The 16-bit stereo frames of `bytes` from the first sounding one on.
std::vector<std::pair<int16_t, int16_t>> SoundingFrames(const std::vector<BYTE>& bytes) {
  std::vector<std::pair<int16_t, int16_t>> frames;
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
  bool sounding = false;
  for (size_t i = 0; i + 1 < bytes.size() / 2; i += 2) {
    sounding = sounding || s[i] != 0 || s[i + 1] != 0;
    if (sounding) frames.emplace_back(s[i], s[i + 1]);
  }
  return frames;
}

class MixerDeviceThreads : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Speakers"));
    Install(config);
    client_.AddRef();  // on the stack: never freed by a release
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = devices_test::PcmFormat(2, 44100, 16);
    config_.source = &RampTracks::Callback;
    config_.sourceContext = &tracks_;
    config_.bufferTime = 200000;
  }
  void TearDown() override {
    if (mixer_) mixer_->Release();
    mixer_ = nullptr;
    DeviceTest::TearDown();
  }

  void MakeMixer(IUnknown* driver, kvengine::MixerDriverSlot slot) {
    mixer_ = kvengine::NewMixer(nullptr, driver, slot);
    ASSERT_NE(mixer_, nullptr);
    ASSERT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 2), S_OK);
    for (LONG i = 0; i < 2; ++i) {
      PlatComPtr<IKVMixerIn> bus;
      ASSERT_EQ(mixer_->GetPort(bus.put(), KVBUS_SUB, i), S_OK);
      bus->SetUserValue(static_cast<DWORD_PTR>(i + 1));
    }
  }

  void StartPlay(int64_t fromFrame) {
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(&client_, &config_)));
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_EQ(mixer_->ActivateDevice(1), S_OK);
    ASSERT_EQ(mixer_->Road().PlayFrom(KvFramesToTime(fromFrame, 44100)), S_OK);
  }

  void StopAll() {
    ASSERT_EQ(mixer_->StopEngineStreams(), S_OK);
    ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  }

  // Moves the clock 10 ms at a time until the device has played `frames`
  // sounding frames. The device thread works on its own: after each step
  // it gets a short while to ask for audio, and a step that brought no
  // request is simply followed by the next, so no wait depends on when the
  // thread sets its timer.
  std::vector<std::pair<int16_t, int16_t>> PlayUntil(size_t frames) {
    std::vector<std::pair<int16_t, int16_t>> got;
    int idle = 0;
    for (int step = 0; step < 1000 && idle < 40; ++step) {
      got = SoundingFrames(sound_->Captured(0));
      if (got.size() >= frames) break;
      const LONG before = tracks_.requests.load();
      clock_.AdvanceMs(10);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      while (tracks_.requests.load() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      idle = tracks_.requests.load() == before ? idle + 1 : 0;
    }
    return got;
  }

  static void ExpectRamp(const std::vector<std::pair<int16_t, int16_t>>& got, const std::vector<int64_t>& positions) {
    ASSERT_GE(got.size(), positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
      ASSERT_EQ(got[i].first, static_cast<int16_t>(positions[i] & kRampMask)) << "frame " << i;
      ASSERT_EQ(got[i].second, kSecondBusLevel) << "frame " << i;
    }
  }

  RampTracks tracks_;
  DeviceTestClient client_;
  tMIXERPLAYCONFIG config_{};
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(MixerDeviceThreads, AMultiPortDeviceThreadPlaysTheBusesWrappingAtTheLoop) {
  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  ASSERT_EQ(device->InitDevice(2), S_OK);
  device->SetBufferTime(200000);  // two buffers of 441 frames
  MakeMixer(device, kvengine::MixerDriverSlot::WaveDevice);
  device->Release();  // the mixer holds it

  _tag_looppoint loop{};
  loop.startTime = KvFramesToTime(2600, 44100);
  loop.startFrames = 2600;
  loop.lengthTime = KvFramesToTime(700, 44100);
  loop.lengthFrames = 700;
  loop.maxPasses = -1;
  loop.looping = 1;
  ASSERT_EQ(mixer_->SetLoop(-1, 0, KVLOOP_KIND_FRAMES, &loop), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartPlay(2000));
  const auto got = PlayUntil(4000);
  StopAll();
  ExpectRamp(got, PlayedPositions(2000, 2600, 700, 4000));
}

TEST_F(MixerDeviceThreads, ADriverModelThreadPlaysTheBusesAndResumesAfterASuspension) {
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  model->SetBufferTime(400000);  // four buffers of 441 frames
  MakeMixer(model, kvengine::MixerDriverSlot::DriverModel);
  model->Release();

  ASSERT_NO_FATAL_FAILURE(StartPlay(1000));
  ExpectRamp(PlayUntil(3000), PlayedPositions(1000, 0, 0, 3000));
  // A structural change stops the devices and plays on from where the
  // device was; a new open of the device starts a new capture.
  int64_t saved = 0;
  PlatComPtr<IKVMixerIn> out;
  ASSERT_EQ(mixer_->GetPort(out.put(), KVBUS_HARDWARE, 0), S_OK);
  ASSERT_TRUE(SUCCEEDED(out->GetDeviceFrames(&saved)));
  ASSERT_EQ(mixer_->Suspend(), S_OK);
  EXPECT_EQ(mixer_->QueryInitFlag8(), S_FALSE);  // streams stopped
  ASSERT_EQ(mixer_->Resume(), S_OK);
  const auto resumed = PlayUntil(2000);
  ASSERT_FALSE(resumed.empty());
  const int64_t from = resumed[0].first;
  EXPECT_NEAR(static_cast<double>(from), static_cast<double>(saved & kRampMask), 1.0);
  ExpectRamp(resumed, PlayedPositions(from, 0, 0, 2000));
  StopAll();
}

// A buffer time set on the prepared mixer reaches the driver model and the
// road the output ports open their devices with (before, the mixer answered
// "not implemented" and the devices kept the buffering of the first play).
TEST_F(MixerDeviceThreads, ABufferTimeSetOnThePreparedMixerReachesTheModelAndTheNextOpen) {
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  model->SetBufferTime(400000);
  MakeMixer(model, kvengine::MixerDriverSlot::DriverModel);
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(&client_, &config_)));
  EXPECT_EQ(mixer_->Road().Context().latencyTime, 200000);
  ASSERT_EQ(mixer_->SetBufferTime(5000000), S_OK);
  int64_t time = 0;
  DWORD count = 0;
  ASSERT_EQ(model->GetBufferTime(&time, &count), S_OK);
  EXPECT_EQ(time, 5000000);
  EXPECT_EQ(mixer_->Road().Context().latencyTime, 5000000);
  ASSERT_EQ(mixer_->GetLatency(&time, &count), S_OK);
  EXPECT_EQ(time, 5000000);
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  model->Release();
}

}  // namespace
