// The multi-port wave device's mix of its ports into the device buffer
// against the real-time budget: five stereo ports into a 10-channel 24-bit
// buffer of 512 frames at 48 kHz, which lasts 10.67 ms. The share of that
// budget one mix takes is reported beside the anchor of copying the same
// buffer's bytes once (memcpy), measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/sound/virtual_sound.h"
#include "platform/threads/clock.h"
#include "tarnk/devices/multiport.h"
#include "tarnk/devices/waveoutport.h"

namespace {

constexpr LONG kFrames = 512;
constexpr double kBudgetSeconds = 512.0 / 48000;

WAVEFORMATEX Format(WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = 48000 * f.nBlockAlign;
  return f;
}

// A port's client that hands over the frames it is asked for, untouched.
LONG CALLBACK BenchClient(IKvWaveOutput*, DWORD code, DWORD_PTR, DWORD_PTR, void*, LONG c, LONG, DWORD_PTR) {
  const DWORD kind = code & ~static_cast<DWORD>(KVWO_FIRSTOFCYCLE);
  if (kind == KVWO_OPENED || kind == KVWO_CLOSING) return 1;
  return kind == KVWO_RENDER ? c : 0;
}

void BM_MultiPortRender(benchmark::State& state) {
  PlatManualClock clock(0);
  Plat_SetClock(&clock);
  PlatVirtualSoundConfig config;
  PlatVirtualWave ten;
  ten.name = u"Ten";
  ten.channels = 10;
  config.waveOut.push_back(ten);
  auto sound = Plat_InstallVirtualSound(config);
  auto* device = new kvdevices::MultiPortDevice(nullptr, 0);
  device->InitDevice(10);
  std::vector<IKvWaveOutput*> ports;
  PlatComPtr<IKvEnumWaveOutputs> walk;
  device->EnumOutputs(walk.put());
  IKvWaveOutput* p = nullptr;
  while (walk->Next(1, &p, nullptr) == S_OK) ports.push_back(p);
  WAVEFORMATEX deviceFormat = Format(2, 24);
  device->Acquire();
  device->Open(&deviceFormat, nullptr, 0);
  device->SetBufferTime(2 * kFrames * 10000000LL / 48000 + 1);
  for (IKvWaveOutput* port : ports) {
    WAVEFORMATEX f = Format(2, 24);
    int64_t unused = 0;
    port->Open(&f, nullptr, 0, 0, &unused, BenchClient, 0);
    port->Cue();
  }
  if (FAILED(device->Prepare()) || FAILED(device->Cue(0, 0))) {
    state.SkipWithError("device did not prepare");
  } else {
    std::vector<BYTE> buffer(static_cast<size_t>(kFrames) * device->DeviceFormat().nBlockAlign);
    for (auto _ : state) {
      benchmark::DoNotOptimize(device->Render(buffer.data(), kFrames, true));
      benchmark::ClobberMemory();
    }
    // Time per mix over the budget.
    state.counters["budget_share"] = benchmark::Counter(
        kBudgetSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  }
  device->Stop();
  for (IKvWaveOutput* port : ports) {
    port->Close();
    port->Release();
  }
  device->Unprepare();
  device->Close();
  device->Unacquire();
  device->Release();
  Plat_SetSoundBackend(nullptr);
  Plat_SetClock(nullptr);
}
BENCHMARK(BM_MultiPortRender);

// The anchor: one copy of the 10-channel 24-bit buffer's bytes.
void BM_CopyDeviceBuffer(benchmark::State& state) {
  std::vector<BYTE> from(static_cast<size_t>(kFrames) * 30, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.counters["budget_share"] =
      benchmark::Counter(kBudgetSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CopyDeviceBuffer);

}  // namespace
