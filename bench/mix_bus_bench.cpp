// Mixing a 16-bit track into a float bus beside the outside anchor for the
// same conversion: libsamplerate's src_short_to_float_array (when
// installed), which only converts where the mix also adds and scales.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/muldiv.h"

#if TARN_BENCH_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

// Times a mix of 16-bit samples into a float bus, the library conversion of the same samples when
// it is available, and a rounding multiply-divide on its own. Both sample benchmarks take their
// input from ShortBlock and count samples as items, so their rates compare directly.
constexpr int kBusSamples = 4096;  // a 2048-frame stereo block

std::vector<int16_t> ShortBlock() {
  std::vector<int16_t> s(kBusSamples);
  // The odd multiplier gives 4,096 different values spread over the 16-bit range: -32768, then
  // -24849, and so on. The largest product, about 32.4 million, fits an int.
  for (int i = 0; i < kBusSamples; ++i) s[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  return s;
}

void BM_MixShortIntoFloatBus(benchmark::State& state) {
  WAVEFORMATEX bus{}, track{};
  // Format tag 3 is IEEE float and 1 is integer PCM.
  bus.wFormatTag = 3;
  bus.wBitsPerSample = 32;
  track.wFormatTag = 1;
  track.wBitsPerSample = 16;
  bus.nChannels = track.nChannels = 2;
  KVMIXFUNC mix = KvAudio_GetMixFunction(&bus, &track);
  const auto src = ShortBlock();
  std::vector<float> dst(kBusSamples, 0.0f);
  const double gains[2] = {1.0, 1.0};
  for (auto _ : state) {
    mix(dst.data(), src.data(), kBusSamples, 2, gains);
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the written samples as read, so the stores stay in the loop.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBusSamples);
}
BENCHMARK(BM_MixShortIntoFloatBus);

#if TARN_BENCH_SAMPLERATE
void BM_AnchorSrcShortToFloat(benchmark::State& state) {
  const auto src = ShortBlock();
  std::vector<float> dst(kBusSamples, 0.0f);
  for (auto _ : state) {
    src_short_to_float_array(src.data(), dst.data(), kBusSamples);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBusSamples);
}
BENCHMARK(BM_AnchorSrcShortToFloat);
#endif

void BM_MulDivRound(benchmark::State& state) {
  LONG acc = 0;
  for (auto _ : state) {
    // The divisor cycles through 1 to 8 and is never zero: i = 7 gives 8, i = 8 gives 1.
    for (LONG i = 1; i <= 1024; ++i) acc += KvMulDivRound(i, 37, (i & 7) + 1);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MulDivRound);

}  // namespace
