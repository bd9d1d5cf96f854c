// Wave outputs playing a client's frames: a stereo output over its own
// device, ports of a multi-port device, and outputs stepped by their model's
// thread, driven by the manual clock.
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devices_support.h"
#include "platform/sound/system_sounds.h"
#include "platform/threads/rtprobe.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/surroundmapper.h"
#include "tarnk/devices/waveoutport.h"

namespace {

using devices_test::DeviceTest;
using devices_test::FirstOutput;
using devices_test::FrameClient;
using devices_test::PcmFormat;
using devices_test::Wave;

// Checks that `bytes` hold the client's numbered frames from `first` on, at
// channels (left, right) of frames `channels` wide; the other channels hold
// silence.
void ExpectNumberedFrames(const std::vector<BYTE>& bytes, UINT channels, UINT left, LONG first = 0) {
  const size_t frames = bytes.size() / (2 * channels);
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
  for (size_t i = 0; i < frames; ++i) {
    for (UINT c = 0; c < channels; ++c) {
      const int16_t v = s[i * channels + c];
      int16_t expected = 0;
      if (c == left) expected = static_cast<int16_t>(first + static_cast<LONG>(i));
      if (c == left + 1) expected = static_cast<int16_t>(~(first + static_cast<LONG>(i)));
      ASSERT_EQ(v, expected) << "frame " << i << " channel " << c;
    }
  }
}

class WaveOutPlay : public DeviceTest {};

// Without pre-roll the cue fills the buffers but writes none; the first
// refill writes them as they are, so not a frame the client gave is lost,
// whether the port's own thread or its model's thread serves it.
TEST_F(WaveOutPlay, ACueWithoutPreRollKeepsEveryFrameItPulled) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "model thread" : "own thread");
    PlatVirtualSoundConfig config;
    config.waveOut.push_back(Wave(u"Speakers"));
    Install(config);
    IKvAudioDriverClass* model = nullptr;
    ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
    WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    if (shared) {
      ASSERT_EQ(model->Open(), S_OK);
      ASSERT_EQ(model->SetSharedThread(1), S_OK);
      model->SetBufferTime(400000);  // 4 buffers of 480 frames
      ASSERT_EQ(model->Activate(&format, nullptr, 0), S_OK);
    }
    IKvWaveOutput* out = FirstOutput(model);
    ASSERT_NE(out, nullptr);
    const LONG on = 1;
    ASSERT_EQ(out->SetProperty(0x40, &on), S_OK);
    FrameClient client;
    int64_t time = 400000;
    ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
              S_OK);
    ASSERT_EQ(out->Cue(), S_OK);
    EXPECT_EQ(client.next.load(), 4 * 480);
    if (shared) {
      ASSERT_EQ(model->Start(), S_OK);
    }
    ASSERT_EQ(out->Start(0), S_OK);
    if (shared) model->StartOutputs(0, 0);
    // The first refill writes the kept buffers: the own thread at once, the
    // model's thread at its next period, which the clock must bring.
    for (DWORD flags = 0x400; flags & 0x400; out->GetProperty(0x30, &flags)) {
      if (shared) clock_.AdvanceMs(1);
      std::this_thread::yield();
    }
    ResetEvent(client.pulled);
    PlayUntil(client, 10, 10);
    if (shared) model->StopOutputs();
    ASSERT_EQ(out->Stop(), S_OK);
    if (shared) model->Stop();
    ASSERT_EQ(out->Close(), S_OK);
    if (shared) {
      model->Deactivate();
      model->Close();
    }
    const std::vector<BYTE> played = sound_->Captured(0);
    EXPECT_GE(played.size(), 4u * 480 * 4);
    ExpectNumberedFrames(played, 2, 0);
    out->Release();
    model->Release();
    Plat_SetSoundBackend(nullptr);
  }
}

TEST_F(WaveOutPlay, OwnDeviceOutputSizesItsRingAndPlaysEveryFrame) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  Install(config);
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  IKvWaveOutput* out = FirstOutput(model);
  ASSERT_NE(out, nullptr);

  FrameClient client;
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  int64_t time = 1000000;  // 100 ms: 4,410 frames in 4 buffers
  void* buffers = nullptr;
  EXPECT_EQ(out->Open(&format, &buffers, 0, 4, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            E_INVALIDARG);
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            S_OK);
  EXPECT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            KVERR_ALLOCATED);
  LONG perBuffer = 0;
  out->GetProperty(0x1B, &perBuffer);
  EXPECT_EQ(perBuffer, 1102);
  EXPECT_EQ(time, KvFramesToTime(4408, 44100));

  ASSERT_EQ(out->Cue(), S_OK);
  EXPECT_EQ(client.next.load(), 4 * 1102);  // every buffer pre-rolled
  ASSERT_EQ(out->Start(0), S_OK);
  int64_t last = 0;
  for (LONG target = 5; target <= 12; ++target) {
    PlayUntil(client, target, 25);
    int64_t frames = 0;
    out->GetPositionFrames(&frames);
    EXPECT_GE(frames, last);
    last = frames;
  }
  ASSERT_EQ(out->Stop(), S_OK);
  ASSERT_EQ(out->Close(), S_OK);
  const std::vector<BYTE> played = sound_->Captured(0);
  EXPECT_GE(played.size(), 4u * 1102 * 4);
  ExpectNumberedFrames(played, 2, 0);
  out->Release();
  model->Release();
}

TEST_F(WaveOutPlay, AnOpenRefusedOnceIsRetriedAfterSilencingSystemSounds) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  Install(config);
  static int silenced;
  silenced = 0;
  Plat_SetSystemSoundHook([](void*, PlatSystemSoundCall, LPCWSTR, DWORD) { ++silenced; }, nullptr);
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  IKvWaveOutput* out = FirstOutput(model);
  FrameClient client;
  WAVEFORMATEX format = PcmFormat(2, 44100, 16);
  int64_t time = 1000000;
  sound_->FailOpens(true, false, 0, MMSYSERR_ALLOCATED, 1);
  EXPECT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            S_OK);
  EXPECT_EQ(silenced, 2);  // MessageBeep and PlaySound
  out->Close();
  sound_->FailOpens(true, false, 0, MMSYSERR_ALLOCATED, 2);
  EXPECT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            static_cast<HRESULT>(0x80040964));
  Plat_SetSystemSoundHook(nullptr, nullptr);
  out->Release();
  model->Release();
}

TEST_F(WaveOutPlay, TwentyFourBitNegotiationOrderAgainstADeviceTakingOnly32Bit) {
  PlatVirtualSoundConfig config;
  PlatVirtualWave w = Wave(u"Speakers");
  PlatPcmFormat only32;
  only32.bits = 32;
  only32.validBits = 32;
  w.accepted = {only32};
  config.waveOut.push_back(w);
  Install(config);
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  IKvWaveOutput* out = FirstOutput(model);
  WAVEFORMATEXTENSIBLE f{};
  f.Format = PcmFormat(2, 44100, 24);
  // A port the model made prefers 24-bit containers: the extensible 24-in-24
  // candidate is refused, then 24 valid bits in a 32-bit container taken,
  // before any plain PCM candidate.
  ASSERT_EQ(out->NegotiateOutputFormat(&f), S_OK);
  EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(f.Format.wBitsPerSample, 32);
  EXPECT_EQ(f.Samples.wValidBitsPerSample, 24);
  // Open negotiates the same way and hands back the plain head: 32-bit
  // containers.
  FrameClient client;
  WAVEFORMATEX format = PcmFormat(2, 44100, 24);
  int64_t time = 1000000;
  ASSERT_EQ(out->Open(&format, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            S_OK);
  EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format.wBitsPerSample, 32);
  out->Close();
  out->Release();
  model->Release();
}

class MultiPortPlay : public WaveOutPlay {
 protected:
  kvdevices::MultiPortDevice* MakeDevice(UINT channels) {
    auto* d = new kvdevices::MultiPortDevice(nullptr, 0);
    EXPECT_EQ(d->InitDevice(channels), S_OK);
    return d;
  }
  static std::vector<IKvWaveOutput*> Ports(IKvMultiPortDevice* d) {
    std::vector<IKvWaveOutput*> ports;
    PlatComPtr<IKvEnumWaveOutputs> walk;
    d->EnumOutputs(walk.put());
    IKvWaveOutput* p = nullptr;
    while (walk->Next(1, &p, nullptr) == S_OK) ports.push_back(p);
    return ports;
  }
};

TEST_F(MultiPortPlay, OnlyPort3OpenPlaysEightChannelsWithSilenceBelow) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Ten", 10));
  Install(config);
  kvdevices::MultiPortDevice* device = MakeDevice(10);
  std::vector<IKvWaveOutput*> ports = Ports(device);
  ASSERT_EQ(ports.size(), 5u);
  WAVEFORMATEX f = PcmFormat(2, 44100, 16);
  ASSERT_EQ(device->Acquire(), S_OK);
  ASSERT_EQ(device->Open(&f, nullptr, 0), S_OK);
  device->SetBufferTime(200000);  // 20 ms: 882 frames, 441 per buffer
  FrameClient client;
  int64_t unused = 0;
  ASSERT_EQ(ports[3]->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            S_OK);
  ASSERT_EQ(device->Prepare(), S_OK);
  EXPECT_EQ(device->DeviceFormat().nChannels, 8);
  ASSERT_EQ(ports[3]->Cue(), S_OK);
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  // The device is paused: both headers still wait in its queue.
  EXPECT_EQ(device->Cue(0, 0), E_ACCESSDENIED);
  device->Stop();
  ASSERT_EQ(ports[3]->Cue(), S_OK);
  client.next = 0;
  client.pulls = 0;
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  EXPECT_EQ(client.firstMarks.load() >= 1, true);
  ASSERT_EQ(ports[3]->Start(0), S_OK);
  ASSERT_EQ(device->Start(0, 0), S_OK);
  int64_t last = 0;
  for (LONG target = 3; target <= 10; ++target) {
    PlayUntil(client, target, 10);
    int64_t bytes = 0;
    device->GetPositionBytes(&bytes);
    EXPECT_GE(bytes, last);
    last = bytes;
  }
  device->Stop();
  ports[3]->Close();
  device->Unprepare();
  const std::vector<BYTE> played = sound_->Captured(0);
  EXPECT_GE(played.size(), 4u * 441 * 16);
  ExpectNumberedFrames(played, 8, 6);
  for (IKvWaveOutput* p : ports) p->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

TEST_F(MultiPortPlay, TheDeviceClosesAHandleItsUserLeftOpen) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Six", 6));
  Install(config);
  kvdevices::MultiPortDevice* device = MakeDevice(6);
  std::vector<IKvWaveOutput*> ports = Ports(device);
  WAVEFORMATEX f = PcmFormat(2, 44100, 16);
  device->Acquire();
  device->Open(&f, nullptr, 0);
  device->SetBufferTime(200000);
  FrameClient client;
  int64_t unused = 0;
  ports[0]->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client));
  ASSERT_EQ(device->Prepare(), S_OK);
  for (IKvWaveOutput* p : ports) p->Release();
  device->Release();  // prepared and open: the destructor closes the handle
  // The device is free again: a new open of it succeeds.
  HWAVEOUT h = nullptr;
  const WAVEFORMATEX six = PcmFormat(6, 44100, 16);
  EXPECT_EQ(waveOutOpen(&h, 0, &six, 0, 0, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  if (h) waveOutClose(h);
}

// A client with nothing to give leaves both buffers empty and none queued:
// no completion will wake the play thread, so it must come back on its own
// and play the client's frames once they come, none lost.
TEST_F(MultiPortPlay, AStarvedDeviceResumesWhenItsClientHasFramesAgain) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Two", 2));
  Install(config);
  kvdevices::MultiPortDevice* device = MakeDevice(2);
  std::vector<IKvWaveOutput*> ports = Ports(device);
  ASSERT_EQ(ports.size(), 1u);
  WAVEFORMATEX f = PcmFormat(2, 48000, 16);
  device->Acquire();
  ASSERT_EQ(device->Open(&f, nullptr, 0), S_OK);
  device->SetBufferTime(20000);  // 2 ms: 48 frames per buffer
  FrameClient client;
  client.limit = 96;  // the two cued buffers, then nothing
  int64_t unused = 0;
  ASSERT_EQ(ports[0]->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)),
            S_OK);
  ASSERT_EQ(device->Prepare(), S_OK);
  ASSERT_EQ(ports[0]->Cue(), S_OK);
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  ASSERT_EQ(ports[0]->Start(0), S_OK);
  ASSERT_EQ(device->Start(0, 0), S_OK);
  PlayUntilRetrying(client, 5, 1);  // both cued buffers played, then empty pulls
  EXPECT_EQ(client.next.load(), 96);
  client.limit = 0x7FFFFFFF;
  PlayUntilRetrying(client, 12, 1);
  ASSERT_EQ(device->Stop(), S_OK);
  ports[0]->Stop();
  ports[0]->Close();
  device->Unprepare();
  const std::vector<BYTE> played = sound_->Captured(0);
  EXPECT_GT(played.size(), 96u * 4);
  ExpectNumberedFrames(played, 2, 0);
  for (IKvWaveOutput* p : ports) p->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

}  // namespace

namespace {

// The surround mapper's three 5.1 ports play their clients' frames through
// the device's play thread, each in its speaker pair of one six-channel
// stream: front, centre/LFE, rear.
TEST_F(MultiPortPlay, SurroundMapperPlaysEachPortInItsSpeakerPair) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Six", 6));
  Install(config);
  auto* device = new kvdevices::SurroundMapperDevice(nullptr, WAVE_MAPPER);
  ASSERT_EQ(device->InitMapper(), S_OK);
  std::vector<IKvWaveOutput*> ports = Ports(device);
  ASSERT_EQ(ports.size(), 3u);
  WAVEFORMATEX f = PcmFormat(2, 44100, 16);
  ASSERT_EQ(device->Acquire(), S_OK);
  ASSERT_EQ(device->Open(&f, nullptr, 0), S_OK);
  device->SetBufferTime(200000);  // 20 ms: 441 frames per buffer
  FrameClient clients[3];
  for (int i = 0; i < 3; ++i) {
    clients[i].next = 1000 * i;
    int64_t unused = 0;
    ASSERT_EQ(ports[i]->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback,
                             reinterpret_cast<DWORD_PTR>(&clients[i])),
              S_OK);
  }
  ASSERT_EQ(device->Prepare(), S_OK);
  EXPECT_EQ(device->DeviceFormat().nChannels, 6);
  for (IKvWaveOutput* p : ports) ASSERT_EQ(p->Cue(), S_OK);
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  for (IKvWaveOutput* p : ports) ASSERT_EQ(p->Start(0), S_OK);
  ASSERT_EQ(device->Start(0, 0), S_OK);
  PlayUntil(clients[0], 8, 10);
  device->Stop();
  for (IKvWaveOutput* p : ports) p->Close();
  device->Unprepare();
  const std::vector<BYTE> played = sound_->Captured(0);
  ASSERT_GE(played.size(), 4u * 441 * 12);
  const auto* s = reinterpret_cast<const int16_t*>(played.data());
  for (size_t frame = 0; frame < played.size() / 12; ++frame)
    for (int pair = 0; pair < 3; ++pair) {
      const auto expected = static_cast<int16_t>(1000 * pair + static_cast<LONG>(frame));
      ASSERT_EQ(s[frame * 6 + 2 * pair], expected) << "frame " << frame << " pair " << pair;
      ASSERT_EQ(s[frame * 6 + 2 * pair + 1], static_cast<int16_t>(~expected)) << "frame " << frame;
    }
  for (IKvWaveOutput* p : ports) p->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

}  // namespace
