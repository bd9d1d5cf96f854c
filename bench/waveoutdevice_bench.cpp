// The whole-device wave output's per-buffer stretch: one refill of 11,025
// stereo 16-bit frames made 1% longer (a device measured 1% fast), as the
// output converts each buffer it writes, beside libsamplerate's linear
// converter doing the same stretch of the same buffer in the same run
// (its 16-bit to float and back conversions included, since the device's
// buffers are 16-bit). Counters: Mframes_s (source frames per second) of
// ours and of the anchor, and speed_vs_anchor (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarnk/dsp/resampling/resample.h"

#ifdef TARN_BENCH_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

constexpr LONG kWoSource = 11025;
constexpr double kWoFactor = 1.01;  // 2 - ratio, for a ratio of 0.99

void BM_WaveOutStretch(benchmark::State& state) {
  const LONG destination = static_cast<LONG>(kWoSource * kWoFactor);
  std::vector<int16_t> source(static_cast<size_t>(kWoSource) * 2), out(static_cast<size_t>(destination) * 2);
  for (LONG i = 0; i < kWoSource; ++i) {
    const double v = 0.5 * std::sin(i * 0.031);
    source[2 * i] = static_cast<int16_t>(v * 32767);
    source[2 * i + 1] = static_cast<int16_t>(-v * 32767);
  }
  HKVRESAMPLE r = nullptr;
  if (FAILED(KvAudio_ResampleOpen(&r, KVSAMPLETYPE_PCM16, 44100, 44100, 2, 0))) {
    state.SkipWithError("no converter");
    return;
  }
#ifdef TARN_BENCH_SAMPLERATE
  int err = 0;
  SRC_STATE* src = src_new(SRC_LINEAR, 2, &err);
  std::vector<float> fin(source.size()), fout(out.size() + 64);
  std::vector<int16_t> anchorOut(out.size() + 64);
#endif
  using Clock = std::chrono::steady_clock;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const LONG made = KvAudio_ResampleStupid(r, out.data(), destination, source.data(), kWoSource);
    benchmark::DoNotOptimize(made);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
#ifdef TARN_BENCH_SAMPLERATE
    src_short_to_float_array(source.data(), fin.data(), static_cast<int>(fin.size()));
    SRC_DATA d{};
    d.data_in = fin.data();
    d.input_frames = kWoSource;
    d.data_out = fout.data();
    d.output_frames = static_cast<long>(fout.size() / 2);
    d.src_ratio = kWoFactor;
    d.end_of_input = 0;
    src_process(src, &d);
    src_float_to_short_array(fout.data(), anchorOut.data(), static_cast<int>(d.output_frames_gen * 2));
    benchmark::DoNotOptimize(d.output_frames_gen);
    benchmark::ClobberMemory();
#endif
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(o);
    oursSec += o;
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = static_cast<double>(state.iterations()) * kWoSource;
  state.counters["Mframes_s"] = frames / oursSec / 1e6;
#ifdef TARN_BENCH_SAMPLERATE
  if (anchorSec > 0) {
    state.counters["anchor_Mframes_s"] = frames / anchorSec / 1e6;
    state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  }
  src_delete(src);
#endif
  KvAudio_ResampleClose(r);
}
BENCHMARK(BM_WaveOutStretch)->UseManualTime();

}  // namespace
