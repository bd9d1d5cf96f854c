/*
 * Picks, for a pair of sample types, a function that converts one channel of an interleaved buffer
 * into one channel of another. Ordinary pairs come from a 9 by 9 table built at compile time;
 * pairs with a 32-bit word type on one side come from explicit switches. KvAudio_CopyChannels runs
 * the chosen function once for each source channel that the map sends to a valid destination, and
 * gives the whole job to KvAudio_Copy when there is no map or the channel counts match.
 */
#include "tarnk/dsp/kernels/channelcopy.h"

#include <array>
#include <cstring>
#include <utility>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/copy_rules.h"

namespace kvdsp {
namespace {

// The ids of the ordinary pairs, and which of them have a kernel.
constexpr int kIds[9] = {16, 17, 18, 19, 32, 33, 48, 49, 65};

// Type 65 pairs only with 16 to 19 and 32, in either direction and not with itself; the other
// eight types all pair with each other.
constexpr bool HasKernel(int d, int s) {
  if (d == 65) return s == 16 || s == 17 || s == 18 || s == 19 || s == 32;
  if (s == 65) return d == 16 || d == 17 || d == 18 || d == 19 || d == 32;
  return true;
}

template <int D, int S>
void CopyChannelKernel(void* dv, DWORD dch, DWORD dc, const void* sv, DWORD sch, DWORD sc, DWORD frames) {
  if (frames == 0) return;
  auto* d = static_cast<u8*>(dv) + static_cast<size_t>(dc) * Sample<D>::kBytes;
  const auto* s = static_cast<const u8*>(sv) + static_cast<size_t>(sc) * Sample<S>::kBytes;
  // Copying forward within one buffer toward wider frames would overwrite
  // source frames before they are read.
  if constexpr (D == S || (D == 18 && S == 65) || (D == 65 && S == 18))
    if (d == s && dch > sch) return;
  // The steps cover whole frames, so the other channels of the destination are left as they are.
  const size_t dstep = static_cast<size_t>(dch) * Sample<D>::kBytes;
  const size_t sstep = static_cast<size_t>(sch) * Sample<S>::kBytes;
  for (DWORD k = 0; k < frames; ++k, d += dstep, s += sstep) {
    if constexpr (D == S)
      std::memmove(d, s, Sample<D>::kBytes);
    else
      UnitySample<D, S>(d, s);
  }
}

// The 32-bit word types: 128 holds a 16-bit sample, 129 a 24-bit one, each
// sign-extended into the word.
enum Word { kW16 = 128, kW24 = 129 };

template <int T>
constexpr int Bytes() {
  if constexpr (T == kW16 || T == kW24)
    return 4;
  else
    return Sample<T>::kBytes;
}

// The branch is chosen at compile time from D and S. A pair without a branch would store nothing,
// or an unset v, so CopyChannelsKernel must name only the pairs handled here.
template <int D, int S>
void WordKernel(void* dv, DWORD dch, DWORD dc, const void* sv, DWORD sch, DWORD sc, DWORD frames) {
  if (frames == 0) return;
  constexpr int bd = Bytes<D>(), bs = Bytes<S>();
  auto* d = static_cast<u8*>(dv) + static_cast<size_t>(dc) * bd;
  const auto* s = static_cast<const u8*>(sv) + static_cast<size_t>(sc) * bs;
  const size_t dstep = static_cast<size_t>(dch) * bd, sstep = static_cast<size_t>(sch) * bs;
  for (DWORD k = 0; k < frames; ++k, d += dstep, s += sstep) {
    if constexpr (S == kW16) {
      const uint32_t w = Load32(s);
      // Only the low half of the word counts: 0x1234FFFF reads as -1.
      const int32_t v16 = static_cast<int16_t>(w);
      if constexpr (D == 17) Sample<17>::Write(d, v16);
      if constexpr (D == 18) Sample<18>::Write(d, v16 * 256);
      if constexpr (D == 19) Store32(d, w << 16);
      // Shifts the whole word, so the top byte comes from the sign extension: -1 becomes
      // 0xFFFFFF00, which is -256.
      if constexpr (D == 48) Store32(d, w << 8);
      if constexpr (D == 32 || D == 33) Sample<D>::WriteF(d, v16 * 3.0517578125e-5);
    } else if constexpr (S == kW24) {
      const int32_t w = static_cast<int32_t>(Load32(s));
      // The arithmetic shift rounds down: 255 gives 0 and -1 stays -1.
      if constexpr (D == 17) Sample<17>::Write(d, w >> 8);
      if constexpr (D == 18) Sample<18>::Write(d, w);
      if constexpr (D == 32 || D == 33) Sample<D>::WriteF(d, w * 1.1920928955078125e-7);
    } else if constexpr (D == kW16) {
      int32_t v;
      if constexpr (S == 17) v = Sample<17>::Read(s);
      if constexpr (S == 18) v = Sample<18>::Read(s) >> 8;
      // The limits matter at the top end: 1.0 scales to 32768, one more than 16 bits can hold.
      if constexpr (S == 32) v = TruncLimit(Sample<32>::ReadF(s) * 32768.0, -32768, 32767);
      Store32(d, static_cast<uint32_t>(v));
    } else {
      int32_t v;
      if constexpr (S == 17) v = Sample<17>::Read(s) * 256;
      if constexpr (S == 18) v = Sample<18>::Read(s);
      if constexpr (S == 32) v = TruncLimit(Sample<32>::ReadF(s) * 8388608.0, -8388608, 8388607);
      Store32(d, static_cast<uint32_t>(v));
    }
  }
}

template <size_t... I>
constexpr std::array<KVCOPYCHANNELSFUNC, 81> ChannelCopyTable(std::index_sequence<I...>) {
  return {(HasKernel(kIds[I / 9], kIds[I % 9]) ? &CopyChannelKernel<kIds[I / 9], kIds[I % 9]> : nullptr)...};
}
constexpr auto kChannelCopyKernels = ChannelCopyTable(std::make_index_sequence<81>());

int Index(KVSAMPLETYPE t) {
  for (int i = 0; i < 9; ++i)
    if (kIds[i] == t) return i;
  return -1;
}

}  // namespace

// Word sources are settled first, so a word type copied to a word type ends in a default branch
// and has no kernel.
KVCOPYCHANNELSFUNC CopyChannelsKernel(KVSAMPLETYPE d, KVSAMPLETYPE s) {
  switch (s) {
    case kW16:
      switch (d) {
        case 17: return &WordKernel<17, kW16>;
        case 18: return &WordKernel<18, kW16>;
        case 19: return &WordKernel<19, kW16>;
        case 32: return &WordKernel<32, kW16>;
        case 33: return &WordKernel<33, kW16>;
        case 48: return &WordKernel<48, kW16>;
        default: return nullptr;
      }
    case kW24:
      switch (d) {
        case 17: return &WordKernel<17, kW24>;
        case 18: return &WordKernel<18, kW24>;
        case 32: return &WordKernel<32, kW24>;
        case 33: return &WordKernel<33, kW24>;
        default: return nullptr;
      }
    default:
      break;
  }
  if (d == kW16 || d == kW24) {
    if (s == 17) return d == kW16 ? &WordKernel<kW16, 17> : &WordKernel<kW24, 17>;
    if (s == 18) return d == kW16 ? &WordKernel<kW16, 18> : &WordKernel<kW24, 18>;
    if (s == 32) return d == kW16 ? &WordKernel<kW16, 32> : &WordKernel<kW24, 32>;
    return nullptr;
  }
  const int di = Index(d), si = Index(s);
  if (di < 0 || si < 0) return nullptr;
  return kChannelCopyKernels[di * 9 + si];
}

}  // namespace kvdsp

KVCOPYCHANNELSFUNC KvAudio_GetCopyChannelsFunction(const WAVEFORMATEX* d, const WAVEFORMATEX* s) {
  return kvdsp::CopyChannelsKernel(KvAudio_GetSampleType(d), KvAudio_GetSampleType(s));
}

HRESULT KvAudio_CopyChannels(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, DWORD frames,
                             const LONG* map) {
  // With equal channel counts the map is not read, and channels keep their places.
  if (!map || df->nChannels == sf->nChannels) {
    // The copy kernels count frames as a signed number.
    if (frames > 0x7FFFFFFFu) return E_INVALIDARG;
    return KvAudio_Copy(df, d, sf, s, static_cast<LONG>(frames), 1.0f);
  }
  if (frames == 0) return S_OK;
  KVCOPYCHANNELSFUNC k = KvAudio_GetCopyChannelsFunction(df, sf);
  if (!k) return E_NOTIMPL;
  const LONG dch = df->nChannels;
  // The map is indexed by source channel. From three channels to two, {0, 1, -1} drops the third.
  // If two sources name one destination the later one overwrites the earlier, without mixing, and
  // a destination nobody names keeps its old contents.
  for (LONG i = 0; i < sf->nChannels; ++i) {
    const LONG m = map[i];
    if (m >= 0 && m < dch) k(d, dch, m, s, sf->nChannels, i, frames);
  }
  return S_OK;
}
