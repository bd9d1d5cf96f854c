// Throughput of the sample kernels on the engine's hottest roads: float mix
// buffers to device formats (each processor version), 16-bit files to float,
// and mixing tracks into a float bus. Each stands beside BM_Memcpy of the
// bytes its wider side moves (16 KiB for a 4,096-sample float block), the
// anchor the kernels' speed is judged against.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstring>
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

// The anchor: memcpy of argument bytes.
void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(bytes, 0x11), dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(kSamples * 4)->Arg(kSamples * 8);

// Processor time in nanoseconds: the benchmark and its anchor are timed by
// the processor time they take, so a core shared with other work does not
// tilt their ratio.
double CpuNanos() { return static_cast<double>(std::clock()) * (1e9 / CLOCKS_PER_SEC); }

// Nanoseconds of one memcpy of bytes: the median of five timed runs of many
// copies, taken in the same process right after the kernel it anchors.
double MemcpyNanos(size_t bytes) {
  std::vector<uint8_t> src(bytes, 0x11), dst(bytes);
  constexpr int kReps = 20000;
  double runs[5];
  for (double& r : runs) {
    const double t0 = CpuNanos();
    for (int i = 0; i < kReps; ++i) {
      std::memcpy(dst.data(), src.data(), bytes);
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
    r = (CpuNanos() - t0) / kReps;
  }
  std::sort(runs, runs + 5);
  return runs[2];
}

// Times the state loop itself and reports it as a multiple of memcpy of the
// same bytes ("x_memcpy": 2 means twice memcpy's time).
class AnchorClock {
 public:
  explicit AnchorClock(size_t bytes) : bytes_(bytes), t0_(CpuNanos()) {}
  void Report(benchmark::State& state) const {
    const double ns = (CpuNanos() - t0_) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["x_memcpy"] = ns / MemcpyNanos(bytes_);
  }

 private:
  size_t bytes_;
  double t0_;
};

// Arguments: destination type, source type, feature word (0x10076 adds AVX2
// where the machine runs it; -1 is the machine's own choice).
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
    if (s == 18) {
      const int32_t v = static_cast<int32_t>(f[i] * 8000000);
      std::memcpy(src.data() + 3 * static_cast<size_t>(i), &v, 3);
    }
  }
  const AnchorClock clock(kSamples * std::max(KvAudio_BytesFromSampleType(d), KvAudio_BytesFromSampleType(s)));
  for (auto _ : state) {
    k(dst.data(), src.data(), kSamples, 0.8f);
    benchmark::DoNotOptimize(dst.data());
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Copy)
    ->ArgsProduct({{17}, {32, 33}, {0x00, 0x14, 0x76, 0x10076}})
    ->ArgsProduct({{18, 16}, {32}, {0x00, 0x76, 0x10076}})
    ->ArgsProduct({{32, 33}, {17}, {0x00, 0x76, 0x10076}})
    ->ArgsProduct({{32}, {18}, {0x00, 0x10076}});

// Arguments: source type, feature word.
void BM_MixFloatBus(benchmark::State& state) {
  const KVSAMPLETYPE s = static_cast<KVSAMPLETYPE>(state.range(0));
  KvDsp_SetCpuFeaturesOverride(static_cast<LONG>(state.range(1)));
  WAVEFORMATEX df{}, sf{};
  df.wFormatTag = 3;
  df.wBitsPerSample = 32;
  sf.wFormatTag = KvAudio_FormatTagFromSampleType(s);
  sf.wBitsPerSample = KvAudio_BitsFromSampleType(s);
  df.nChannels = sf.nChannels = 2;
  KVMIXFUNC k = KvAudio_GetMixFunction(&df, &sf);
  KvDsp_SetCpuFeaturesOverride(-1);
  std::vector<uint8_t> src(kSamples * 4, 0x11);
  std::vector<float> dst(kSamples, 0.0f);
  const double gains[2] = {0.7, 1.0};
  const AnchorClock clock(kSamples * sizeof(float));
  for (auto _ : state) {
    k(dst.data(), src.data(), kSamples, 2, gains);
    benchmark::DoNotOptimize(dst.data());
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MixFloatBus)->ArgsProduct({{17, 32}, {0x00, 0x76, 0x10076}});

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
