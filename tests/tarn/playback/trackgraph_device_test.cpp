// A project plays through the real mixer into a virtual wave device: the
// engine host's play configuration hands the mixer the program's callbacks,
// the device thread pulls the buses, and what the device played matches
// the same project rendered block by block through the source messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/threads/clock.h"
#include "playback/enginehost.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "trackgraph_fixture.h"

namespace {

using tarn_test::GraphSlot;

class GraphDeviceClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

class PlayGraphDeviceThreads : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    Plat_SetClock(&clock_);
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(devices_test::Wave(u"Speakers"));
    sound_ = Plat_InstallVirtualSound(config);
    client_.AddRef();  // on the stack: never freed by a release
  }
  void TearDown() override {
    if (mixer_) {
      mixer_->StopEngineStreams();
      mixer_->UnpreparePlay();
      mixer_->Release();
    }
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
    GraphTest::TearDown();
  }

  // A one-shot, a Meterloomed piece following the tempo and a stretched
  // track keeping its pitch, all on the main bus.
  void AddProject() {
    AddTrack(KVTRACKTYPE_ONESHOT, AddStream(40000), 0, GraphSlot{});
    GraphSlot rate;
    rate.pitchRatio = 0.9;
    rate.flags = 0x20;  // rate mode 2: resampled by the pitch ratio
    AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(40000), 700, rate, KVSEGKIND_METERLOOMED);
    GraphSlot kept;
    kept.tempoValue = 0.8;
    tKVTRACK* c = AddTrack(KVTRACKTYPE_METERLOOMED, AddStream(40000), 1500, kept, KVSEGKIND_KEEPPITCH);
    c->flags |= KVTRACKF_KEEPPITCH;
    for (auto& s : streams) s->fake.totalFrames = s->stream.audio.frames;
  }

  std::vector<int16_t> PlayOnDevice(size_t frames) {
    auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
    EXPECT_EQ(device->InitDevice(2), S_OK);
    device->SetBufferTime(200000);
    mixer_ = kvengine::NewMixer(nullptr, device, kvengine::MixerDriverSlot::WaveDevice);
    device->Release();
    EXPECT_EQ(mixer_->InitMixer(KVMIXER_STEREO, 2, 2), S_OK);
    // Bus indexes as the project names them: the main bus 0, audio buses from 1.
    PlatComPtr<IKVMixerIn> main;
    EXPECT_EQ(mixer_->GetPort(main.put(), KVBUS_MAIN, 0), S_OK);
    main->SetUserValue(0);
    for (LONG i = 0; i < 2; ++i) {
      PlatComPtr<IKVMixerIn> bus;
      EXPECT_EQ(mixer_->GetPort(bus.put(), KVBUS_SUB, i), S_OK);
      bus->SetUserValue(static_cast<DWORD_PTR>(i + 1));
    }
    tMIXERPLAYCONFIG config;
    EngineHost_FillPlayConfig(&config, nullptr, &context);
    config.bufferTime = 200000;
    EXPECT_TRUE(SUCCEEDED(mixer_->PreparePlay(&client_, &config)));
    EXPECT_EQ(mixer_->IsPlayPrepared(), S_OK);
    EXPECT_EQ(mixer_->StartEngineStreams(), S_OK);
    EXPECT_EQ(mixer_->ActivateDevice(1), S_OK);
    EXPECT_EQ(mixer_->Road().PlayFrom(0), S_OK);
    // The clock moves 10 ms at a time; after each step the device thread
    // gets a short while to play, and a step that played nothing is simply
    // followed by the next.
    std::vector<int16_t> got;
    size_t captured = 0;
    for (int step = 0, idle = 0; step < 2000 && idle < 40; ++step) {
      std::vector<BYTE> bytes = sound_->Captured(0);
      got.assign(reinterpret_cast<const int16_t*>(bytes.data()),
                 reinterpret_cast<const int16_t*>(bytes.data()) + bytes.size() / 2);
      size_t first = 0;
      while (first < got.size() && got[first] == 0) ++first;
      if (got.size() - first >= 2 * frames) {
        got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(first));
        break;
      }
      clock_.AdvanceMs(10);
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      size_t now = bytes.size();
      while (now == bytes.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        now = sound_->Captured(0).size();
      }
      idle = now == captured ? idle + 1 : 0;
      captured = now;
    }
    return got;
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  GraphDeviceClient client_;
  kvengine::Mixer* mixer_ = nullptr;
};

TEST_F(PlayGraphDeviceThreads, AProjectPlaysThroughTheMixerIntoTheDevice) {
  AddProject();
  const LONG total = 8192;
  const Played offline = Play(441, total, false);
  // As 16-bit samples, from the first sounding one.
  std::vector<int16_t> expected;
  for (float x : offline.bus[0]) {
    const double v = std::nearbyint(std::clamp(static_cast<double>(x), -1.0, 1.0) * 32767.0);
    expected.push_back(static_cast<int16_t>(v));
  }
  while (!expected.empty() && expected.front() == 0) expected.erase(expected.begin());
  Message(1, 0);

  const std::vector<int16_t> played = PlayOnDevice(4000);
  ASSERT_GE(played.size(), 2u * 4000);
  ASSERT_GE(expected.size(), 2u * 4000);
  int off = 0;
  for (size_t i = 0; i < 2 * 4000; ++i) off += std::abs(played[i] - expected[i]) > 2;
  EXPECT_EQ(off, 0);
}

}  // namespace
