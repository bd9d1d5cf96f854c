// Shared by the device driver tests: a manual clock and a virtual device set
// for a test's length, the fixture plug-in folder, and a client that plays
// numbered frames and keeps count of its pulls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/idrivers.h"

namespace devices_test {

inline WAVEFORMATEX PcmFormat(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

inline PlatVirtualWave Wave(const char16_t* name, UINT channels = 2) {
  PlatVirtualWave w;
  w.name = name;
  w.channels = channels;
  return w;
}

class DeviceTest : public ::testing::Test {
 protected:
  void Install(PlatVirtualSoundConfig config) {
    Plat_SetClock(&clock_);
    sound_ = Plat_InstallVirtualSound(std::move(config));
  }
  void UseFixturePlugins() {
    const std::u16string folder =
        Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/audiodrivers");
    KvDevices_SetDriverFolderForTests(folder.c_str());
  }
  void NoPlugins() {
    const std::u16string folder = Plat_LinuxToWinPath(empty_.path());
    KvDevices_SetDriverFolderForTests(folder.c_str());
  }
  void TearDown() override {
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    Plat_SetClock(nullptr);
  }

  // Moves the clock a step at a time until the client has been pulled
  // `pulls` times in all. The wait runs on the manual clock, which only this
  // thread moves: each step must bring its pull, or the test hangs rather
  // than passing unseen.
  template <class Client>
  void PlayUntil(Client& client, LONG pulls, int64_t stepMs) {
    while (client.pulls.load() < pulls) {
      clock_.AdvanceMs(stepMs);
      WaitForSingleObject(client.pulled, INFINITE);
    }
  }
  // A thread paced by a timeout (a starved device's retry, the null
  // output) may start its wait just after a step and then needs the next
  // one: when no pull comes soon, step again.
  template <class Client>
  void PlayUntilRetrying(Client& client, LONG pulls, int64_t stepMs) {
    while (client.pulls.load() < pulls) {
      const LONG before = client.pulls.load();
      clock_.AdvanceMs(stepMs);
      for (int i = 0; i < 50 && client.pulls.load() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  PlatManualClock clock_{0};
  std::shared_ptr<PlatVirtualSound> sound_;
  tarn_test::TempDir empty_;
};

// A client of a wave output: 16-bit stereo frames numbered from 0 (left =
// frame number, right = its complement), signalled at every pull.
struct FrameClient {
  std::atomic<LONG> next{0};
  std::atomic<LONG> pulls{0};
  std::atomic<LONG> firstMarks{0};
  std::atomic<LONG> limit{0x7FFFFFFF};  // frames it has in all
  LONG closeAnswer = 1;
  HANDLE pulled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~FrameClient() { CloseHandle(pulled); }

  static LONG CALLBACK Callback(IKvWaveOutput*, DWORD code, DWORD_PTR context, DWORD_PTR, void* b, LONG c, LONG,
                                DWORD_PTR) {
    auto* self = reinterpret_cast<FrameClient*>(context);
    const DWORD kind = code & ~static_cast<DWORD>(KVWO_FIRSTOFCYCLE);
    if (kind == KVWO_OPENED) return 1;
    if (kind == KVWO_CLOSING) return self->closeAnswer;
    if (kind != KVWO_RENDER) return 0;
    if (code & KVWO_FIRSTOFCYCLE) self->firstMarks.fetch_add(1);
    auto* out = static_cast<int16_t*>(b);
    LONG start = self->next.load();
    LONG n = c;
    const LONG limit = self->limit.load();
    if (start + n > limit) n = limit - start;
    if (n < 0) n = 0;
    for (LONG i = 0; i < n; ++i) {
      out[2 * i] = static_cast<int16_t>(start + i);
      out[2 * i + 1] = static_cast<int16_t>(~(start + i));
    }
    self->next.store(start + n);
    self->pulls.fetch_add(1);
    SetEvent(self->pulled);
    return n;
  }
};

// The first output a driver model lists (referenced), or null.
inline IKvWaveOutput* FirstOutput(IKvAudioDriverClass* model) {
  PlatComPtr<IKvEnumWaveOutputs> walk;
  if (model->EnumOutputs(walk.put()) != S_OK) return nullptr;
  IKvWaveOutput* out = nullptr;
  walk->Next(1, &out, nullptr);
  return out;
}

}  // namespace devices_test
