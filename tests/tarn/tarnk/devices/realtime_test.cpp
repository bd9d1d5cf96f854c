// The device threads in steady state: the multi-port play thread and the
// model thread make no allocation and wait for nothing but their device,
// and start, stop and position reads run together.
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "devices_support.h"
#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveoutport.h"

namespace {

using devices_test::DeviceTest;
using devices_test::FrameClient;
using devices_test::PcmFormat;
using devices_test::Wave;

class DeviceRealTime : public DeviceTest {};

TEST_F(DeviceRealTime, MultiPortPlayThreadNeitherAllocatesNorWaits) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Six", 6));
  Install(config);
  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  ASSERT_EQ(device->InitDevice(6), S_OK);
  PlatComPtr<IKvEnumWaveOutputs> walk;
  device->EnumOutputs(walk.put());
  IKvWaveOutput* port = nullptr;
  ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
  WAVEFORMATEX f = PcmFormat(2, 48000, 16);
  device->Acquire();
  ASSERT_EQ(device->Open(&f, nullptr, 0), S_OK);
  device->SetBufferTime(20000);  // 2 ms: 96 frames, 48 per buffer
  FrameClient client;
  int64_t unused = 0;
  ASSERT_EQ(port->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)), S_OK);
  ASSERT_EQ(device->Prepare(), S_OK);
  port->Cue();
  ASSERT_EQ(device->Cue(0, 0), S_OK);
  port->Start(0);
  ASSERT_EQ(device->Start(0, 0), S_OK);
  PlayUntil(client, 10, 1);
  Plat_RtProbeReset();
  PlayUntil(client, 1010, 1);  // 1,000 buffers in steady state
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  // A refill may fill both buffers in one span.
  EXPECT_GE(counts.spans, 500u);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
  device->Stop();
  port->Close();
  device->Unprepare();
  port->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

TEST_F(DeviceRealTime, ModelThreadStepsItsOutputsWithoutAllocatingOrWaiting) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  Install(config);
  IKvAudioDriverClass* model = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_CLASSICWAVE, &model), S_OK);
  ASSERT_EQ(model->Open(), S_OK);
  ASSERT_EQ(model->SetSharedThread(1), S_OK);
  model->SetBufferTime(400000);  // 40 ms in 4 buffers of 480 frames
  WAVEFORMATEX f = PcmFormat(2, 48000, 16);
  ASSERT_EQ(model->Activate(&f, nullptr, 0), S_OK);
  PlatComPtr<IKvEnumWaveOutputs> walk;
  model->EnumOutputs(walk.put());
  IKvWaveOutput* out = nullptr;
  ASSERT_EQ(walk->Next(1, &out, nullptr), S_OK);
  FrameClient client;
  int64_t time = 400000;
  ASSERT_EQ(out->Open(&f, nullptr, 0, 0, &time, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)), S_OK);
  ASSERT_EQ(out->Cue(), S_OK);
  ASSERT_EQ(model->Start(), S_OK);
  ASSERT_EQ(out->Start(0), S_OK);
  model->StartOutputs(0, 0);
  PlayUntil(client, 8, 10);
  Plat_RtProbeReset();
  PlayUntil(client, 1008, 10);
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_GE(counts.spans, 1u);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
  model->StopOutputs();
  out->Stop();
  model->Stop();
  out->Close();
  model->Deactivate();
  model->Close();
  out->Release();
  model->Release();
  std::vector<BYTE> played = sound_->Captured(0);
  const auto* s = reinterpret_cast<const int16_t*>(played.data());
  for (size_t i = 0; i < played.size() / 4; ++i) ASSERT_EQ(s[2 * i], static_cast<int16_t>(i)) << i;
}

class DeviceRealTimeThreads : public DeviceRealTime {};

// A stop and a new start while the play thread refills, with positions
// read from another thread all the while.
TEST_F(DeviceRealTimeThreads, StartStopAndPositionReadsRunTogether) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Six", 6));
  Install(config);
  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  ASSERT_EQ(device->InitDevice(6), S_OK);
  PlatComPtr<IKvEnumWaveOutputs> walk;
  device->EnumOutputs(walk.put());
  IKvWaveOutput* port = nullptr;
  ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
  WAVEFORMATEX f = PcmFormat(2, 48000, 16);
  device->Acquire();
  ASSERT_EQ(device->Open(&f, nullptr, 0), S_OK);
  device->SetBufferTime(20000);
  FrameClient client;
  int64_t unused = 0;
  ASSERT_EQ(port->Open(&f, nullptr, 0, 0, &unused, FrameClient::Callback, reinterpret_cast<DWORD_PTR>(&client)), S_OK);
  ASSERT_EQ(device->Prepare(), S_OK);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      int64_t bytes = 0, frames = 0;
      device->GetPositionBytes(&bytes);
      port->GetPositionFrames(&frames);
      // A reader that never lets go of the ring lock would starve the play
      // thread under an unfair lock; a window reads far less often.
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 20; ++round) {
    port->Cue();
    ASSERT_EQ(device->Cue(0, 0), S_OK);
    port->Start(0);
    ASSERT_EQ(device->Start(0, 0), S_OK);
    PlayUntil(client, client.pulls.load() + 3, 1);
    ASSERT_EQ(device->Stop(), S_OK);
    port->Stop();
  }
  done = true;
  reader.join();
  port->Close();
  device->Unprepare();
  port->Release();
  device->Close();
  device->Unacquire();
  device->Release();
}

}  // namespace
