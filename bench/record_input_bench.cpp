// A 512-frame 24-bit stereo input block from delivery through alignment,
// the recording relay and the program's record-data callback, at 44.1 and
// 96 kHz. Counters: the median block time as a share of the block's
// real-time budget, and the same block copied by the C library's memcpy
// (the anchor) for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "tarnk/engine/recordinput.h"

namespace {

constexpr int64_t kRecordBlock = 512;

class BenchInput final : public PlatComObject<IKvWaveInput> {
 public:
  // A buffer of zero characters is left untouched, and otherwise the name comes back as an empty
  // string.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

struct BenchHost final : kvengine::KvRecordHost {
  HRESULT Latency(int64_t* t, DWORD* n) override {
    *t = 0;
    *n = 1;
    return S_OK;
  }
  LONG ClockOffset() override { return 0; }
  int64_t OutputPositionBytes() override { return 0; }
  DWORD OutputBlockAlign() override { return 8; }
  bool HasAudioDevice() override { return true; }
};

// The program keeps the frames: a copy into its take.
std::vector<BYTE> gBenchTake(kRecordBlock * 6);
// The copy has no bounds check of its own: it relies on `frames * nBlockAlign` staying within the
// take's 512 * 6 = 3072 bytes. Other messages copy nothing.
LONG BenchRecordData(void*, DWORD message, void*, const WAVEFORMATEX* f, DWORD_PTR data, LONG, DWORD_PTR,
                     DWORD_PTR, DWORD_PTR, DWORD_PTR frames) {
  if (message == kvengine::kRecMsgData)
    std::memcpy(gBenchTake.data(), reinterpret_cast<const void*>(data), static_cast<size_t>(frames) * f->nBlockAlign);
  return 0;
}

void BM_RecordBlock(benchmark::State& state) {
  const DWORD rate = static_cast<DWORD>(state.range(0));
  WAVEFORMATEX f{};
  f.wFormatTag = 1;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 24;
  // Two channels of three bytes each, so 44.1 kHz gives 264600 bytes per second below.
  f.nBlockAlign = 6;
  f.nAvgBytesPerSec = 6 * rate;
  BenchHost host;
  auto* device = new BenchInput();
  auto* input = new kvengine::CKvRecordInput(&host, device);
  input->SetFormat(&f);
  kvengine::KvRecordRelay relay;
  relay.recordData = &BenchRecordData;
  // The relay goes in by address, so it has to stay alive until the input is released at the end.
  input->SetMonitorFormat(&f, &kvengine::KvRecordRelayCallback, &relay);
  input->StartRecord(0);
  std::vector<BYTE> block(kRecordBlock * 6);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7);
  std::vector<double> times, anchors;
  // Room is reserved up front so that no `push_back` in the timed loop reallocates. Once the
  // capacity is used up, further iterations run but are not recorded.
  times.reserve(1 << 16);
  anchors.reserve(1 << 16);
  // The benchmark's own time per iteration also covers the memcpy and the clock reads, so the
  // counters are what isolate the block.
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    input->DeliverRecordedBlock(block.data(), kRecordBlock);
    const auto t1 = std::chrono::steady_clock::now();
    // Same size and same destination as the copy in `BenchRecordData`.
    std::memcpy(gBenchTake.data(), block.data(), block.size());
    benchmark::DoNotOptimize(gBenchTake.data());
    const auto t2 = std::chrono::steady_clock::now();
    if (times.size() < times.capacity()) {
      times.push_back(std::chrono::duration<double>(t1 - t0).count());
      anchors.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
  }
  std::sort(times.begin(), times.end());
  std::sort(anchors.begin(), anchors.end());
  // 512 frames last about 11.6 ms at 44.1 kHz and 5.3 ms at 96 kHz.
  const double budget = static_cast<double>(kRecordBlock) / static_cast<double>(rate);
  if (!times.empty()) {
    // With an even count this takes the upper of the two middle values.
    state.counters["median_share"] = times[times.size() / 2] / budget;
    state.counters["anchor_memcpy_share"] = anchors[anchors.size() / 2] / budget;
  }
  // The input goes first because it was built on the device.
  input->Release();
  device->Release();
}
BENCHMARK(BM_RecordBlock)->Arg(44100)->Arg(96000);

}  // namespace
