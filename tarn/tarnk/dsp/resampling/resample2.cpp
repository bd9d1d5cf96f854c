// Opening, resetting and running the streaming converter: the working type and
// its copy kernels, the low-pass around the interpolation, and the counts.
#include "tarnk/dsp/resampling/resample2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/dsp/filters/iir_bank.h"
#include "tarnk/dsp/kernels/cpufeatures.h"
#include "tarnk/dsp/resampling/resample2_kernels.h"

using kvdsp::IIRBank;

namespace {

// Zero is not in the list, so ResetEx, where a zero type means "keep the current one", tests for
// it before asking.
bool KnownType(KVSAMPLETYPE t) {
  switch (t) {
    case 16: case 17: case 18: case 19: case 32: case 33: case 48: case 49: case 64: case 65: case 66:
      return true;
  }
  return false;
}

// Chooses the type the kernels work in and the copy kernels into and out of it.
HRESULT ChooseWorkType(tKVRESAMPLE2* r, KVSAMPLETYPE type) {
  if (!KnownType(type)) return E_INVALIDARG;
  // Clearing both first keeps a reset to another type from running a copy kernel chosen for the
  // old one. The ratio and filter selection must already be set, as the choices below read them.
  r->copyIn = r->copyOut = nullptr;
  r->workType = type;
  if (type == KVSAMPLETYPE_FLOAT32 || type == KVSAMPLETYPE_FLOAT64) {
    // The pre-filter works in place: it runs on the converter's copy.
    if (r->filterSelect != 0 && r->ratio < 1.0) {
      r->copyIn = KvAudio_GetCopyFunction2(type, type);
      if (!r->copyIn) return E_NOTIMPL;
    }
    return S_OK;
  }
  // Plain linear interpolation runs on the integer codes themselves, so no conversion or buffer is
  // needed in either direction.
  if (r->mode == KVRESAMPLE2_LINEAR && r->filterSelect == 0) return S_OK;
  // A float's 24-bit significand cannot hold every 32-bit code, so the 32-bit integer types work
  // in double.
  const KVSAMPLETYPE work =
      (type == KVSAMPLETYPE_PCM32 || type == KVSAMPLETYPE_PCM32BE) ? KVSAMPLETYPE_FLOAT64 : KVSAMPLETYPE_FLOAT32;
  r->copyIn = KvAudio_GetCopyFunction2(work, type);
  r->copyOut = KvAudio_GetCopyFunction2(type, work);
  if (!r->copyIn || !r->copyOut) return E_NOTIMPL;
  r->workType = work;
  return S_OK;
}

// Must run again after workType or channels changes: Process sizes both of its buffers from this
// value.
void SetWorkFrameBytes(tKVRESAMPLE2* r) { r->workFrameBytes = KvAudio_BytesFromSampleType(r->workType) * r->channels; }

// keepState: the re-designed filter continues from the old one's memory.
void SetUpFilter(tKVRESAMPLE2* r, bool keepState = false) {
  UINT order = 0;
  switch (r->filterSelect) {
    case KVRESAMPLE2_FILTER4: order = 4; break;
    case KVRESAMPLE2_FILTER8: order = 8; break;
    case KVRESAMPLE2_FILTER11: order = 11; break;
  }
  // A selection that matches none of the cases above leaves order at 0. The filter is dropped, and
  // Process then skips both filter passes.
  if (order == 0) {
    delete r->filter;
    r->filter = nullptr;
    return;
  }
  if (!r->filter) {
    r->filter = new (std::nothrow) IIRBank();
    // A new filter has no memory to continue from, so it takes the Design path even when the
    // caller asked to keep state.
    keepState = false;
  }
  if (!r->filter) return;
  // The cut-off is 95% of the lower rate's Nyquist frequency, as a fraction of the rate the filter
  // runs at: the source rate downsampling, the destination rate upsampling. For 48000 to 24000 the
  // ratio is 0.5, so f = 0.95 * 0.25 = 0.2375, or 11400 Hz at 48000.
  const double f = 0.95 * (r->ratio < 1.0 ? 0.5 * r->ratio : 0.5 / r->ratio);
  const UINT flags = r->noSimd ? KVIIR_FLAG_NOSIMD : 0;
  if (keepState) r->filter->Redesign(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, order, f, 1.0, 0.0, r->channels, flags);
  else r->filter->Design(KVIIR_LOWPASS, KVIIR_BUTTERWORTH, order, f, 1.0, 0.0, r->channels, flags);
}

// History and rings of the channels beyond the first two, sized for the
// current channel count (kept when large enough).
HRESULT SizeChannelState(tKVRESAMPLE2* r) {
  // Channels 0 and 1 live in history, ring0 and ring1, so only the rest need these blocks. The
  // blocks only grow; with fewer channels the larger ones stay.
  const INT32 more = r->channels > 2 ? r->channels - 2 : 0;
  if (more <= r->moreChannels) return S_OK;
  double* h = static_cast<double*>(std::calloc(static_cast<size_t>(more) * 4, sizeof(double)));
  double* g = static_cast<double*>(std::calloc(static_cast<size_t>(more) * kvdsp::kSincRingSpan, sizeof(double)));
  // Both new blocks must exist before either old one is released, so a failure leaves the
  // converter with its previous state intact.
  if (!h || !g) {
    std::free(h);
    std::free(g);
    return E_OUTOFMEMORY;
  }
  // Each channel's values are contiguous, so the old block is a prefix of the new one. Going from
  // 4 to 6 channels copies the first 8 history values, and calloc leaves the 8 for the new
  // channels at zero.
  if (r->historyMore) std::memcpy(h, r->historyMore, sizeof(double) * 4 * r->moreChannels);
  if (r->ringsMore) std::memcpy(g, r->ringsMore, sizeof(double) * kvdsp::kSincRingSpan * r->moreChannels);
  std::free(r->historyMore);
  std::free(r->ringsMore);
  r->historyMore = h;
  r->ringsMore = g;
  r->moreChannels = more;
  return S_OK;
}

HRESULT SetUpSinc(tKVRESAMPLE2* r) {
  r->taps = kvdsp::kSincTaps;
  if (!r->sincTable) {
    // One table serves every converter; it is never written after it is built.
    r->sincTable = const_cast<double*>(kvdsp::SharedSincTable());
    r->tableScale = kvdsp::kSincTableScale;
  }
  // An existing ring is kept with its contents, so a reset that does not clear continues the
  // stream. A new one starts as silence. The kernel stores each sample twice, kSincTaps apart, so
  // that its window can be read without wrapping.
  if (!r->ring0) r->ring0 = static_cast<double*>(std::calloc(kvdsp::kSincRingSpan, sizeof(double)));
  if (!r->ring0) return E_OUTOFMEMORY;
  if (r->channels >= 2 && !r->ring1) {
    r->ring1 = static_cast<double*>(std::calloc(kvdsp::kSincRingSpan, sizeof(double)));
    if (!r->ring1) return E_OUTOFMEMORY;
  }
  return S_OK;
}

void TakeRatio(tKVRESAMPLE2* r, double ratio, INT32 limit) {
  LONG num = 0, den = 1;
  double error = 0;
  // Only a fraction with a reported error below 1e-20 counts as exact; the kernels then step in
  // integers and do not drift. Otherwise exact and the two rates are left alone, so the caller
  // must have cleared them beforehand.
  if (KvRatApprox(ratio, limit, TRUE, &num, &den, &error) && den > 0 && std::fabs(error) < 1e-20) {
    r->rateNum = num;
    r->rateDen = den;
    r->exact = 1;
    r->ratio = static_cast<double>(num) / static_cast<double>(den);
  } else {
    r->ratio = ratio;
  }
  r->step = 1.0 / r->ratio;
}

// The rates themselves (unreduced) become the exact ratio.
void TakeRates(tKVRESAMPLE2* r, INT32 srcRate, INT32 dstRate, double ratio) {
  // Keeping the given rates lets a later Reset fill in whichever rate it is passed as 0. Positions
  // are then counted in 1/rateNum of a source frame: for 44100 to 48000, each output advances
  // 44100 units of 1/48000.
  r->rateDen = srcRate;
  r->rateNum = dstRate;
  r->exact = 1;
  r->ratio = ratio;
  r->step = 1.0 / ratio;
}

// The ratio is below 1 and a whole number of source frames per destination
// frame: every step-th frame is taken.
bool WholeDecimation(const tKVRESAMPLE2* r) {
  // For 48000 to 24000 the step is 2 and this holds; for 48000 to 44100 it is about 1.088 and it
  // does not.
  return r->ratio < 1.0 && std::trunc(r->step) == r->step;
}

// With a whole step, outputs that start on a source frame stay on source frames, which the linear
// kernel simply copies. r->mode is left as chosen, so it applies again once the ratio changes.
INT32 EffectiveMode(const tKVRESAMPLE2* r) { return WholeDecimation(r) ? static_cast<INT32>(KVRESAMPLE2_LINEAR) : r->mode; }

bool Grow(void** buffer, UINT32* cap, size_t bytes) {
  if (*cap >= bytes) return true;
  // The capacity is kept in 32 bits, so a larger size could not be recorded.
  if (bytes > 0xFFFFFFFFu) return false;
  void* b = std::realloc(*buffer, bytes);
  // A failed realloc leaves the old block valid, and *buffer and *cap still describe it.
  if (!b) return false;
  *buffer = b;
  *cap = static_cast<UINT32>(bytes);
  return true;
}

}  // namespace

HRESULT KvAudio_Resample2OpenEx(HKVRESAMPLE2* out, KVSAMPLETYPE type, INT32 channels, double ratio, UINT32 flags) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Written as !(ratio > 0) so that NaN is refused along with zero and negative ratios.
  if (channels < 1 || channels > KVRESAMPLE2_MAX_CHANNELS || !(ratio > 0) || !std::isfinite(ratio)) return E_INVALIDARG;
  // Zeroed memory gives null pointers and zero totals, which lets Close take the converter apart
  // after a failure at any later step.
  tKVRESAMPLE2* r = static_cast<tKVRESAMPLE2*>(std::calloc(1, sizeof(tKVRESAMPLE2)));
  if (!r) return E_OUTOFMEMORY;
  r->sampleType = type;
  r->channels = channels;
  r->noSimd = flags & KVRESAMPLE2_NOSIMD;
  r->rateDen = r->rateNum = -1;
  r->mode = flags & 0xF;
  r->filterSelect = flags & 0x70;
  // The ratio comes first because the work type and the filter design below both depend on it.
  TakeRatio(r, ratio, 1048576);
  r->first = 1;
  r->workType = type;
  HRESULT hr = ChooseWorkType(r, type);
  if (SUCCEEDED(hr)) hr = SizeChannelState(r);
  if (SUCCEEDED(hr)) {
    SetUpFilter(r);
    SetWorkFrameBytes(r);
    if (r->mode == KVRESAMPLE2_SINC) hr = SetUpSinc(r);
  }
  if (FAILED(hr)) {
    KvAudio_Resample2Close(r);
    return hr;
  }
  // Opening may allocate the phase table; the resets pass false and make do with the room it
  // already has.
  kvdsp::PrepareSincPhases(r, true);
  *out = r;
  return S_OK;
}

HRESULT KvAudio_Resample2Open(HKVRESAMPLE2* out, KVSAMPLETYPE type, INT32 channels, INT32 srcRate, INT32 dstRate,
                              UINT32 flags) {
  // Cleared here as well, because bad rates return before OpenEx gets to do it.
  if (out) *out = nullptr;
  if (srcRate <= 0 || dstRate <= 0) return E_INVALIDARG;
  const double ratio = static_cast<double>(dstRate) / static_cast<double>(srcRate);
  KV_RETURN_IF_FAILED(KvAudio_Resample2OpenEx(out, type, channels, ratio, flags));
  TakeRates(*out, srcRate, dstRate, ratio);
  // OpenEx prepared the table for its own fraction. The sinc kernel uses a table only if it was
  // computed for the current rateNum and rateDen, so it is rebuilt after TakeRates.
  kvdsp::PrepareSincPhases(*out, true);
  return S_OK;
}

HRESULT KvAudio_Resample2ResetEx(HKVRESAMPLE2 r, KVSAMPLETYPE type, INT32 channels, double ratio, UINT32 flags,
                                 INT32 clear) {
  if (!r) return E_POINTER;
  // Zero for type, channels, ratio or flags means "keep". These checks come before the first
  // write, so a refused type or channel count changes nothing.
  if (channels < 0 || channels > KVRESAMPLE2_MAX_CHANNELS) return E_INVALIDARG;
  if (type != 0 && !KnownType(type)) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (flags != 0) r->mode = flags & 0xF;
  bool changed = false;
  if (ratio > 0 && ratio != r->ratio) {
    // TakeRatio sets these only when it finds an exact fraction, so the old ratio's values must go
    // first.
    r->exact = 0;
    r->rateDen = r->rateNum = -1;
    TakeRatio(r, ratio, 22);
    changed = true;
  }
  if (channels != 0 && channels != r->channels) {
    r->channels = channels;
    changed = true;
    hr = SizeChannelState(r);
  }
  // Needed even when the mode was sinc already, since a second channel may have just been added
  // and needs its ring.
  if (SUCCEEDED(hr) && r->mode == KVRESAMPLE2_SINC) hr = SetUpSinc(r);
  if (SUCCEEDED(hr)) {
    if (flags != 0 && static_cast<INT32>(flags & 0x70) != r->filterSelect) {
      r->filterSelect = flags & 0x70;
      changed = true;
    }
    if (changed) SetUpFilter(r, true);
    // The working type follows the ratio too, so a float source is never
    // pre-filtered in the caller's block.
    if (type != 0 || changed) {
      hr = ChooseWorkType(r, type != 0 ? type : r->sampleType);
      if (SUCCEEDED(hr) && type != 0) r->sampleType = type;
    }
  }
  KV_RETURN_IF_FAILED(hr);
  if (type != 0 || channels != 0 || changed) SetWorkFrameBytes(r);
  if (flags != 0) r->noSimd = flags & KVRESAMPLE2_NOSIMD;
  // Clearing drops the samples and positions carried between blocks but keeps buffers and tables.
  // Setting first makes a ring kernel set up its ring position, due frames and drain count again
  // on the next call.
  if (clear) {
    if (r->ring0) std::memset(r->ring0, 0, sizeof(double) * kvdsp::kSincRingSpan);
    if (r->ring1) std::memset(r->ring1, 0, sizeof(double) * kvdsp::kSincRingSpan);
    if (r->ringsMore) std::memset(r->ringsMore, 0, sizeof(double) * kvdsp::kSincRingSpan * r->moreChannels);
    if (r->historyMore) std::memset(r->historyMore, 0, sizeof(double) * 4 * r->moreChannels);
    std::memset(r->history, 0, sizeof(r->history));
    if (r->filter) r->filter->ResetAll();
    r->frac = 0;
    r->pulled = 0;
    r->phaseNum = 0;
    r->srcTotal = r->dstTotal = 0;
    r->first = 1;
  }
  // The table is refilled only if the new ratio's phases fit. With room for 160 phases, 48000 to
  // 44100 (147 phases) fits, while 44100 to 96000 (320) does not, and its coefficients are
  // computed per output.
  kvdsp::PrepareSincPhases(r, false);
  return S_OK;
}

HRESULT KvAudio_Resample2Reset(HKVRESAMPLE2 r, KVSAMPLETYPE type, INT32 channels, INT32 srcRate, INT32 dstRate,
                               UINT32 flags, INT32 clear) {
  if (!r) return E_POINTER;
  // A zero rate takes the stored one. After opening at 44100 to 48000, passing 0 and 96000 gives
  // 44100 to 96000.
  if (srcRate == 0) srcRate = r->rateDen;
  if (dstRate == 0) dstRate = r->rateNum;
  // A converter that never had rates keeps its ratio.
  if (srcRate <= 0 || dstRate <= 0) return KvAudio_Resample2ResetEx(r, type, channels, 0.0, flags, clear);
  const double ratio = static_cast<double>(dstRate) / static_cast<double>(srcRate);
  KV_RETURN_IF_FAILED(KvAudio_Resample2ResetEx(r, type, channels, ratio, flags, clear));
  TakeRates(r, srcRate, dstRate, ratio);
  kvdsp::PrepareSincPhases(r, false);
  return S_OK;
}

HRESULT KvAudio_Resample2Cue(HKVRESAMPLE2 r, INT64 dstFrame, INT64* srcFrame) {
  if (srcFrame) *srcFrame = 0;
  if (!r || !srcFrame) return E_POINTER;
  KV_RETURN_IF_FAILED(KvAudio_Resample2ResetEx(r, 0, 0, 0.0, 0, 1));
  // The kernels start from the phase left here (a clearing reset leaves 0).
  if (r->exact) {
    const int64_t a = dstFrame * r->rateDen;
    int64_t q = a / r->rateNum, rem = a % r->rateNum;
    // Integer division truncates toward zero, so a negative position is moved down to its floor to
    // bring the phase into 0 to rateNum - 1. At 44100 to 48000, frame 100 gives source frame 91
    // and phase 42000; frame -1 gives -1 and 3900.
    if (rem < 0) {
      --q;
      rem += r->rateNum;
    }
    r->phaseNum = static_cast<INT32>(rem);
    *srcFrame = q;
  } else {
    const double x = static_cast<double>(dstFrame) * r->step;
    const double q = std::floor(x);
    r->frac = x - q;
    *srcFrame = static_cast<INT64>(q);
  }
  return S_OK;
}

UINT32 KvAudio_Resample2GetSrcFromDst(HKVRESAMPLE2 r, UINT32 dstFrames) {
  if (!r || dstFrames == 0) return 0;
  const int64_t d = static_cast<int64_t>(dstFrames) - 1;
  const INT32 mode = EffectiveMode(r);
  if (mode == KVRESAMPLE2_SINC || mode == KVRESAMPLE2_BSPLINE) {
    // A ring kernel takes in its whole lead before the first output, and later just the frames due
    // before the next one. The remaining d outputs add the whole frames they step over. A fresh
    // B-spline stream at 44100 to 48000 asked for 480 outputs needs 440 + 3 = 443.
    const int64_t due = r->first ? (mode == KVRESAMPLE2_SINC ? kvdsp::kSincLead : 3) : r->pullsDue;
    int64_t n;
    if (r->exact) n = (d * r->rateDen + r->phaseNum) / r->rateNum;
    else n = static_cast<int64_t>(static_cast<double>(d) * r->step + r->frac);
    return static_cast<UINT32>(n + due);
  }
  if (mode == KVRESAMPLE2_LINEAR) {
    // Frames up to the one after the last output's position (rounded down,
    // so a position just before the block needs only its first frame).
    if (r->exact) {
      const int64_t a = d * r->rateDen + r->phaseNum;
      int64_t q = a / r->rateNum, rem = a % r->rateNum;
      if (rem < 0) { --q; rem += r->rateNum; }
      // An output exactly on a frame needs only that frame; one in between needs its right
      // neighbour too. A fresh 44100 to 48000 stream asked for 480 outputs ends at 440 +
      // 3900/48000, so it needs 442 frames.
      return static_cast<UINT32>(rem == 0 ? q + 1 : q + 2);
    }
    const double x = static_cast<double>(d) * r->step + r->frac;
    const double q = std::floor(x);
    return static_cast<UINT32>(x - q == 0 ? q + 1 : q + 2);
  }
  return 0;
}

HRESULT KvAudio_Resample2Process(HKVRESAMPLE2 r, void* dst, UINT32 dstFrames, UINT32* produced, const void* src,
                                 UINT32 srcFrames, UINT32* consumed) {
  // Zeroed before any check, so the early error returns report no frames.
  if (produced) *produced = 0;
  if (consumed) *consumed = 0;
  if (!r || (dstFrames && !dst) || (srcFrames && !src)) return E_POINTER;
  UINT32 made = 0, used = 0;
  HRESULT hr = S_OK;
  if (r->ratio == 1.0) {
    if (dst != src) {
      const UINT32 n = dstFrames < srcFrames ? dstFrames : srcFrames;
      // Equal rates bypass the kernels, the filter and the work type, so the size comes from
      // sampleType. memmove allows the two blocks to overlap.
      if (n) std::memmove(dst, src, static_cast<size_t>(n) * KvAudio_BytesFromSampleType(r->sampleType) * r->channels);
      made = used = n;
    } else {
      // In place nothing moves; only the frames that are both there and room
      // for count.
      made = used = dstFrames < srcFrames ? dstFrames : srcFrames;
    }
  } else {
    if (r->ratio < 1.0) {
      const UINT32 need = KvAudio_Resample2GetSrcFromDst(r, dstFrames);
      // The pre-filter's memory advances over every frame it is given. Frames the kernel would not
      // consume are held back, or they would be filtered a second time when the caller offers them
      // again.
      if (need < srcFrames) srcFrames = need;
    } else if (dst == src && !r->copyIn) {
      // Upsampling in place writes more frames than it reads and would overwrite source frames
      // still to be read, so the source is copied first. The copy kernel stays set for later
      // calls.
      r->copyIn = KvAudio_GetCopyFunction2(r->sampleType, r->sampleType);
      r->workType = r->sampleType;
      SetWorkFrameBytes(r);
    }
    const void* in = src;
    if (r->copyIn && srcFrames) {
      if (!Grow(&r->inBuf, &r->inCap, static_cast<size_t>(r->workFrameBytes) * srcFrames)) return E_OUTOFMEMORY;
      r->copyIn(r->inBuf, src, static_cast<LONG>(srcFrames) * r->channels, 1.0f);
      in = r->inBuf;
    }
    void* out = dst;
    if (r->copyOut && dstFrames) {
      if (!Grow(&r->outBuf, &r->outCap, static_cast<size_t>(r->workFrameBytes) * dstFrames)) return E_OUTOFMEMORY;
      out = r->outBuf;
    }
    const bool useSimd = !r->noSimd && (KvDsp_CpuFeatures(0xF0) & KVCPU_SSE2);
    const kvdsp::Resample2Kernel kernel = kvdsp::Resample2KernelFor(EffectiveMode(r), r->workType, useSimd);
    // A work type that Resample2KernelFor has no instance for ends here with nothing produced or
    // consumed.
    if (!kernel || (r->mode == KVRESAMPLE2_SINC && !r->sincTable && EffectiveMode(r) == KVRESAMPLE2_SINC)) {
      hr = E_NOTIMPL;
    } else {
      // Downsampling filters the source before interpolation, because content above the new
      // Nyquist frequency would fold back and could not be separated afterwards.
      if (r->filter && r->ratio < 1.0 && srcFrames) {
        // The pre-filter never touches the caller's block.
        if (in == src && in != nullptr) {
          if (!Grow(&r->inBuf, &r->inCap, static_cast<size_t>(r->workFrameBytes) * srcFrames)) return E_OUTOFMEMORY;
          std::memcpy(r->inBuf, src, static_cast<size_t>(r->workFrameBytes) * srcFrames);
          in = r->inBuf;
        }
        if (r->workType == KVSAMPLETYPE_FLOAT32) r->filter->ProcessFloat(static_cast<float*>(const_cast<void*>(in)), srcFrames);
        else r->filter->ProcessDouble(static_cast<double*>(const_cast<void*>(in)), srcFrames);
      }
      kernel(r, out, dstFrames, &made, in, srcFrames, &used);
      // Upsampling filters the output instead, to remove the images interpolation leaves. This
      // comes before copyOut, so the filter sees the working type and not the converted samples.
      if (r->filter && r->ratio > 1.0 && made) {
        if (r->workType == KVSAMPLETYPE_FLOAT32) r->filter->ProcessFloat(static_cast<float*>(out), made);
        else r->filter->ProcessDouble(static_cast<double*>(out), made);
      }
      if (r->copyOut && made) r->copyOut(dst, out, static_cast<LONG>(made) * r->channels, 1.0f);
    }
  }
  // The totals run across calls, pass-through included, until a clearing reset.
  r->srcTotal += used;
  r->dstTotal += made;
  if (produced) *produced = made;
  if (consumed) *consumed = used;
  return hr;
}

INT64 KvAudio_Resample2GetSrcPos(HKVRESAMPLE2 r) { return r ? static_cast<INT64>(r->srcTotal) : 0; }
INT64 KvAudio_Resample2GetDstPos(HKVRESAMPLE2 r) { return r ? static_cast<INT64>(r->dstTotal) : 0; }

void KvAudio_Resample2Close(HKVRESAMPLE2 r) {
  if (!r) return;
  // The filter came from new and the blocks from the malloc family, hence the two ways of
  // releasing. sincTable is not freed because all converters share it.
  delete r->filter;
  std::free(r->inBuf);
  std::free(r->outBuf);
  std::free(r->phaseCoeffs);
  std::free(r->ring0);
  std::free(r->ring1);
  std::free(r->historyMore);
  std::free(r->ringsMore);
  std::free(r);
}
