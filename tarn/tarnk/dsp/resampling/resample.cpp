// Opening, resetting and running the first-generation converter: count and
// position rules, the anti-alias filter set-up and the one-shot conversion.
#include "tarnk/dsp/resampling/resample.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/filters/iir_bank.h"
#include "tarnk/dsp/resampling/resample_kernels.h"

namespace kvdsp {
void EnsureSincTable();
}

using kvdsp::IIRBank;

namespace {

constexpr INT32 kHistory = 25;

bool IsFloat(KVSAMPLETYPE t) { return t == KVSAMPLETYPE_FLOAT32 || t == KVSAMPLETYPE_FLOAT64; }

// keepState: a re-design in the middle of a stream continues from the
// filter's memory.
void SetUpFilter(HKVRESAMPLE r, bool keepState = false) {
  // Integer types opened as such have no filter object, so this does nothing for them.
  if (!r->filter) return;
  UINT order = 0;
  switch (r->filterSelect) {
    case 0x10: order = 2; break;
    case 0x20: order = 4; break;
    case 0x30: order = 6; break;
    default: return;
  }
  // Half the quotient of the smaller rate by the larger, whichever way the conversion runs: ratios
  // 2.0 and 0.5 both give 0.25.
  const double fc = r->ratio >= 1.0 ? 0.5 / r->ratio : 0.5 * r->ratio;
  if (keepState) r->filter->Redesign(KVIIR_LOWPASS, KVIIR_CHEBYSHEV, order, fc, 1.0, 0.0, static_cast<UINT>(r->channels), 0);
  else r->filter->Design(KVIIR_LOWPASS, KVIIR_CHEBYSHEV, order, fc, 1.0, 0.0, static_cast<UINT>(r->channels), 0);
}

// channels must be the count the array was allocated with, since the array does not record its own
// length. Null entries from a partial allocation are harmless to free.
void FreeHistories(HKVRESAMPLE r, INT32 channels) {
  if (!r->histories) return;
  for (INT32 c = 0; c < channels; ++c) std::free(r->histories[c]);
  std::free(r->histories);
  r->histories = nullptr;
}

// After a failure the array stays attached to r, with null in the entries not reached, so
// FreeHistories can still release it.
bool AllocHistories(HKVRESAMPLE r) {
  r->histories = static_cast<double**>(std::calloc(static_cast<size_t>(r->channels), sizeof(double*)));
  if (!r->histories) return false;
  for (INT32 c = 0; c < r->channels; ++c) {
    r->histories[c] = static_cast<double*>(std::calloc(kHistory, sizeof(double)));
    if (!r->histories[c]) return false;
  }
  return true;
}

// ceil of v as the count rules take it.
int64_t Ceil32(double v, double alternative) {
  const double t = std::trunc(v);
  if (v == static_cast<double>(static_cast<int32_t>(t)) && t == v) return static_cast<int64_t>(v);
  if (v > 0) return static_cast<int64_t>(t) + 1;
  return -1 - static_cast<int64_t>(std::trunc(alternative));
}

// Forgets the stream but keeps type, rates, ratio and step. The caller's srcOffset and dstOffset
// are cleared too and must be set again if still wanted.
void FullReset(HKVRESAMPLE r) {
  SetUpFilter(r);
  if (r->histories)
    for (INT32 c = 0; c < r->channels; ++c) std::memset(r->histories[c], 0, sizeof(double) * kHistory);
  r->primePending = 1;
  for (double& p : r->prev) p = 0.0;
  r->phase = 0;
  r->position = 0.0;
  r->srcPos = r->dstPos = r->srcOffset = r->dstOffset = 0;
}

}  // namespace

HRESULT KvAudio_ResampleOpen(HKVRESAMPLE* out, KVSAMPLETYPE type, LONG srcRate, LONG dstRate, LONG channels,
                             DWORD flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (channels < 1 || channels > KVRESAMPLE_MAX_CHANNELS || srcRate <= 0 || dstRate <= 0) return E_INVALIDARG;
  // Zeroed memory leaves every pointer null, which lets KvAudio_ResampleClose release a half-built
  // converter.
  HKVRESAMPLE r = static_cast<HKVRESAMPLE>(std::calloc(1, sizeof(tKVRESAMPLEINSTANCE)));
  if (!r) return E_OUTOFMEMORY;
  r->sampleType = type;
  r->channels = channels;
  r->srcRate = srcRate;
  r->dstRate = dstRate;
  r->quality = flags & KVRESAMPLE_QUALITY_MASK;
  r->filterSelect = flags & KVRESAMPLE_FILTER_MASK;
  r->dstCountMode = (flags & KVRESAMPLE_DSTCOUNT) ? 1 : 0;
  r->srcReadOnly = (flags & KVRESAMPLE_SRCREADONLY) ? 1 : 0;
  r->ratio = static_cast<double>(dstRate) / static_cast<double>(srcRate);
  r->position = 0.0;
  r->step = 1.0 / r->ratio;
  r->primePending = 1;
  // Integer types have neither sinc nor filter: asking for either falls back to quality 2
  // unfiltered, without an error.
  if (!IsFloat(type)) {
    if (r->quality == 3 || r->filterSelect != 0) {
      r->quality = 2;
      r->filterSelect = 0;
    }
    *out = r;
    return S_OK;
  }
  r->filter = new (std::nothrow) IIRBank();  // none: the converter runs unfiltered
  SetUpFilter(r);
  if (r->quality != 3) {
    *out = r;
    return S_OK;
  }
  r->tableScale = 1000.0 / 13.0;
  kvdsp::EnsureSincTable();
  r->ringTable = static_cast<INT32*>(std::calloc(kHistory + 2, sizeof(INT32)));
  if (!AllocHistories(r) || !r->ringTable) {
    KvAudio_ResampleClose(r);
    return E_OUTOFMEMORY;
  }
  // Entry i + 1 holds slot i, with a wrapped entry at each end: slot -1 reads 24 and slot 25 reads
  // 0, so neighbours of an edge slot need no modulo.
  r->ringTable[0] = kHistory - 1;
  for (INT32 i = 0; i < kHistory; ++i) r->ringTable[i + 1] = i;
  r->ringTable[kHistory + 1] = 0;
  *out = r;
  return S_OK;
}

HRESULT KvAudio_ResampleOpenEx(HKVRESAMPLE* out, KVSAMPLETYPE type, LONG channels, double ratio, DWORD flags) {
  if (out) *out = nullptr;
  // The negated test also rejects NaN. A null out passes through to KvAudio_ResampleOpen, which
  // returns E_POINTER.
  if (!(ratio > 0) || !std::isfinite(ratio)) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(KvAudio_ResampleOpen(out, type, 1, 1, channels, flags));
  (*out)->position = 0.0;
  (*out)->step = 1.0 / ratio;
  // Open left the ratio at 1.0, so any other ratio takes the change branch here and gets its
  // filter designed. The zeros for type and channels mean keep what is set.
  return KvAudio_ResampleResetEx(*out, 0, ratio, 0, TRUE);
}

namespace {

// Takes the type and the channel count; a channel change forces a full reset.
HRESULT TakeTypeAndChannels(HKVRESAMPLE r, KVSAMPLETYPE type, LONG channels, BOOL* resetAll) {
  if (type != 0) r->sampleType = type;
  if (channels > 0 && channels != r->channels) {
    if (channels > KVRESAMPLE_MAX_CHANNELS) return E_INVALIDARG;
    if (r->histories) {
      // The order matters: free with the old count, store the new one, then allocate, because
      // AllocHistories sizes the array from r->channels.
      FreeHistories(r, r->channels);
      r->channels = channels;
      if (!AllocHistories(r)) return E_OUTOFMEMORY;
    }
    r->channels = channels;
    *resetAll = TRUE;
  }
  return S_OK;
}

}  // namespace

HRESULT KvAudio_ResampleReset(HKVRESAMPLE r, KVSAMPLETYPE type, LONG srcRate, LONG dstRate, LONG channels,
                              BOOL resetAll) {
  if (!r) return E_POINTER;
  // resetAll is passed by address so that a channel change raises it before the filter is set up
  // below; the filter then starts afresh instead of carrying memory for another channel count.
  KV_RETURN_IF_FAILED(TakeTypeAndChannels(r, type, channels, &resetAll));
  if (srcRate > 0) r->srcRate = srcRate;
  if (dstRate > 0) r->dstRate = dstRate;
  // Either rate may change alone; the other keeps its stored value. The frame counters restart
  // with the new ratio, while phase and position carry on unless a full reset follows.
  if (srcRate > 0 || dstRate > 0) {
    r->ratio = static_cast<double>(r->dstRate) / static_cast<double>(r->srcRate);
    r->step = 1.0 / r->ratio;
    if (IsFloat(r->sampleType)) SetUpFilter(r, !resetAll);
    r->srcPos = r->dstPos = 0;
  }
  if (resetAll) FullReset(r);
  return S_OK;
}

HRESULT KvAudio_ResampleResetEx(HKVRESAMPLE r, KVSAMPLETYPE type, double ratio, LONG channels, BOOL resetAll) {
  if (!r) return E_POINTER;
  // Must be read before TakeTypeAndChannels overwrites the type. A converter leaving an integer
  // type gives up its filter selection.
  const bool wasInteger = !IsFloat(r->sampleType);
  KV_RETURN_IF_FAILED(TakeTypeAndChannels(r, type, channels, &resetAll));
  if (type != 0 && wasInteger) r->filterSelect = 0;
  // An unchanged ratio skips the redesign and leaves the frame counters running.
  if (ratio > 0 && ratio != r->ratio) {
    r->ratio = ratio;
    r->step = 1.0 / ratio;
    SetUpFilter(r, !resetAll);
    r->srcPos = r->dstPos = 0;
  }
  if (resetAll) FullReset(r);
  return S_OK;
}

LONG KvAudio_ResampleClose(HKVRESAMPLE r) {
  if (!r) return 0;
  delete r->filter;
  // Reads r->channels, so it has to run before r itself is freed.
  FreeHistories(r, r->channels);
  std::free(r->ringTable);
  std::free(r->scratch);
  std::free(r);
  return 0;
}

// Source frames needed for d outputs, by the rule KvAudio_ResampleEx applies to destination
// counts. From 44100 to 48000 at position 0, 100 outputs span 91.875 frames, rounded up to 92,
// plus one more because step is below 1.
INT64 KvAudio_ResampleGetSrcFromDst(HKVRESAMPLE r, INT64 d) {
  if (!r) return 0;
  const double v = static_cast<double>(d) * r->step + r->position;
  return Ceil32(v, static_cast<double>(d) * r->step - r->position) + (r->step < 1.0 ? 1 : 0);
}

// An estimate: KvAudio_ResampleEx starts from the same product in source-count mode but then
// adjusts it to the block's edge.
INT64 KvAudio_ResampleGetDstFromSrc(HKVRESAMPLE r, INT64 n) {
  if (!r) return 0;
  return static_cast<INT64>(std::trunc(static_cast<double>(n) * r->ratio - r->position));
}

LONG KvAudio_ResampleEx(HKVRESAMPLE r, void* destination, void* source, LONG n) {
  if (!r || n <= 0 || !destination || !source) return 0;
  const double P = r->position, R = r->ratio, s = r->step;
  LONG N, M;
  if (r->dstCountMode) {
    M = n;
    N = static_cast<LONG>(Ceil32(n * s + P, n * s - P) + (s < 1.0 ? 1 : 0));
  } else {
    N = n;
    M = static_cast<LONG>(std::trunc(n * R - P));
    // Downsampling extends M until the first output left out lies at or past the last frame: n
    // 100, s 2, P 2 goes from 48 to 49. Otherwise M shrinks: n 100, s 0.5, P 0 goes from 200 to
    // 199, whose last output sits exactly on frame 99.
    if (s > 1.0) {
      while (std::trunc(M * s + P) < n - 1) ++M;
    } else {
      // Every output whose position lies within the block, the last one
      // included: the next block's leading outputs only reach back to its
      // predecessor's last frame.
      while (M > 0 && (M - 1) * s + P > n - 1) --M;
    }
  }
  const bool sinc = r->quality == 3 && IsFloat(r->sampleType) && R != 1.0;
  if (sinc && !r->dstCountMode) {
    // The sinc lags its input by 12 frames: room for every output whose
    // window the block completes, so it never falls behind. Its position is
    // the next output's, less the look-ahead (13 frames before priming).
    const double p = r->primePending ? 11.0 : -r->inputClock - 2.0;
    // A fresh converter given 100 frames at s 2 has last = (99 - 11) / 2 = 44, so outputs 0 to 44
    // fit and M is 45.
    const double last = (n - 1 - p) / s;
    M = last < 0 ? 0 : static_cast<LONG>(std::floor(last)) + 1;
  }
  if (N <= 0 || (M <= 0 && !sinc)) return 0;  // a sinc still takes the frames in
  // Equal rates bypass quality and filter alike. memmove is used because the two buffers may
  // overlap.
  if (R == 1.0) {
    if (destination != source)
      std::memmove(destination, source,
                   static_cast<size_t>(M) * r->channels * KvAudio_BytesFromSampleType(r->sampleType));
    r->srcPos += N;
    r->dstPos += M;
    return M;
  }
  LONG made = 0;
  switch (r->quality) {
    case 0:
    case 1:
      // Cleared for good, not just for this block: later resets then find no order to design.
      r->filterSelect = 0;
      made = kvdsp::ResampleLinear(r, destination, M, source, N);
      break;
    case 2:
      made = kvdsp::ResampleLinear(r, destination, M, source, N);
      break;
    case 3:
      // The sinc steps by the converter's ratio, not by this block's count
      // (which is rounded to whole frames and would bend the pitch).
      made = IsFloat(r->sampleType) ? kvdsp::ResampleSinc(r, r->channels, destination, M, source, N, s)
                                    : kvdsp::ResampleLinear(r, destination, M, source, N);
      break;
    default:
      return 0;
  }
  // A failed block leaves both frame counters where they were.
  if (made < 0) return -1;
  // The same expression as p above, so the count helpers work from the sinc's real place in the
  // stream.
  if (sinc) r->position = -r->inputClock - 2.0;
  // The extra frame added to N when upsampling is not counted as consumed: of the 93 frames in a
  // 100-output block, srcPos advances by 92.
  if (s < 1.0 && r->dstCountMode) --N;
  r->srcPos += N;
  r->dstPos += made;
  return made;
}

// Fits N source frames to exactly M. Equal counts are copied and leave the converter alone;
// otherwise ratio and step are overwritten and stay so for later calls until a reset changes them.
LONG KvAudio_ResampleStupid(HKVRESAMPLE r, void* destination, LONG M, void* source, LONG N) {
  if (!r || M <= 0) return 0;
  if (!destination || (N > 0 && !source) || N < 0) return -1;
  const bool filter = r->filterSelect != 0 && r->filter != nullptr;
  if (M == N) {
    if (destination != source)
      std::memmove(destination, source,
                   static_cast<size_t>(M) * r->channels * KvAudio_BytesFromSampleType(r->sampleType));
    return M;
  }
  r->ratio = static_cast<double>(M) / static_cast<double>(N);
  r->step = static_cast<double>(N) / static_cast<double>(M);
  return kvdsp::ResampleStretch(r, destination, M, source, N, filter);
}

HRESULT KvAudio_Resample(const WAVEFORMATEX* format, void* destination, LONG M, void* source, LONG N) {
  if (!format || !destination || !source || M <= 0 || N <= 0) return E_INVALIDARG;
  const DWORD rate = format->nSamplesPerSec;
  // Truncation can reach 0, for example 1 frame from 10000 at 8000 Hz, and KvAudio_ResampleOpen
  // then returns E_INVALIDARG.
  const LONG dstRate = static_cast<LONG>(std::trunc(static_cast<double>(M) / N * rate));
  HKVRESAMPLE r = nullptr;
  // The flags select quality 2 and the order-4 filter, which Open drops for integer types.
  // KVRESAMPLE_SRCREADONLY is not among them, so the source buffer may be filtered in place.
  KV_RETURN_IF_FAILED(KvAudio_ResampleOpen(&r, KvAudio_GetSampleType(format), static_cast<LONG>(rate), dstRate,
                                           format->nChannels, 0x222));
  // M has only set the rate; the number of frames requested here follows from N by the
  // source-count rule.
  const LONG made = KvAudio_ResampleEx(r, destination, source, N);
  KvAudio_ResampleClose(r);
  return made <= 0 ? E_NOTIMPL : S_OK;
}

// The offset is a caller's base added to the running count. A rate change clears the count but
// keeps the offset.
INT64 KvAudio_ResampleGetSrcPos(HKVRESAMPLE r) { return r ? r->srcPos + r->srcOffset : 0; }
INT64 KvAudio_ResampleGetDstPos(HKVRESAMPLE r) { return r ? r->dstPos + r->dstOffset : 0; }
void KvAudio_ResampleSetSrcPos(HKVRESAMPLE r, INT64 v) { if (r) r->srcPos = v; }
void KvAudio_ResampleSetDstPos(HKVRESAMPLE r, INT64 v) { if (r) r->dstPos = v; }
void KvAudio_ResampleSetSrcOffset(HKVRESAMPLE r, INT64 v) { if (r) r->srcOffset = v; }
void KvAudio_ResampleSetDstOffset(HKVRESAMPLE r, INT64 v) { if (r) r->dstOffset = v; }

// Sets the stored previous frame for the first two channels only; a full reset zeroes it again.
void KvAudio_ResampleStuffPrevSample(HKVRESAMPLE r, double left, double right) {
  if (!r) return;
  r->prev[0] = left;
  r->prev[1] = right;
}
