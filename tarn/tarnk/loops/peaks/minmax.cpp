// Emitters: one sample type reduced to one peak width, in shapes for one, two
// and any number of channels.
#include <cfloat>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarnk/loops/peaks/peakkernels.h"
#include "tarnk/loops/peaks/peaksample.h"

namespace kvpeak {
namespace {

// Each channel's pair (smallest, largest) widened by n frames. A sample
// replaces the stored one only when its key is strictly beyond it, so the
// first of equal keys stays.
template <int ST, int CH>
void ReduceFramesPlain(BYTE* st, const BYTE* p, LONG n, LONG c) {
  using S = PeakSample<ST>;
  // The state holds raw samples in the input's own type, smallest then largest for each channel,
  // and their keys are worked out again at each comparison.
  for (LONG f = 0; f < n; ++f) {
    BYTE* pair = st;
    for (LONG ch = 0; ch < c; ++ch, pair += 2 * S::kBytes, p += S::kBytes) {
      auto k = S::Key(p);
      // Two separate tests, because the first sample after KvAudioPeak_InitMinMaxArray normally
      // has to replace both halves of the pair.
      if (k < S::Key(pair)) std::memcpy(pair, p, S::kBytes);
      if (k > S::Key(pair + S::kBytes)) std::memcpy(pair + S::kBytes, p, S::kBytes);
    }
  }
}

#if defined(__SSE2__)
// 16-bit samples of one or two channels eight at a time: a sample is its
// own key, so the pairs are plain minimum and maximum, whatever the order.
template <int CH>
void ReduceFrames16(BYTE* st, const BYTE* p, LONG n) {
  // Frames per vector: 8 for mono, 4 for stereo.
  constexpr LONG kPerVector = 8 / CH;
  int16_t lo[2], hi[2];
  for (int ch = 0; ch < CH; ++ch) {
    lo[ch] = LoadAs<int16_t>(st + 4 * ch);
    hi[ch] = LoadAs<int16_t>(st + 4 * ch + 2);
  }
  LONG f = 0;
  // Blocks shorter than two vectors go entirely through the scalar loop below.
  if (n >= 2 * kPerVector) {
    // For stereo the lanes alternate between the channels. The uint16_t casts keep the sign bits
    // of channel 0 from spilling into the half that belongs to channel 1.
    __m128i vlo = CH == 2 ? _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(lo[0]) | (static_cast<uint32_t>(static_cast<uint16_t>(lo[1])) << 16))) : _mm_set1_epi16(lo[0]);
    __m128i vhi = CH == 2 ? _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(hi[0]) | (static_cast<uint32_t>(static_cast<uint16_t>(hi[1])) << 16))) : _mm_set1_epi16(hi[0]);
    for (; f + kPerVector <= n; f += kPerVector) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * CH * f));
      vlo = _mm_min_epi16(vlo, x);
      vhi = _mm_max_epi16(vhi, x);
    }
    // Fold the lanes of each channel together.
    vlo = _mm_min_epi16(vlo, _mm_shuffle_epi32(vlo, 0x4E));
    // 0x4E swaps the 64-bit halves and 0xB1 the neighbouring 32-bit lanes, so after both folds the
    // lowest 32 bits cover the whole vector, with stereo channels still apart.
    vhi = _mm_max_epi16(vhi, _mm_shuffle_epi32(vhi, 0x4E));
    vlo = _mm_min_epi16(vlo, _mm_shuffle_epi32(vlo, 0xB1));
    vhi = _mm_max_epi16(vhi, _mm_shuffle_epi32(vhi, 0xB1));
    if (CH == 1) {
      // Mono needs one more fold, of the two 16-bit halves. The shift brings in zeros above, which
      // may spoil the upper half, but only the low 16 bits are used for mono.
      vlo = _mm_min_epi16(vlo, _mm_srli_epi32(vlo, 16));
      vhi = _mm_max_epi16(vhi, _mm_srli_epi32(vhi, 16));
    }
    const uint32_t l = static_cast<uint32_t>(_mm_cvtsi128_si32(vlo)), h = static_cast<uint32_t>(_mm_cvtsi128_si32(vhi));
    lo[0] = static_cast<int16_t>(l & 0xFFFF);
    hi[0] = static_cast<int16_t>(h & 0xFFFF);
    if (CH == 2) {
      lo[1] = static_cast<int16_t>(l >> 16);
      hi[1] = static_cast<int16_t>(h >> 16);
    }
  }
  // Takes what the vectors left over: of 21 mono frames, 16 go through vectors and 5 through here.
  for (; f < n; ++f)
    for (int ch = 0; ch < CH; ++ch) {
      const int16_t v = LoadAs<int16_t>(p + 2 * (CH * f + ch));
      if (v < lo[ch]) lo[ch] = v;
      if (v > hi[ch]) hi[ch] = v;
    }
  for (int ch = 0; ch < CH; ++ch) {
    StoreAs<int16_t>(st + 4 * ch, lo[ch]);
    StoreAs<int16_t>(st + 4 * ch + 2, hi[ch]);
  }
}
#endif

// Sends 16-bit mono and stereo to the vector version where SSE2 is available; both ways give the
// same pairs.
template <int ST, int CH>
void ReduceFrames(BYTE* st, const BYTE* p, LONG n, LONG c) {
#if defined(__SSE2__)
  if constexpr (ST == KVSAMPLETYPE_PCM16 && (CH == 1 || CH == 2)) {
    ReduceFrames16<CH>(st, p, n);
    return;
  }
#endif
  ReduceFramesPlain<ST, CH>(st, p, n, c);
}

// Builds one peak entry. Returns 1 when the entry is written and 0 when the block ran out first;
// samples, framesLeft, phase and state then hold the unfinished entry, and a call with the next
// block continues it. Step and phase are fixed point, with KVPEAK_FRAME_ONE for one frame.
template <int ST, int PT, int CH>
int Emit(void* output, LONG outIndex, LONG step, const BYTE** samples, LONG* framesLeft, LONG* phase, LONG channels,
         tKVAUDIOPEAK_SAMPLESMINMAX* state) {
  using S = PeakSample<ST>;
  const LONG c = CH ? CH : channels;
  // An entry must span at least one frame. As the phase carried over is less than one frame, each
  // finished entry then reads some frame of the current block, which the copy of the last frame
  // below relies on.
  if (step < KVPEAK_FRAME_ONE || c < 1) return 0;
  BYTE* st = reinterpret_cast<BYTE*>(state);
  const BYTE* p = *samples;
  LONG left = *framesLeft;
  LONGLONG ph = *phase;
  const size_t frameBytes = static_cast<size_t>(c) * S::kBytes;
  while (ph < step) {
    if (left <= 0) {
      *samples = p;
      *framesLeft = left;
      *phase = static_cast<LONG>(ph);
      return 0;
    }
    // The frames this entry still takes, as many as the block holds.
    const LONGLONG need = (step - ph + KVPEAK_FRAME_ONE - 1) / KVPEAK_FRAME_ONE;
    // The need is rounded up to whole frames. With a step of 2.5 frames the first entry takes 3
    // and leaves a phase of 0.5, the second takes 2 and leaves 0.
    const LONG n = need < left ? static_cast<LONG>(need) : left;
    ReduceFrames<ST, CH>(st, p, n, c);
    p += static_cast<size_t>(n) * frameBytes;
    ph += static_cast<LONGLONG>(n) * KVPEAK_FRAME_ONE;
    left -= n;
  }
  // The overshoot is kept rather than dropped, so fractional steps do not drift over a long file.
  ph -= step;
  using P = typename PeakOut<PT>::Value;
  // outIndex counts minimum and maximum pairs, not entries: a stereo entry fills pairs outIndex
  // and outIndex + 1.
  P* out = static_cast<P*>(output) + static_cast<size_t>(outIndex) * 2;
  const BYTE* last = p - frameBytes;
  BYTE* pair = st;
  for (LONG ch = 0; ch < c; ++ch, pair += 2 * S::kBytes) {
    out[2 * ch] = ToPeak<PT, ST>(pair);
    out[2 * ch + 1] = ToPeak<PT, ST>(pair + S::kBytes);
    // The next entry starts from the last frame of this one, so the ranges of neighbouring entries
    // meet and a drawn waveform has no gaps. The pair must be written out before it is replaced.
    std::memcpy(pair, last + ch * S::kBytes, S::kBytes);
    std::memcpy(pair + S::kBytes, last + ch * S::kBytes, S::kBytes);
  }
  *samples = p;
  *framesLeft = left;
  *phase = static_cast<LONG>(ph);
  return 1;
}

// Turns the common channel counts into compile-time constants; 0 stands for a count known only at
// run time.
template <int ST, int PT>
int EmitAny(void* output, LONG outIndex, LONG step, const BYTE** samples, LONG* framesLeft, LONG* phase,
            LONG channels, tKVAUDIOPEAK_SAMPLESMINMAX* state) {
  if (channels == 1) return Emit<ST, PT, 1>(output, outIndex, step, samples, framesLeft, phase, channels, state);
  if (channels == 2) return Emit<ST, PT, 2>(output, outIndex, step, samples, framesLeft, phase, channels, state);
  return Emit<ST, PT, 0>(output, outIndex, step, samples, framesLeft, phase, channels, state);
}

template <int ST>
KVPEAKMINMAXFUNC ForPeak(KVSAMPLETYPE peakType) {
  switch (peakType) {
    case KVSAMPLETYPE_PCM8S: return &EmitAny<ST, KVSAMPLETYPE_PCM8S>;
    case KVSAMPLETYPE_PCM16: return &EmitAny<ST, KVSAMPLETYPE_PCM16>;
    case KVSAMPLETYPE_FLOAT32: return &EmitAny<ST, KVSAMPLETYPE_FLOAT32>;
    default: return nullptr;
  }
}

// Pairs start inverted, with the largest value in the minimum slot and the smallest in the maximum
// slot, so that real samples take over both. Eight bytes hold the widest sample, a 64-bit float.
template <int ST>
void InitPairs(LONG channels, BYTE* st) {
  using S = PeakSample<ST>;
  BYTE lo[8], hi[8];
  S::Largest(lo);
  S::Smallest(hi);
  for (LONG ch = 0; ch < channels; ++ch, st += 2 * S::kBytes) {
    std::memcpy(st, lo, S::kBytes);
    std::memcpy(st + S::kBytes, hi, S::kBytes);
  }
}

// Converts the pairs without resetting them, unlike Emit, so accumulation can go on afterwards.
template <int ST, int PT>
void StateTyped(void* output, const BYTE* st, LONG c) {
  using S = PeakSample<ST>;
  auto* out = static_cast<typename PeakOut<PT>::Value*>(output);
  for (LONG ch = 0; ch < 2 * c; ++ch) out[ch] = ToPeak<PT, ST>(st + ch * S::kBytes);
}

template <int ST>
void StateFor(KVSAMPLETYPE peakType, void* output, const BYTE* st, LONG c) {
  switch (peakType) {
    case KVSAMPLETYPE_PCM8S: StateTyped<ST, KVSAMPLETYPE_PCM8S>(output, st, c); break;
    case KVSAMPLETYPE_PCM16: StateTyped<ST, KVSAMPLETYPE_PCM16>(output, st, c); break;
    case KVSAMPLETYPE_FLOAT32: StateTyped<ST, KVSAMPLETYPE_FLOAT32>(output, st, c); break;
    default: break;
  }
}

}  // namespace

// Writes the current pairs as peaks even when the entry is unfinished. An unsupported sample or
// peak type leaves the output untouched.
void StateToPeaks(KVSAMPLETYPE peakType, void* output, KVSAMPLETYPE sampleType,
                  const tKVAUDIOPEAK_SAMPLESMINMAX* state, LONG channels) {
  const BYTE* st = reinterpret_cast<const BYTE*>(state);
  peakType = NormalPeakType(peakType);
  switch (sampleType) {
    case KVSAMPLETYPE_PCM8: StateFor<KVSAMPLETYPE_PCM8>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_PCM8S: StateFor<KVSAMPLETYPE_PCM8S>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_PCM16: StateFor<KVSAMPLETYPE_PCM16>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_PCM24: StateFor<KVSAMPLETYPE_PCM24>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_PCM32: StateFor<KVSAMPLETYPE_PCM32>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_FLOAT32: StateFor<KVSAMPLETYPE_FLOAT32>(peakType, output, st, channels); break;
    case KVSAMPLETYPE_FLOAT64: StateFor<KVSAMPLETYPE_FLOAT64>(peakType, output, st, channels); break;
    default: break;
  }
}

// Bytes of state for one channel, twice the sample size, and 0 for an unknown type. A state buffer
// needs this many bytes times the number of channels.
int MinMaxPairSize(KVSAMPLETYPE type) {
  switch (type) {
    case KVSAMPLETYPE_PCM8: case KVSAMPLETYPE_PCM8S: return 2;
    case KVSAMPLETYPE_PCM16: case KVSAMPLETYPE_PCM16BE: return 4;
    case KVSAMPLETYPE_PCM24: case KVSAMPLETYPE_PCM24BE: return 6;
    case KVSAMPLETYPE_PCM32: case KVSAMPLETYPE_PCM32BE: case KVSAMPLETYPE_FLOAT32: return 8;
    case KVSAMPLETYPE_FLOAT64: return 16;
    default: return 0;
  }
}

}  // namespace kvpeak

using namespace kvpeak;

// Must run before the first emit unless the state is primed from stored peaks. Big-endian types
// share the pairs of their little-endian counterparts. An unknown type, no channels or a null
// state does nothing and still returns S_OK.
extern "C" HRESULT KvAudioPeak_InitMinMaxArray(KVSAMPLETYPE type, LONG channels, tKVAUDIOPEAK_SAMPLESMINMAX* state) {
  if (channels < 1 || !state) return S_OK;
  BYTE* st = reinterpret_cast<BYTE*>(state);
  switch (type) {
    case KVSAMPLETYPE_PCM8: InitPairs<KVSAMPLETYPE_PCM8>(channels, st); break;
    case KVSAMPLETYPE_PCM8S: InitPairs<KVSAMPLETYPE_PCM8S>(channels, st); break;
    case KVSAMPLETYPE_PCM16: case KVSAMPLETYPE_PCM16BE: InitPairs<KVSAMPLETYPE_PCM16>(channels, st); break;
    case KVSAMPLETYPE_PCM24: case KVSAMPLETYPE_PCM24BE: InitPairs<KVSAMPLETYPE_PCM24>(channels, st); break;
    case KVSAMPLETYPE_PCM32: case KVSAMPLETYPE_PCM32BE: InitPairs<KVSAMPLETYPE_PCM32>(channels, st); break;
    case KVSAMPLETYPE_FLOAT32: InitPairs<KVSAMPLETYPE_FLOAT32>(channels, st); break;
    case KVSAMPLETYPE_FLOAT64: InitPairs<KVSAMPLETYPE_FLOAT64>(channels, st); break;
    default: break;
  }
  return S_OK;
}

// Loads the state from stored peaks instead of starting empty. Returns 1 when the stored type is
// already the target and S_OK after a conversion, so a caller that compares with S_OK alone misses
// the first case.
extern "C" HRESULT KvAudioPeak_PrimeMinMaxArray(KVSAMPLETYPE target, LONG pairs, tKVAUDIOPEAK_SAMPLESMINMAX* state,
                                                KVSAMPLETYPE stored, const void* storedPairs) {
  stored = NormalPeakType(stored);
  if (stored != KVSAMPLETYPE_PCM16 && stored != KVSAMPLETYPE_PCM32 && stored != KVSAMPLETYPE_FLOAT32 &&
      stored != KVSAMPLETYPE_PCM8S)
    return E_INVALIDARG;
  if (pairs < 1) return target == stored ? 1 : S_OK;
  const LONG values = 2 * pairs;
  // The conversion below runs in place, so the state must have room for the pairs in both the
  // stored and the target type.
  std::memcpy(state, storedPairs, static_cast<size_t>(values) * PeakValueSize(stored));
  if (target == stored) return 1;
  return SUCCEEDED(ConvertPeakValues(target, state, stored, state, values)) ? S_OK : E_FAIL;
}

// Returns null for an unsupported pair of types. Big-endian samples have no emitter here, although
// their state can be initialised.
extern "C" KVPEAKMINMAXFUNC KvAudioPeak_GetMinMaxFunction(KVSAMPLETYPE peakType, KVSAMPLETYPE sampleType) {
  peakType = NormalPeakType(peakType);
  switch (sampleType) {
    case KVSAMPLETYPE_PCM8: return ForPeak<KVSAMPLETYPE_PCM8>(peakType);
    case KVSAMPLETYPE_PCM8S: return ForPeak<KVSAMPLETYPE_PCM8S>(peakType);
    case KVSAMPLETYPE_PCM16: return ForPeak<KVSAMPLETYPE_PCM16>(peakType);
    case KVSAMPLETYPE_PCM24: return ForPeak<KVSAMPLETYPE_PCM24>(peakType);
    case KVSAMPLETYPE_PCM32: return ForPeak<KVSAMPLETYPE_PCM32>(peakType);
    case KVSAMPLETYPE_FLOAT32: return ForPeak<KVSAMPLETYPE_FLOAT32>(peakType);
    case KVSAMPLETYPE_FLOAT64: return ForPeak<KVSAMPLETYPE_FLOAT64>(peakType);
    default: return nullptr;
  }
}

// Looks the emitter up at each call; for long runs the pointer can be fetched once. The type
// arguments come in the opposite order to KvAudioPeak_GetMinMaxFunction.
extern "C" int KvAudioPeak_CalcMinMax(KVSAMPLETYPE sampleType, KVSAMPLETYPE peakType, void* output, LONG outIndex,
                                      LONG step, const BYTE** samples, LONG* framesLeft, LONG* phase, LONG channels,
                                      tKVAUDIOPEAK_SAMPLESMINMAX* state) {
  KVPEAKMINMAXFUNC f = KvAudioPeak_GetMinMaxFunction(peakType, sampleType);
  // Returns 1 here as for a finished entry, but nothing was read or written.
  if (!f) return 1;
  return f(output, outIndex, step, samples, framesLeft, phase, channels, state);
}

// Computes a * b / c in double, so the product cannot overflow, but beyond 53 bits the low digits
// are lost. Adding half of c rounds positive results to nearest: 7 * 3 / 2 is (21 + 1) / 2 = 11. A
// zero divisor gives 0.
extern "C" LONGLONG KvMulDivRound64(LONGLONG a, LONGLONG b, LONGLONG c) {
  if (c == 0) return 0;
  double v = (static_cast<double>(a) * static_cast<double>(b) + static_cast<double>(c / 2)) / static_cast<double>(c);
  // The limit lies just inside the 64-bit range, so the cast that follows cannot overflow; results
  // beyond it saturate.
  if (!(v < 9.2e18) || !(v > -9.2e18)) return v > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<LONGLONG>(v);
}
