// Throughput of the IIR cascade in frames per second: the converters' 8th-order
// low-pass and the playback's stereo filters, float and double, with and
// without the SSE2 stereo path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarnk/dsp/filters/iir.h"

namespace {

constexpr UINT kFrames = 2048;

// Arguments: order, channels, double (1) or float (0), SSE2 allowed (1).
void BM_IIRCascade(benchmark::State& state) {
  const UINT order = static_cast<UINT>(state.range(0)), channels = static_cast<UINT>(state.range(1));
  const bool dbl = state.range(2) != 0, simd = state.range(3) != 0;
  CKvIIR filter;
  if (filter.Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, order, 0.2, 0, 0, channels, simd ? 0 : KVIIR_FLAG_NOSIMD) != S_OK) {
    state.SkipWithError("design failed");
    return;
  }
  std::vector<double> d(kFrames * channels);
  std::vector<float> f(kFrames * channels);
  for (size_t i = 0; i < d.size(); ++i) f[i] = static_cast<float>(d[i] = std::sin(0.01 * i));
  for (auto _ : state) {
    if (dbl) filter.ProcessDouble(d.data(), d.data(), kFrames, 0);
    else filter.ProcessFloat(f.data(), f.data(), kFrames, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
  state.SetLabel("frames/s");
}
BENCHMARK(BM_IIRCascade)
    ->ArgNames({"order", "ch", "double", "sse2"})
    ->Args({8, 2, 1, 1})
    ->Args({8, 2, 1, 0})
    ->Args({8, 2, 0, 0})
    ->Args({4, 2, 0, 0})
    ->Args({11, 1, 0, 0})
    ->Args({3, 2, 0, 0});

}  // namespace
