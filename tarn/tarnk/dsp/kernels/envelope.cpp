/*
 * Turns a fade envelope stated in times into frame counts and gains for one source format, then
 * adds source blocks into a float or double destination under it. KvAudio_ASRCook fills the cooked
 * state and ends in KvAudio_ASRReCook, which finds the segment holding a position and sets the
 * gain, its step and the step's change there. KvAudio_MixEx looks up a kernel by sample types and
 * channel layout, runs it no further than the current segment's end, and re-cooks at that
 * boundary. A cooked state must therefore exist before mixing, made for the same source format.
 */
#include "tarnk/dsp/kernels/envelope.h"

#include <array>
#include <climits>
#include <utility>

#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/sample_codec.h"

namespace kvdsp {
namespace {

// Time in 100-nanosecond units to frames; values beyond the 64-bit range
// saturate instead of being undefined.
int64_t TimeToFrames(LONGLONG time, uint32_t rate) {
  // Adding 0.5 before the truncating cast rounds a non-negative time to the nearest frame:
  // 10,000,000 units (one second) at 48000 Hz give 48000.5, cut to 48000.
  const double y = static_cast<double>(time) * 1e-7 * static_cast<double>(rate) + 0.5;
  // Written as a negated comparison so that NaN also lands here and yields 0. The limit 9.2e18
  // lies just inside the int64_t range, so the final cast stays defined.
  if (!(y > -9.2e18)) return y != y ? 0 : INT64_MIN;
  if (y >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(y);
}

double RawScale(KVSAMPLETYPE t) {
  // The factors are 2^-7, 2^-15, 2^-23 and 2^-31, which bring raw integers to the nominal -1..1
  // scale: a type 17 sample of 16384 becomes 0.5. Other types keep their values.
  switch (t) {
    case 16: case 49: return 0.0078125;
    case 17: return 3.0517578125e-5;
    case 18: case 48: return 1.1920928955078125e-7;
    case 19: return 4.656612873077393e-10;
    default: return 1.0;
  }
}

// Sets up forward differences so a kernel gets each next gain by addition alone. The curved cases
// follow a square law: from 0 to 1 over 4 frames with curve 2, k is 0.0625, the step starts at
// 0.0625 and grows by 0.125, giving 0, 0.0625, 0.25, 0.5625 and then 1.
void SetRamp(tKVASRCOOKED* c, double from, double to, int64_t length, int64_t t, LONG curve) {
  const double L = static_cast<double>(length);
  const double m = (to - from) * (1.0 / L);
  c->framesLeft = length - t;
  if (curve >= 2) {
    const double k = m / L;
    const double td = static_cast<double>(t);
    c->gain = from + k * (td * td);
    c->step = k * (2.0 * td + 1.0);
    c->stepChange = 2.0 * k;
  } else if (curve <= -2) {
    const double k = m / L;
    // Counted back from the end, where the curve is flat, so the step shrinks as u does: the same
    // ramp with curve -2 gives 0, 0.4375, 0.75, 0.9375.
    const double u = static_cast<double>(length - t);
    c->gain = to - k * (u * u);
    c->step = k * (2.0 * u - 1.0);
    c->stepChange = -2.0 * k;
  } else {
    c->gain = curve == -1 ? to - m * static_cast<double>(length - t) : from + m * static_cast<double>(t);
    c->step = m;
    c->stepChange = 0.0;
  }
}

// Reads a raw sample value: no scaling, the gains carry it.
template <int S>
inline double Raw(const u8* p) {
  if constexpr (Sample<S>::kFloat)
    return Sample<S>::ReadF(p);
  else
    return Sample<S>::Read(p);
}

enum Shape { kConstant, kLine, kParabola };

// Variant: 1 = two source channels into one, 2 = two into two, 0 = the source's
// channel count on both sides.
template <int D, int S, int Variant, Shape Sh>
void RunEnvelope(u8* d, const u8* s, LONG frames, DWORD channels, double g, double step, double dstep) {
  constexpr int bd = Sample<D>::kBytes, bs = Sample<S>::kBytes;
  for (LONG f = 0; f < frames; ++f) {
    if constexpr (Variant == 1) {
      Sample<D>::WriteF(d, (Raw<S>(s) + Raw<S>(s + bs)) * g + Sample<D>::ReadF(d));
      d += bd;
      s += 2 * bs;
    } else {
      const DWORD n = Variant == 2 ? 2 : channels;
      for (DWORD c = 0; c < n; ++c, d += bd, s += bs) Sample<D>::WriteF(d, Raw<S>(s) * g + Sample<D>::ReadF(d));
    }
    // The gain moves once per frame, after all its channels, so they share one value. The step
    // changes after it has been added, because it is the difference from this frame to the next.
    if constexpr (Sh != kConstant) g += step;
    if constexpr (Sh == kParabola) step += dstep;
  }
}

template <int D, int S, int Variant>
void MixExKernel(void* dv, const void* sv, LONG frames, DWORD channels, const tKVASRCOOKED* e) {
  if (frames <= 0) return;
  auto* d = static_cast<u8*>(dv);
  const auto* s = static_cast<const u8*>(sv);
  // stepChange is tested first because a curved ramp normally has a nonzero step too and would
  // otherwise run as a line.
  if (e->stepChange != 0.0)
    RunEnvelope<D, S, Variant, kParabola>(d, s, frames, channels, e->gain, e->step, e->stepChange);
  else if (e->step != 0.0)
    RunEnvelope<D, S, Variant, kLine>(d, s, frames, channels, e->gain, e->step, 0.0);
  else
    RunEnvelope<D, S, Variant, kConstant>(d, s, frames, channels, e->gain, 0.0, 0.0);
}

// The order fixes the source part of the table index; KvAudio_GetMixExFunction searches this same
// array, so both stay in agreement.
constexpr int kSources[8] = {16, 17, 18, 19, 32, 33, 48, 49};

// Index: variant * 16 + destination (0 float, 1 double) * 8 + source.
template <size_t... I>
constexpr std::array<KVMIXEXFUNC, 48> EnvelopeTable(std::index_sequence<I...>) {
  // Index 27, for example, is variant 1, destination 33 and source 19.
  return {&MixExKernel<(I % 16) / 8 == 0 ? 32 : 33, kSources[I % 8], static_cast<int>(I / 16)>...};
}
constexpr auto kEnvelopeKernels = EnvelopeTable(std::make_index_sequence<48>());

}  // namespace
}  // namespace kvdsp

// Each segment excludes its end position. With lengths 100, 50 and 100, position 120 is in the
// sustain with 30 frames left, and position 170 is 20 frames into the release.
void KvAudio_ASRReCook(tKVASRCOOKED* c, LONGLONG position) {
  c->position = position;
  const int64_t A = c->attackLength, S = c->sustainLength, R = c->releaseLength;
  if (position < A) {
    kvdsp::SetRamp(c, c->attackStartGain, c->sustainGain, A, position, c->attackCurve);
    return;
  }
  const int64_t p = position - A;
  if (p < S) {
    c->gain = c->sustainGain;
    c->step = c->stepChange = 0.0;
    c->framesLeft = S - p;
    return;
  }
  const int64_t r = p - S;
  if (r < R) {
    kvdsp::SetRamp(c, c->sustainGain, c->releaseEndGain, R, r, c->releaseCurve);
    return;
  }
  c->gain = c->releaseEndGain;
  c->step = c->stepChange = 0.0;
  // The end gain holds from here on, so the count is made too large to run out.
  c->framesLeft = LLONG_MAX;
}

void KvAudio_ASRCook(const WAVEFORMATEX* f, const tKVASR* e, tKVASRCOOKED* c, LONGLONG position, LONGLONG length,
                     double gain) {
  const uint32_t rate = f->nSamplesPerSec;
  int64_t attack = kvdsp::TimeToFrames(e->attackTime, rate);
  int64_t release = kvdsp::TimeToFrames(e->releaseTime, rate);
  int64_t total = kvdsp::TimeToFrames(length, rate);
  // Folding the sample scale into the three gains lets the kernels read raw values without a
  // multiplication of their own.
  const double scaled = gain * kvdsp::RawScale(KvAudio_GetSampleType(f));
  c->sustainGain = e->sustainGain * scaled;
  c->attackStartGain = e->attackStartGain * scaled;
  c->releaseEndGain = e->releaseEndGain * scaled;
  c->attackCurve = e->attackCurve;
  c->releaseCurve = e->releaseCurve;
  attack = kvdsp::Limit(attack, 0, 0x7FFFFFFF);
  release = kvdsp::Limit(release, 0, 0x7FFFFFFF);
  // A negative length is no length; the split below then stays non-negative.
  if (total < 0) total = 0;
  int64_t sustain = total - attack - release;
  // When the fades overlap, the sustain vanishes and both share the total length, whatever their
  // own proportions: 401 frames become an attack of 201 and a release of 200.
  if (sustain < 0) {
    sustain = 0;
    release = total / 2;
    attack = total - release;
    attack = kvdsp::Limit(attack, 0, 0x7FFFFFFF);
  }
  c->attackLength = static_cast<LONG>(attack);
  c->releaseLength = static_cast<LONG>(release);
  c->sustainLength = sustain;
  KvAudio_ASRReCook(c, position);
}

KVMIXEXFUNC KvAudio_GetMixExFunction(const WAVEFORMATEX* df, const WAVEFORMATEX* sf) {
  const KVSAMPLETYPE d = KvAudio_GetSampleType(df), s = KvAudio_GetSampleType(sf);
  if (d != 32 && d != 33) return nullptr;
  int si = -1;
  for (int i = 0; i < 8; ++i)
    if (kvdsp::kSources[i] == s) si = i;
  if (si < 0) return nullptr;
  // The layouts must agree: two source channels into one or two, or equal
  // counts on both sides; anything else would read or write past a frame.
  int variant;
  if (df->nChannels == 1 && sf->nChannels == 2)
    variant = 1;
  else if (df->nChannels == 2 && sf->nChannels == 2)
    variant = 2;
  else if (df->nChannels == sf->nChannels && df->nChannels != 0)
    variant = 0;
  else
    return nullptr;
  // This index must be formed the same way as EnvelopeTable takes it apart.
  return kvdsp::kEnvelopeKernels[variant * 16 + (d == 33 ? 8 : 0) + si];
}

HRESULT KvAudio_MixEx(const WAVEFORMATEX* df, void* d, const WAVEFORMATEX* sf, const void* s, LONG frames,
                      tKVASRCOOKED* e) {
  if (frames == 0) return S_OK;
  KVMIXEXFUNC k = e ? KvAudio_GetMixExFunction(df, sf) : nullptr;
  if (!k) {
    // At gain 1.0 the channel count does not matter, so one gain serves all.
    static const double kUnity = 1.0;
    KVMIXFUNC mix = KvAudio_GetMixFunction(df, sf);
    if (!mix) return E_NOTIMPL;
    // The plain mix takes both sides to have the source's layout.
    if (df->nChannels != sf->nChannels) return E_INVALIDARG;
    const LONG n = kvdsp::SampleCount(sf, frames);
    if (n < 0 && frames > 0) return E_INVALIDARG;
    mix(d, s, n, 1, &kUnity);
    // S_FALSE tells the caller that the samples were mixed but the envelope was not applied.
    return e ? S_FALSE : S_OK;
  }
  if (frames < 0) return S_OK;
  auto* dp = static_cast<uint8_t*>(d);
  const auto* sp = static_cast<const uint8_t*>(s);
  LONG left = frames;
  while (left > 0) {
    // Stops at the segment's end: with 100 frames to mix and 30 left in the segment, 30 run first,
    // then the re-cooked state serves the other 70. A count of zero mixes nothing and goes
    // straight to the re-cook.
    const LONG n = e->framesLeft < left ? static_cast<LONG>(e->framesLeft < 0 ? 0 : e->framesLeft) : left;
    k(dp, sp, n, sf->nChannels, e);
    e->position += n;
    e->framesLeft -= n;
    left -= n;
    if (left > 0) {
      dp += static_cast<size_t>(n) * df->nBlockAlign;
      sp += static_cast<size_t>(n) * sf->nBlockAlign;
    }
    if (e->framesLeft <= 0) KvAudio_ASRReCook(e, e->position);
  }
  return S_OK;
}
