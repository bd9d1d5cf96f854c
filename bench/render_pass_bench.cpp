// The render pass of 64 tracks into 8 sub buses and 4 effect buses, one
// 512-frame device block at a time, at 44.1 and 96 kHz, stereo and 5.1,
// varispeed 1.0 and 1.5. Counters: the median and the 99.9th-percentile
// block time as a share of the block's real-time budget (below 1: the block
// renders faster than it plays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"

namespace {

// Builds a small mixer graph by hand and times how long one block takes to pull through it. Effect
// and sub buses feed a main bus, which feeds a hardware port on a stub output, and BenchTracks
// supplies the audio for the render requests. The graph is set up once, outside the timed loop,
// and each iteration makes a single RenderBlock call on the port.
constexpr LONG kBenchBlock = 512;
constexpr int kBenchTracksPerBus = 8;

// Succeeds at everything and never calls the callback passed to Open, so only the benchmark loop
// asks for blocks.
class BenchWaveOut final : public PlatComObject<IKvWaveOutput> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK,
                                 DWORD_PTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
};

// Each bus's tracks: eight tracks summed into the request's buffer.
LONG BenchTracks(kvengine::_tmixercb* r, DWORD message, void*, DWORD_PTR port, DWORD_PTR a4, DWORD_PTR a10,
                 DWORD_PTR, DWORD_PTR) {
  // Other messages must return before a4 is taken for a sample buffer.
  if (message < 22 || message > 26) return 0;
  auto* out = reinterpret_cast<float*>(a4);
  // The request counts frames and the buffer holds interleaved samples: 512 frames in 5.1 are
  // 3,072 floats.
  const size_t n = static_cast<size_t>(a10) * r->format.nChannels;
  // Only the low four bits count, so the base stays within 0 to 0.015; port 9 with track 7 gives
  // 0.009 + 0.0007 = 0.0097.
  const float base = 0.001f * static_cast<float>(port & 15);
  std::fill(out, out + n, 0.0f);
  for (int t = 0; t < kBenchTracksPerBus; ++t) {
    const float level = base + 0.0001f * static_cast<float>(t);
    for (size_t i = 0; i < n; ++i) out[i] += level;
  }
  return static_cast<LONG>(a10);
}

void BM_RenderPass(benchmark::State& state) {
  const DWORD rate = static_cast<DWORD>(state.range(0));
  const WORD channels = static_cast<WORD>(state.range(1));
  // Benchmark arguments are integers, so varispeed arrives in tenths: 15 means 1.5.
  const double varispeed = static_cast<double>(state.range(2)) / 10.0;
  WAVEFORMATEX f{};
  // Tag 3 is IEEE float, which BenchTracks relies on when it writes floats.
  f.wFormatTag = 3;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 32;
  f.nBlockAlign = static_cast<WORD>(4 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;

  kvengine::KvRenderContext ctx;
  ctx.SetFormat(f);
  ctx.source = &BenchTracks;
  auto* device = new BenchWaveOut();
  auto* hw = new kvengine::CKvHardwarePort(&ctx);
  hw->SetDevice(device, kBenchBlock);
  std::vector<kvengine::CKvMixerBus*> buses;
  // The target must exist before a bus is routed to it, so the main bus is added first.
  auto add = [&](EBUSTYPE type, kvengine::CKvMixerPort* target, DWORD_PTR user) {
    auto* b = new kvengine::CKvMixerBus(&ctx, type);
    b->SetUserValue(user);
    b->Route(target, 3);
    buses.push_back(b);
    (type == KVBUS_FX ? ctx.fx : ctx.mainSub).push_back(b);
    return b;
  };
  auto* main = add(KVBUS_MAIN, hw, 0);
  for (int i = 1; i <= 8; ++i) add(KVBUS_SUB, main, static_cast<DWORD_PTR>(i));
  // User values 9 to 12 follow the sub buses' 1 to 8, so all stay distinct in the four bits
  // BenchTracks keeps.
  for (int i = 0; i < 4; ++i) add(KVBUS_FX, main, static_cast<DWORD_PTR>(9 + i));
  for (auto* b : buses) b->Connect(f, false);
  for (auto* b : buses) b->SetFlags(kvengine::kPortResetForPlay | kvengine::kPortStarted);
  hw->SetFlags(kvengine::kPortResetForPlay | kvengine::kPortStarted);
  hw->StartStream();
  hw->SetRate(varispeed, 0);
  hw->BeginPlayAt(0, 0);
  ctx.engineState |= kvengine::kEsDeviceActive;
  ctx.transportState |= kvengine::kTsPlaying;

  std::vector<float> out(static_cast<size_t>(kBenchBlock) * channels);
  std::vector<double> times;
  // Reserving up front keeps reallocation out of the run; once the capacity is reached, further
  // block times are dropped.
  times.reserve(1 << 16);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ctx.RenderBlock(hw, out.data(), kBenchBlock, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(out.data());
    if (times.size() < times.capacity()) times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  // 512 frames last 11.6 ms at 44.1 kHz and 5.33 ms at 96 kHz, whatever the varispeed.
  const double budget = static_cast<double>(kBenchBlock) / static_cast<double>(rate);
  if (!times.empty()) {
    state.counters["median_share"] = times[times.size() / 2] / budget;
    // With 1,000 times or fewer this is the slowest block.
    state.counters["p999_share"] = times[std::min(times.size() - 1, times.size() * 999 / 1000)] / budget;
  }
  // Every bus is disconnected before any is released, because the main bus, first in the list,
  // goes before those routed into it.
  for (auto* b : buses) b->Disconnect();
  for (auto* b : buses) b->Release();
  hw->Disconnect();
  hw->Release();
  device->Release();
}
BENCHMARK(BM_RenderPass)->ArgsProduct({{44100, 96000}, {2, 6}, {10, 15}});

}  // namespace
