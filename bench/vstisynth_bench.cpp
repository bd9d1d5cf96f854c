// The VST instrument host against the real-time budget: a 512-frame block
// at 44.1 kHz lasts 11.6 ms; one block of Debian's Nekobi through the
// instrument device (the engine's event hand-over, the plug-in, the copy
// into the mixer's format) is reported as a share of it, with the plug-in's
// own processReplacing of the same block, called bare, as the anchor.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "softsynths/vstsynths/vstidevice.h"

namespace {

constexpr DWORD kVstiBenchFrames = 512;
constexpr DWORD kVstiBenchRate = 44100;
constexpr double kVstiBenchBudgetSec = double(kVstiBenchFrames) / kVstiBenchRate;
constexpr char kVstiBenchNekobi[] = "/usr/lib/vst/Nekobi-vst.so";

HRESULT CALLBACK VstiBenchEngine(IKvMIDIOutPort*, DWORD message, DWORD_PTR, void* a, int64_t, DWORD_PTR) {
  // Every block holds a note-on: the instrument always sounds.
  if (message == KVSYNTH_MSG_FILL) {
    auto* buffer = static_cast<IKvMIDIEventBuffer*>(a);
    int64_t start = 0;
    buffer->GetStartTime(&start);
    buffer->PackShortMessage(start, 0x643990, 0);
  }
  return S_OK;
}

void BM_NekobiBlock(benchmark::State& state) {
  struct stat st{};
  if (stat(kVstiBenchNekobi, &st) != 0) {
    state.SkipWithError("dpf-plugins-vst is not installed");
    return;
  }
  kvvsti::VstiHostSettings settings;
  settings.frameSize = int64_t{kVstiBenchFrames} * 10000000 / kVstiBenchRate + 1;
  auto* device = new kvvsti::CKvVstiDevice(settings);
  kvvsti::VstiPlugInRecord record{};
  kvvsti::VstiCopyText(record.path, 260, Plat_LinuxToWinPath(kVstiBenchNekobi).c_str());
  if (device->LoadPlugIn(&record) != S_OK) {
    device->Release();
    state.SkipWithError("Nekobi did not load");
    return;
  }
  device->Open(0, 0, &VstiBenchEngine, 0, 0);
  WAVEFORMATEX f{};
  f.wFormatTag = 3;
  f.nChannels = 2;
  f.nSamplesPerSec = kVstiBenchRate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = kVstiBenchRate * 8;
  device->PrepareAudio(&f, kVstiBenchFrames);
  device->StartAt(0);
  device->Start(0);
  std::vector<float> out(2 * kVstiBenchFrames);
  std::vector<float> bare(kVstiBenchFrames * 2);
  float* pins[2] = {bare.data(), bare.data() + kVstiBenchFrames};
  VstEffect* effect = device->Effect();
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  int64_t position = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    device->Render(out.data(), position, kVstiBenchFrames, nullptr);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    effect->processReplacing(effect, nullptr, pins, static_cast<int32_t>(kVstiBenchFrames));
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    position += kVstiBenchFrames;
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["budget_share"] = oursSec / n / kVstiBenchBudgetSec;
  state.counters["anchor_budget_share"] = anchorSec / n / kVstiBenchBudgetSec;
  device->Close();
  device->UnprepareAudio();
  device->Release();
}
BENCHMARK(BM_NekobiBlock);

}  // namespace
