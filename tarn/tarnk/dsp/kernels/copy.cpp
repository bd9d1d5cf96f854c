/*
 * Builds a table of conversion kernels at compile time, one per pair of sample types, and picks
 * from it at run time. KvAudio_Copy turns two formats into sample types, gets a kernel, converts
 * frames to a sample count and runs the kernel once over the block. The selector replaces the
 * plain kernel with a processor version for a few pairs, but only after the table has shown that
 * the pair exists.
 */
#include "tarnk/dsp/kernels/copy.h"

#include <array>
#include <climits>
#include <cstring>
#include <utility>

#include "tarnk/dsp/kernels/copy_rules.h"
#include "tarnk/dsp/kernels/cpufeatures.h"

namespace kvdsp {
namespace {

// Widening pairs run from the last sample so that they can convert in place;
// the big-endian 32-bit destination does as well.
template <int D, int S, typename F>
inline void ForEachSample(u8* d, const u8* s, LONG n, F&& f) {
  constexpr int bd = Sample<D>::kBytes, bs = Sample<S>::kBytes;
  // From 16-bit to float in place, sample 0 fills bytes 0-3 and would destroy source sample 1 in
  // bytes 2-3 if the loop ran forward.
  if constexpr (bd > bs || D == KVSAMPLETYPE_PCM32BE) {
    for (LONG i = n - 1; i >= 0; --i) f(d + static_cast<size_t>(i) * bd, s + static_cast<size_t>(i) * bs);
  } else {
    for (LONG i = 0; i < n; ++i) f(d + static_cast<size_t>(i) * bd, s + static_cast<size_t>(i) * bs);
  }
}

template <int D, int S>
void CopyKernel(void* dv, const void* sv, LONG n, float gain) {
  // A negative count cast to size_t would give memmove an enormous length.
  if (n <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  const double g = gain;
  if (g == 1.0) {
    if constexpr (D == S) {
      if (d != s) std::memmove(d, s, static_cast<size_t>(n) * Sample<D>::kBytes);
    } else {
      ForEachSample<D, S>(d, s, n, [](u8* dp, const u8* sp) { UnitySample<D, S>(dp, sp); });
    }
    return;
  }
  ForEachSample<D, S>(d, s, n, [g](u8* dp, const u8* sp) { GainSample<D, S>(dp, sp, g); });
}

template <size_t DI, size_t SI>
constexpr KVCOPYFUNC KernelAt() {
  constexpr int d = kTypeIds[DI], s = kTypeIds[SI];
  // The discarded branch is never instantiated, so an excluded pair, such as destination 64 from
  // source 48, just leaves a null entry.
  if constexpr (HasCopyKernel(d, s))
    return &CopyKernel<d, s>;
  else
    return nullptr;
}

template <size_t DI, size_t... SI>
constexpr std::array<KVCOPYFUNC, 11> Row(std::index_sequence<SI...>) {
  return {KernelAt<DI, SI>()...};
}
template <size_t... DI>
constexpr std::array<std::array<KVCOPYFUNC, 11>, 11> CopyTable(std::index_sequence<DI...>) {
  return {Row<DI>(std::make_index_sequence<11>())...};
}
// Indexed by destination, then source. The bound 11 recurs in Row and CopyTable, so change them
// together.
constexpr auto kCopyKernels = CopyTable(std::make_index_sequence<11>());

}  // namespace

KVCOPYFUNC PlainCopyKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  const int di = TypeIndex(d), si = TypeIndex(s);
  if (di < 0 || si < 0) return nullptr;
  return kCopyKernels[di][si];
}

LONG SampleCount(const WAVEFORMATEX* f, LONG frames) {
  const int64_t n = static_cast<int64_t>(f->nChannels) * frames;
  // Two channels of 1073741824 frames make 2147483648 samples, one more than a LONG holds, and
  // give -1.
  if (f->nChannels == 0 || n > INT32_MAX || n < INT32_MIN) return -1;
  return static_cast<LONG>(n);
}

}  // namespace kvdsp

KVCOPYFUNC KvAudio_GetCopyFunction2(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  KVCOPYFUNC plain = kvdsp::PlainCopyKernel(d, s);
  if (!plain) return nullptr;
  const bool toInt = d == 16 || d == 17 || d == 18;
  if ((toInt && (s == 32 || s == 33)) || (d == 32 && s == 17)) {
    DWORD c = KvDsp_CpuFeatures(KVCPU_CLASS_MASK);
    // The cap lets the test for 6 below cover higher classes too.
    if (c > 6) c = 6;
    // Where the vector version serves, AVX2 takes its place when it runs.
    const bool avx2 = KvDsp_CpuFeatures(KVDSP_CPU_AVX2) != 0;
    // Avx2CopyKernel returns null for double sources, so 33 stays with the vector version.
    auto vector = [&] { return avx2 && s != 33 ? kvdsp::Avx2CopyKernel(d, s) : kvdsp::VectorCopyKernel(d, s); };
    if (s == 32) return c >= 5 ? vector() : c >= 2 ? kvdsp::TruncatingCopyKernel(d, s) : plain;
    if (s == 33) return c == 6 ? vector() : c >= 2 ? kvdsp::TruncatingCopyKernel(d, s) : plain;
    // Only 16-bit to float gets here, and it has no truncating version.
    return c >= 5 ? vector() : plain;
  }
  if (d == 33 && s == 17 && KvDsp_CpuFeatures(0xF0) & KVCPU_SSE2) return kvdsp::VectorCopyKernel(d, s);
  // 24-bit files to float: an AVX2 version only.
  if (d == 32 && s == 18 && KvDsp_CpuFeatures(KVDSP_CPU_AVX2)) return kvdsp::Avx2CopyKernel(d, s);
  return plain;
}

KVCOPYFUNC KvAudio_GetCopyFunction(const WAVEFORMATEX* d, const WAVEFORMATEX* s) {
  return KvAudio_GetCopyFunction2(KvAudio_GetSampleType(d), KvAudio_GetSampleType(s));
}

HRESULT KvAudio_Copy(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, LONG frames,
                     float gain) {
  // Succeeds before either format is read, even for a pair without a kernel.
  if (frames == 0) return S_OK;
  KVCOPYFUNC k = KvAudio_GetCopyFunction(df, sf);
  if (!k) return E_NOTIMPL;
  // A channel count that cannot describe the block (0, or a product beyond
  // the kernels' count) is refused rather than converted partly.
  const LONG n = kvdsp::SampleCount(sf, frames);
  // A negative frame count passes this test and returns S_OK, as kernels ignore counts below 1.
  if (n < 0 && frames > 0) return E_INVALIDARG;
  k(d, s, n, gain);
  return S_OK;
}
