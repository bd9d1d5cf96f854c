// Playing a project through a real mixer into the virtual wave device, and
// capturing what the device played: the engine host's play configuration
// hands the mixer the program's callbacks and the manual clock drives the
// device thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "playback/enginehost.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/engine/mixer.h"

namespace tarn_test {

class DevicePlayClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
};

// A stereo mixer on the virtual wave device with a main bus (index 0) and
// two audio buses (1, 2), as the project names them.
inline kvengine::Mixer* DevicePlay_NewMixer() {
  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  EXPECT_EQ(device->InitDevice(2), S_OK);
  device->SetBufferTime(200000);
  kvengine::Mixer* mixer = kvengine::NewMixer(nullptr, device, kvengine::MixerDriverSlot::WaveDevice);
  device->Release();
  EXPECT_EQ(mixer->InitMixer(KVMIXER_STEREO, 2, 2), S_OK);
  PlatComPtr<IKVMixerIn> main;
  EXPECT_EQ(mixer->GetPort(main.put(), KVBUS_MAIN, 0), S_OK);
  main->SetUserValue(0);
  for (LONG i = 0; i < 2; ++i) {
    PlatComPtr<IKVMixerIn> bus;
    EXPECT_EQ(mixer->GetPort(bus.put(), KVBUS_SUB, i), S_OK);
    bus->SetUserValue(static_cast<DWORD_PTR>(i + 1));
  }
  return mixer;
}

// Plays `mixer` from 0 until the device captured `frames` 16-bit stereo
// frames from the first sounding sample; returns them from there.
inline std::vector<int16_t> DevicePlay_Capture(kvengine::Mixer* mixer, IMixerClient* client, void* context,
                                               PlatVirtualSound* sound, PlatManualClock* clock, size_t frames) {
  tMIXERPLAYCONFIG config;
  EngineHost_FillPlayConfig(&config, nullptr, context);
  config.bufferTime = 200000;
  EXPECT_TRUE(SUCCEEDED(mixer->PreparePlay(client, &config)));
  EXPECT_EQ(mixer->IsPlayPrepared(), S_OK);
  EXPECT_EQ(mixer->StartEngineStreams(), S_OK);
  EXPECT_EQ(mixer->ActivateDevice(1), S_OK);
  EXPECT_EQ(mixer->Road().PlayFrom(0), S_OK);
  // The clock moves 10 ms at a time; after each step the device thread
  // gets a short while to play, and a step that played nothing is simply
  // followed by the next.
  std::vector<int16_t> got;
  size_t captured = 0;
  for (int step = 0, idle = 0; step < 2000 && idle < 40; ++step) {
    std::vector<BYTE> bytes = sound->Captured(0);
    got.assign(reinterpret_cast<const int16_t*>(bytes.data()),
               reinterpret_cast<const int16_t*>(bytes.data()) + bytes.size() / 2);
    size_t first = 0;
    while (first < got.size() && got[first] == 0) ++first;
    if (got.size() - first >= 2 * frames) {
      got.erase(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(first));
      break;
    }
    clock->AdvanceMs(10);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    size_t now = bytes.size();
    while (now == bytes.size() && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      now = sound->Captured(0).size();
    }
    idle = now == captured ? idle + 1 : 0;
    captured = now;
  }
  return got;
}

}  // namespace tarn_test
