// Throughput of the sample kernels on the engine's hottest roads: float mix
// buffers to device formats (each processor version), 16-bit files to float,
// and mixing tracks into a float bus.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/kernels/mix.h"

namespace {

constexpr LONG kSamples = 4096;  // a 2048-frame stereo block

std::vector<float> FloatBlock() {
  std::vector<float> f(kSamples);
  for (LONG i = 0; i < kSamples; ++i) f[i] = static_cast<float>((i * 7919 % 2001 - 1000) / 1000.0);
  return f;
}

// Arguments: destination type, source type, feature word.
void BM_Copy(benchmark::State& state) {
  const KVSAMPLETYPE d = static_cast<KVSAMPLETYPE>(state.range(0)), s = static_cast<KVSAMPLETYPE>(state.range(1));
  KvDsp_SetCpuFeaturesOverride(static_cast<LONG>(state.range(2)));
  KVCOPYFUNC k = KvAudio_GetCopyFunction2(d, s);
  KvDsp_SetCpuFeaturesOverride(-1);
  std::vector<uint8_t> src(kSamples * 8), dst(kSamples * 8);
  const auto f = FloatBlock();
  for (LONG i = 0; i < kSamples; ++i) {
    if (s == 32) reinterpret_cast<float*>(src.data())[i] = f[i];
    if (s == 33) reinterpret_cast<double*>(src.data())[i] = f[i];
    if (s == 17) reinterpret_cast<int16_t*>(src.data())[i] = static_cast<int16_t>(f[i] * 32000);
  }
  for (auto _ : state) {
    k(dst.data(), src.data(), kSamples, 0.8f);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Copy)
    ->ArgsProduct({{17}, {32, 33}, {0x00, 0x14, 0x76}})
    ->ArgsProduct({{18, 16}, {32}, {0x00, 0x76}})
    ->ArgsProduct({{32, 33}, {17}, {0x00, 0x76}});

void BM_MixFloatBus(benchmark::State& state) {
  const KVSAMPLETYPE s = static_cast<KVSAMPLETYPE>(state.range(0));
  WAVEFORMATEX df{}, sf{};
  df.wFormatTag = 3;
  df.wBitsPerSample = 32;
  sf.wFormatTag = KvAudio_FormatTagFromSampleType(s);
  sf.wBitsPerSample = KvAudio_BitsFromSampleType(s);
  df.nChannels = sf.nChannels = 2;
  KVMIXFUNC k = KvAudio_GetMixFunction(&df, &sf);
  std::vector<uint8_t> src(kSamples * 4, 0x11);
  std::vector<float> dst(kSamples, 0.0f);
  const double gains[2] = {0.7, 1.0};
  for (auto _ : state) {
    k(dst.data(), src.data(), kSamples, 2, gains);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MixFloatBus)->Arg(17)->Arg(32);

void BM_Deinterleave(benchmark::State& state) {
  KvDsp_SetCpuFeaturesOverride(static_cast<LONG>(state.range(0)));
  const auto f = FloatBlock();
  std::vector<float> l(kSamples / 2), r(kSamples / 2);
  for (auto _ : state) {
    KvAudio_DeInterleave(l.data(), r.data(), f.data(), 32, kSamples / 2);
    benchmark::DoNotOptimize(l.data());
  }
  KvDsp_SetCpuFeaturesOverride(-1);
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Deinterleave)->Arg(0x00)->Arg(0x76);

}  // namespace
