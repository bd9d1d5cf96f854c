// The whole-device wave output and the null output: ring sizing, the drift
// estimate, playing a client's frames with and without stretching, sinks,
// and the sound mapper model's null output paced by the manual clock.
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devices_support.h"
#include "platform/threads/rtprobe.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/waveoutdevice.h"
#include "tarnk/engine/enginetypes.h"

namespace {

using devices_test::DeviceTest;
using devices_test::FirstOutput;
using devices_test::FrameClient;
using devices_test::PcmFormat;
using devices_test::Wave;
using kvdevices::WaveOutDevice;

TEST(WaveOutDeviceRing, SizesFromTheBufferTime) {
  struct Case {
    int64_t frames;
    LONG requested;
    LONG count;
    int64_t perBuffer, target, room;
    DWORD smallestWrite;
  };
  const Case cases[] = {
      {44100, 4, 4, 11025, 11025, 110250, 1378},  // one second at 44.1 kHz
      {22050, 4, 4, 8192, 5512, 81920, 1024},     // half a second: raised to the minimum
      {44101, 4, 5, 11025, 8820, 110250, 1102},   // one frame over four buffers: a fifth
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const kvdevices::OutputRing r = kvdevices::SizeOutputRing(c.frames, c.requested, 0, 0.1);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.framesPerBuffer, c.perBuffer);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.room, c.room);
    EXPECT_EQ(r.smallestWrite, c.smallestWrite);
  }
}

// A device 1% fast against the reference converges near 0.99 (1% more
// device frames per rendered frame); after ten seconds one update moves
// the ratio at most 30% of the way, and no update jumps past 25%.
TEST(WaveOutDeviceDrift, ConvergesOnAFastDeviceAndSmoothsLateUpdates) {
  kvdevices::DriftEstimator d;
  d.Restart(1000);
  for (DWORD ms = 100; ms <= 20000; ms += 100) d.Update(1000 + ms, static_cast<int64_t>(ms * 44.1 * 1.01), 44100);
  EXPECT_NEAR(d.ratio, 0.99, 0.001);

  kvdevices::DriftEstimator late;
  late.Restart(0);
  for (DWORD ms = 1000; ms <= 10000; ms += 1000) late.Update(ms, ms * 44100 / 1000, 44100);
  EXPECT_NEAR(late.ratio, 1.0, 1e-9);
  // The next 1.2 s the device plays 10% slow: the estimate is 1.1.
  const int64_t anchor = late.anchorFrames;
  late.Update(11200, anchor + 47628, 44100);
  EXPECT_NEAR(late.ratio, 0.7 * 1.0 + 0.3 * 1.1, 1e-9);
  // A wild reading is held to the largest drift.
  late.Update(12200, late.anchorFrames + 441000, 44100);
  EXPECT_GE(late.ratio, 0.7 * 1.03 + 0.3 * 0.75 - 1e-9);

  kvdevices::DriftEstimator before;
  before.Restart(5000);
  before.ratio = 0.9;
  before.Update(4000, 0, 44100);  // the clock is before the start
  EXPECT_EQ(before.ratio, 1.0);
}

// Records what it is told.
struct Sink : PlatComObject<IKvWaveOutputSink> {
  std::vector<char> told;
  std::atomic<int> ticks{0};
  HRESULT STDMETHODCALLTYPE OnOpened(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('o'); }
  HRESULT STDMETHODCALLTYPE OnClosing(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('c'); }
  HRESULT STDMETHODCALLTYPE OnStarted(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('s'); }
  HRESULT STDMETHODCALLTYPE OnCued(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('q'); }
  HRESULT STDMETHODCALLTYPE OnStopped(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('x'); }
  HRESULT STDMETHODCALLTYPE OnPropertyChanged(IKvWaveOutput*, DWORD, DWORD, DWORD) override { return Note('p'); }
  HRESULT STDMETHODCALLTYPE OnTick(IKvWaveOutput*, DWORD, DWORD, DWORD) override {
    ++ticks;
    return S_OK;
  }
  HRESULT Note(char c) {
    told.push_back(c);
    return S_OK;
  }
};

// A reference clock reading the platform's clock.
struct PlatformClock : PlatComObject<IKvClock> {
  HRESULT STDMETHODCALLTYPE GetTime(int64_t* t) override {
    *t = Plat_Now100ns();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTimeMs(DWORD* ms) override {
    *ms = static_cast<DWORD>(Plat_NowMs());
    return S_OK;
  }
};

class WaveOutDevicePlayThreads : public DeviceTest {
 protected:
  static DWORD_PTR Ctx(FrameClient& c) { return reinterpret_cast<DWORD_PTR>(&c); }
};

TEST_F(WaveOutDevicePlayThreads, PlaysEveryFrameAndTellsItsSinks) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  Install(config);
  auto* out = new WaveOutDevice(0, false);
  ASSERT_EQ(out->Init(), S_OK);
  WCHAR name[64] = {};
  out->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Speakers");
  auto* sink = new Sink;
  DWORD first = 9, second = 9;
  ASSERT_EQ(out->Advise(sink, &first), S_OK);
  ASSERT_EQ(out->Advise(sink, &second), S_OK);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(out->Unadvise(7), S_OK);  // no such cookie
  EXPECT_EQ(out->Unadvise(second), S_OK);
  EXPECT_EQ(out->Cue(), KVERR_NOTENABLED);

  FrameClient client;
  WAVEFORMATEX format = PcmFormat(2, 48000, 16);
  int64_t time = 4000000;  // 400 ms: 4 buffers refilled 4,800 frames at a time
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, Ctx(client)), S_OK);
  EXPECT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, Ctx(client)), KVERR_ALLOCATED);
  LONG target = 0;
  EXPECT_EQ(out->GetProperty(0x1B, &target), S_OK);
  EXPECT_EQ(target, 4800);
  BYTE foreign[64] = {};
  EXPECT_EQ(out->WriteBuffer(foreign, 4), E_INVALIDARG);

  ASSERT_EQ(out->Cue(), S_OK);
  EXPECT_EQ(client.next.load(), 4 * 4800);
  ASSERT_EQ(out->Start(0), S_OK);
  ResetEvent(client.pulled);
  PlayUntil(client, 10, 100);
  int64_t frames = 0;
  EXPECT_EQ(out->GetPositionFrames(&frames), S_OK);
  EXPECT_GT(frames, 0);
  ASSERT_EQ(out->Stop(), S_OK);
  double measured = 0;
  EXPECT_EQ(out->GetProperty(0x12, &measured), S_OK);
  EXPECT_NEAR(measured, 48000, 48000 * 0.02);
  ASSERT_EQ(out->Close(), S_OK);
  EXPECT_EQ(out->Stop(), KVERR_NOTENABLED);
  EXPECT_EQ(std::string(sink->told.begin(), sink->told.end()), "oqsxc");
  EXPECT_GT(sink->ticks.load(), 0);

  const std::vector<BYTE> played = sound_->Captured(0);
  ASSERT_GE(played.size(), 4u * 4800 * 4);
  const auto* s = reinterpret_cast<const int16_t*>(played.data());
  for (size_t i = 0; i < played.size() / 4; ++i) ASSERT_EQ(s[2 * i], static_cast<int16_t>(i)) << i;
  out->Release();
  sink->Release();
}

// Written buffers are stretched by 2 - ratio; a format that is not plain
// PCM never is.
TEST_F(WaveOutDevicePlayThreads, WritesStretchByTheRatioOnlyForPlainPcm) {
  struct Case {
    WORD tag, bits;
    size_t frames;
  };
  for (const Case c : {Case{WAVE_FORMAT_PCM, 16, 1100}, Case{WAVE_FORMAT_IEEE_FLOAT, 32, 1000}}) {
    SCOPED_TRACE(c.tag);
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(Wave(u"Speakers"));
    Install(config);
    auto* out = new WaveOutDevice(0, false);
    ASSERT_EQ(out->Init(), S_OK);
    ASSERT_EQ(out->SetRate(0.9), S_OK);
    WAVEFORMATEX format = PcmFormat(2, 48000, c.bits);
    format.wFormatTag = c.tag;
    FrameClient client;
    void* buffers[2] = {};
    ASSERT_EQ(out->Open(&format, buffers, 2000, 2, nullptr, FrameClient::Callback, Ctx(client)), S_OK);
    std::memset(buffers[0], 0, 1000 * format.nBlockAlign);
    ASSERT_EQ(out->Cue(), S_OK);
    ASSERT_EQ(out->WriteBuffer(buffers[0], 1000), S_OK);
    EXPECT_EQ(out->WriteBuffer(buffers[0], 1000), E_ACCESSDENIED);  // still queued
    ASSERT_EQ(out->Start(0), S_OK);
    clock_.AdvanceMs(100);
    // The device plays on its own thread: wait until it played it all.
    const size_t all = c.frames * format.nBlockAlign;
    for (int i = 0; i < 100000 && sound_->Captured(0).size() < all; ++i) std::this_thread::yield();
    EXPECT_EQ(sound_->Captured(0).size(), all);
    ASSERT_EQ(out->Stop(), S_OK);
    ASSERT_EQ(out->Close(), S_OK);
    EXPECT_EQ(out->SetRate(0), static_cast<HRESULT>(0x80030057));
    out->Release();
    Plat_SetSoundBackend(nullptr);
  }
}

// Against a reference clock, or as its own master, a device playing 1% fast
// is measured while it plays and stretches what it writes by about 1%.
TEST_F(WaveOutDevicePlayThreads, AFastDeviceIsMeasuredAgainstItsReference) {
  for (const bool clock : {true, false}) {
    SCOPED_TRACE(clock ? "reference clock" : "own master");
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(Wave(u"Speakers"));
    config.waveOut.back().rateOffset = 0.01;
    Install(config);
    auto* out = new WaveOutDevice(0, false);
    ASSERT_EQ(out->Init(), S_OK);
    auto* reference = new PlatformClock;
    if (clock) {
      ASSERT_EQ(out->SetReferenceClock(reference), S_OK);
    } else {
      ASSERT_EQ(out->SetMaster(out), S_OK);
    }
    FrameClient client;
    WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    int64_t time = 4000000;
    ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, Ctx(client)), S_OK);
    ASSERT_EQ(out->Cue(), S_OK);
    ASSERT_EQ(out->Start(0), S_OK);
    ResetEvent(client.pulled);
    PlayUntil(client, 24, 100);
    if (clock) {
      EXPECT_NEAR(out->RateRatio(), 0.99, 0.004);
    }
    ASSERT_EQ(out->Stop(), S_OK);
    EXPECT_NEAR(out->RateRatio(), 0.99, 0.004);
    ASSERT_EQ(out->Close(), S_OK);
    out->SetMaster(nullptr);
    EXPECT_EQ(out->RateRatio(), 1.0);
    out->Release();
    reference->Release();
    Plat_SetSoundBackend(nullptr);
  }
}

// Without any wave-out device the sound mapper plays through its null
// output: the client is asked once per buffer of manual time, the position
// follows the clock, and the play thread allocates nothing.
TEST_F(WaveOutDevicePlayThreads, TheMapperWithoutDevicesPlaysThroughTheNullOutput) {
  Install(PlatVirtualSoundConfig{});
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_SOUNDMAPPER, &model), S_OK);
  ASSERT_EQ(model->Open(), S_OK);
  DWORD outputs = 0;
  model->GetCounts(&outputs, nullptr);
  EXPECT_EQ(outputs, 1u);
  IKvWaveOutput* out = FirstOutput(model);
  ASSERT_NE(out, nullptr);
  WCHAR name[64] = {};
  out->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Null Wave Mapper");
  int64_t bytes = 0;
  EXPECT_EQ(out->GetPositionBytes(&bytes), E_FAIL);
  int64_t frames = 0;
  EXPECT_EQ(out->GetPositionFrames(&frames), E_UNEXPECTED);

  FrameClient client;
  WAVEFORMATEX format = PcmFormat(2, 48000, 16);
  int64_t time = 1000000;  // 100 ms in 4 buffers
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, Ctx(client)), S_OK);
  ASSERT_EQ(out->Cue(), S_OK);
  EXPECT_EQ(client.next.load(), 4800);
  ASSERT_EQ(out->Start(0), S_OK);
  ResetEvent(client.pulled);
  PlayUntilRetrying(client, client.pulls.load() + 4, 25);
  // Every 25 ms of the clock asks for one buffer of 25 ms.
  Plat_RtProbeReset();
  const LONG pulledBefore = client.next.load();
  const int64_t startedAt = clock_.Now100ns();
  PlayUntilRetrying(client, client.pulls.load() + 200, 25);
  const int64_t steps = (clock_.Now100ns() - startedAt) / 250000;
  EXPECT_EQ(client.next.load() - pulledBefore, steps * 1200);
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_GE(counts.spans, 1u);
  EXPECT_EQ(counts.allocations, 0u);
  const int64_t before = client.next.load();
  EXPECT_EQ(out->GetPositionFrames(&frames), S_OK);
  EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(before - 4800), 1200);
  // The position moves with the clock whether or not the client delivers.
  client.limit = client.next.load();
  clock_.AdvanceMs(1000);
  int64_t later = 0;
  out->GetPositionFrames(&later);
  EXPECT_EQ(later - frames, 48000);
  ASSERT_EQ(out->Stop(), S_OK);
  ASSERT_EQ(out->Close(), S_OK);
  out->Release();
  model->Close();
  model->Release();
}

// A client at its end during the pre-roll ends Cue with the pre-roll error
// and leaves the output not cued.
TEST_F(WaveOutDevicePlayThreads, EndOfDataDuringPreRollFailsTheCue) {
  Install(PlatVirtualSoundConfig{});
  auto* out = new WaveOutDevice(WAVE_MAPPER, true);
  ASSERT_EQ(out->Init(), S_OK);
  struct Ending {
    static LONG CALLBACK Callback(IKvWaveOutput*, DWORD code, DWORD_PTR, DWORD_PTR, void*, LONG, LONG, DWORD_PTR) {
      return code == KVWO_RENDER ? -2 : 1;
    }
  };
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  int64_t time = 1000000;
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, Ending::Callback, 0), S_OK);
  EXPECT_EQ(out->Cue(), KVERR_PREROLLFAILED);
  DWORD flags = 0;
  out->GetProperty(0x30, &flags);
  EXPECT_EQ(flags & kvdevices::kDeviceCued, 0u);
  EXPECT_EQ(out->Close(), S_OK);
  out->Release();
}

// A client stuck in its pre-roll does not freeze the caller of Cue: after
// its time-out Cue fails with the pre-roll error and the output can close
// once the client comes back.
TEST_F(WaveOutDevicePlayThreads, ACueGivesUpOnAClientThatNeverAnswers) {
  Install(PlatVirtualSoundConfig{});
  auto* out = new WaveOutDevice(WAVE_MAPPER, true);
  ASSERT_EQ(out->Init(), S_OK);
  struct Stuck {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Stuck() { CloseHandle(release); }
    static LONG CALLBACK Callback(IKvWaveOutput*, DWORD code, DWORD_PTR context, DWORD_PTR, void*, LONG, LONG,
                                  DWORD_PTR) {
      if (code != KVWO_RENDER) return 1;
      WaitForSingleObject(reinterpret_cast<Stuck*>(context)->release, INFINITE);
      return 0;
    }
  } stuck;
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  int64_t time = 1000000;
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, Stuck::Callback, reinterpret_cast<DWORD_PTR>(&stuck)), S_OK);
  std::atomic<bool> returned{false};
  std::thread mover([&] {
    while (!returned.load()) {
      clock_.AdvanceMs(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(out->Cue(), KVERR_PREROLLFAILED);
  returned = true;
  mover.join();
  SetEvent(stuck.release);
  EXPECT_EQ(out->Close(), S_OK);
  out->Release();
}

}  // namespace
