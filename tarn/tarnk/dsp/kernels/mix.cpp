/*
 * Adds blocks of samples into a destination with a repeating set of channel gains. One template is
 * instantiated for all 64 pairs of eight sample types and laid out in a table. A lookup turns the
 * two formats into type ids, prefers a vector kernel at the level the processor allows, and falls
 * back to the table. KvAudio_Mix converts frames to samples before calling the result.
 */
#include "tarnk/dsp/kernels/mix.h"

#include <array>
#include <utility>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/kernels/mix_sample.h"
#include "tarnk/dsp/kernels/mix_vector.h"

namespace kvdsp {
namespace {

template <int D, int S>
void MixKernelT(void* dv, const void* sv, LONG n, DWORD channels, const double* gains) {
  if (n <= 0 || channels == 0) return;
  // Mixing a buffer into itself leaves it as it is, except for the 24-bit
  // packed and 32-bit types, which double it.
  if constexpr (D == S && D != KVSAMPLETYPE_PCM24 && D != KVSAMPLETYPE_PCM32)
    if (dv == sv) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  DWORD c = 0;
  // n counts samples, not frames, so the gain index wraps after each frame; gains must hold one
  // value per channel.
  for (LONG i = 0; i < n; ++i) {
    MixSample<D, S>(d, s, gains[c]);
    d += Sample<D>::kBytes;
    s += Sample<S>::kBytes;
    if (++c == channels) c = 0;
  }
}

template <size_t... I>
constexpr std::array<KVMIXFUNC, 64> MixTable(std::index_sequence<I...>) {
  // Destination is the major index: entry 35 is destination 32 from source 19, the same di * 8 +
  // si that MixKernel computes.
  return {&MixKernelT<kMixTypeIds[I / 8], kMixTypeIds[I % 8]>...};
}
constexpr auto kMixKernels = MixTable(std::make_index_sequence<64>());

}  // namespace

extern const KVMIXFUNC Mix_F32_F32 = &MixKernelT<KVSAMPLETYPE_FLOAT32, KVSAMPLETYPE_FLOAT32>;
extern const KVMIXFUNC Mix_F64_F32 = &MixKernelT<KVSAMPLETYPE_FLOAT64, KVSAMPLETYPE_FLOAT32>;
extern const KVMIXFUNC Mix_F64_F64 = &MixKernelT<KVSAMPLETYPE_FLOAT64, KVSAMPLETYPE_FLOAT64>;

int MixTypeIndex(KVSAMPLETYPE t) {
  for (int i = 0; i < 8; ++i)
    if (kMixTypeIds[i] == t) return i;
  return -1;
}

KVMIXFUNC MixKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  const int di = MixTypeIndex(d), si = MixTypeIndex(s);
  if (di < 0 || si < 0) return nullptr;
  return kMixKernels[di * 8 + si];
}

KVMIXFUNC FastestMixKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  KVMIXFUNC portable = MixKernel(d, s);
  // A pair without a portable kernel is refused before any vector version is asked for.
  if (!portable) return nullptr;
  KVMIXFUNC vector = nullptr;
  switch (ChooseVectorLevel()) {
    case VectorLevel::kAvx2: vector = Avx2MixKernel(d, s); break;
    case VectorLevel::kSse2: vector = Sse2MixKernel(d, s); break;
    case VectorLevel::kPortable: break;
  }
  // The vector lookups return null for pairs they do not serve, which then take the portable
  // kernel.
  return vector ? vector : portable;
}

}  // namespace kvdsp

KVMIXFUNC KvAudio_GetMixFunction(const WAVEFORMATEX* d, const WAVEFORMATEX* s) {
  return kvdsp::FastestMixKernel(KvAudio_GetSampleType(d), KvAudio_GetSampleType(s));
}

HRESULT KvAudio_Mix(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, LONG frames,
                    const double* gains) {
  if (frames == 0) return S_OK;
  KVMIXFUNC k = KvAudio_GetMixFunction(df, sf);
  if (!k) return E_NOTIMPL;
  const LONG n = kvdsp::SampleCount(sf, frames);
  // A negative count from a positive frame count is refused here; the kernel would silently mix
  // nothing.
  if (n < 0 && frames > 0) return E_INVALIDARG;
  k(d, s, n, sf->nChannels, gains);
  return S_OK;
}
