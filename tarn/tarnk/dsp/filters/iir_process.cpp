// Running a designed filter over interleaved float and double blocks.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "tarnk/dsp/filters/iir.h"

namespace {

// Per sample: state below this magnitude is dropped so the recursion never
// runs into denormals.
constexpr double kTiny = 1e-34;
// Per block: state carried to the next block is dropped below 2^-32.
constexpr double kBlockTiny = 1.0 / 4294967296.0;

inline double Flush(double w) { return std::fabs(w) < kTiny ? 0.0 : w; }
inline double BlockFlush(double w) { return std::fabs(w) < kBlockTiny ? 0.0 : w; }

template <typename T>
void RunChannel(tKVIIR_BIQUAD* sections, UINT count, double gain, double dry, T* destination, const T* source,
                UINT frames, UINT stride, UINT ch) {
  for (UINT i = 0; i < frames; ++i) {
    const double x = static_cast<double>(source[static_cast<size_t>(i) * stride + ch]);
    double v = gain * x;
    for (UINT k = 0; k < count; ++k) {
      tKVIIR_BIQUAD& q = sections[k];
      const double old = q.w2[ch];
      const double w = v + q.a1 * q.w1[ch] + q.a2 * q.w2[ch];
      q.w2[ch] = Flush(q.w1[ch]);
      q.w1[ch] = Flush(w);
      v = q.b0 * q.w1[ch] + q.b1 * q.w2[ch] + q.b2 * old;
    }
    destination[static_cast<size_t>(i) * stride + ch] = static_cast<T>(v + dry * x);
  }
  for (UINT k = 0; k < count; ++k) {
    sections[k].w1[ch] = BlockFlush(sections[k].w1[ch]);
    sections[k].w2[ch] = BlockFlush(sections[k].w2[ch]);
  }
}

inline __m128d FlushVec(__m128d w, __m128d tiny, __m128d absMask) {
  return _mm_and_pd(w, _mm_cmpge_pd(_mm_and_pd(w, absMask), tiny));
}

// A stereo frame as two doubles, and back.
inline __m128d LoadFrame(const double* p) { return _mm_loadu_pd(p); }
inline __m128d LoadFrame(const float* p) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}
inline void StoreFrame(double* p, __m128d v) { _mm_storeu_pd(p, v); }
inline void StoreFrame(float* p, __m128d v) { _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(_mm_cvtpd_ps(v))); }

// Both channels of a stereo block in one pass, the same arithmetic per lane
// as RunChannel gives each channel (a NaN in the state becomes 0 here).
// The sections are skewed: in round i section k works on frame i - k, so the
// sections of one round do not wait on each other. Each section still sees
// its frames in order with the same arithmetic. N, the section count, is a
// constant and the state lives in locals, so it stays in registers.
template <typename T, UINT N>
void RunStereoN(tKVIIR_BIQUAD* sections, double gain, double dry, T* destination, const T* source, UINT frames) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m128d tiny = _mm_set1_pd(kTiny);
  const __m128d g = _mm_set1_pd(gain), d = _mm_set1_pd(dry);
  __m128d a1[N], a2[N], b0[N], b1[N], b2[N];
  __m128d w1[N], w2[N];
  __m128d pipe[N];  // pipe[k]: what section k takes in next
  for (UINT k = 0; k < N; ++k) {
    a1[k] = _mm_set1_pd(sections[k].a1);
    a2[k] = _mm_set1_pd(sections[k].a2);
    b0[k] = _mm_set1_pd(sections[k].b0);
    b1[k] = _mm_set1_pd(sections[k].b1);
    b2[k] = _mm_set1_pd(sections[k].b2);
    w1[k] = _mm_loadu_pd(sections[k].w1);
    w2[k] = _mm_loadu_pd(sections[k].w2);
    pipe[k] = _mm_setzero_pd();
  }
  // Sections run last to first so each takes its input before the one
  // before it overwrites it. The dry input is read again from the source as
  // a frame leaves the last section: in place, that frame is not written yet.
  const size_t rounds = static_cast<size_t>(frames) + N - 1;
  for (size_t i = 0; i < rounds; ++i) {
    // Only while the skew fills and empties do some sections stand idle.
    const bool edge = i < N - 1 || i >= frames;
    // Unrolled, so each section's state is a register of its own.
#pragma GCC unroll 16
    for (UINT back = 0; back < N; ++back) {
      const UINT k = N - 1 - back;
      if (edge && (i < k || i - k >= frames)) continue;
      const size_t j = i - k;
      const __m128d v = k == 0 ? _mm_mul_pd(g, LoadFrame(source + 2 * j)) : pipe[k];
      const __m128d old = w2[k];
      const __m128d w = _mm_add_pd(_mm_add_pd(v, _mm_mul_pd(a1[k], w1[k])), _mm_mul_pd(a2[k], w2[k]));
      w2[k] = _mm_and_pd(w1[k], _mm_cmpge_pd(_mm_and_pd(w1[k], absMask), tiny));
      w1[k] = _mm_and_pd(w, _mm_cmpge_pd(_mm_and_pd(w, absMask), tiny));
      const __m128d y =
          _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0[k], w1[k]), _mm_mul_pd(b1[k], w2[k])), _mm_mul_pd(b2[k], old));
      if (k == N - 1)
        StoreFrame(destination + 2 * j, _mm_add_pd(y, _mm_mul_pd(d, LoadFrame(source + 2 * j))));
      else
        pipe[k + 1] = y;
    }
  }
  for (UINT k = 0; k < N; ++k) {
    _mm_storeu_pd(sections[k].w1, w1[k]);
    _mm_storeu_pd(sections[k].w2, w2[k]);
    for (int ch = 0; ch < 2; ++ch) {
      sections[k].w1[ch] = BlockFlush(sections[k].w1[ch]);
      sections[k].w2[ch] = BlockFlush(sections[k].w2[ch]);
    }
  }
}

template <typename T>
void RunStereo(tKVIIR_BIQUAD* sections, UINT count, double gain, double dry, T* destination, const T* source,
               UINT frames) {
  switch (count) {
    case 1: return RunStereoN<T, 1>(sections, gain, dry, destination, source, frames);
    case 2: return RunStereoN<T, 2>(sections, gain, dry, destination, source, frames);
    case 3: return RunStereoN<T, 3>(sections, gain, dry, destination, source, frames);
    case 4: return RunStereoN<T, 4>(sections, gain, dry, destination, source, frames);
    case 5: return RunStereoN<T, 5>(sections, gain, dry, destination, source, frames);
    case 6: return RunStereoN<T, 6>(sections, gain, dry, destination, source, frames);
    case 7: return RunStereoN<T, 7>(sections, gain, dry, destination, source, frames);
    case 8: return RunStereoN<T, 8>(sections, gain, dry, destination, source, frames);
    case 9: return RunStereoN<T, 9>(sections, gain, dry, destination, source, frames);
    case 10: return RunStereoN<T, 10>(sections, gain, dry, destination, source, frames);
    case 11: return RunStereoN<T, 11>(sections, gain, dry, destination, source, frames);
    case 12: return RunStereoN<T, 12>(sections, gain, dry, destination, source, frames);
    case 13: return RunStereoN<T, 13>(sections, gain, dry, destination, source, frames);
    case 14: return RunStereoN<T, 14>(sections, gain, dry, destination, source, frames);
    case 15: return RunStereoN<T, 15>(sections, gain, dry, destination, source, frames);
    default: break;
  }
  // No sections: the gain and the dry path alone.
  const __m128d g = _mm_set1_pd(gain), d = _mm_set1_pd(dry);
  for (size_t j = 0; j < frames; ++j) {
    const __m128d x = LoadFrame(source + 2 * j);
    StoreFrame(destination + 2 * j, _mm_add_pd(_mm_mul_pd(g, x), _mm_mul_pd(d, x)));
  }
}

}  // namespace

void CKvIIR::TakeMask(UINT mask) {
  if (mask != lastMask_) {
    Reset((lastMask_ ^ mask) & mask);
    lastMask_ = mask;
  }
}

void CKvIIR::ProcessFloat(float* destination, const float* source, UINT frames, UINT mask) {
  if (mask == 0) mask = 3;
  TakeMask(mask);
  if (vector_ && mask == 3 && channels_ == 2) {
    RunStereo(sections_, sectionCount_, gain_, dry_, destination, source, frames);
    return;
  }
  for (UINT ch = 0; ch < channels_ && ch < 2; ++ch) {
    if (mask & (1u << ch)) RunChannel(sections_, sectionCount_, gain_, dry_, destination, source, frames, channels_, ch);
  }
}

void CKvIIR::ProcessDouble(double* destination, const double* source, UINT frames, UINT mask) {
  if (mask == 0) mask = 3;
  TakeMask(mask);
  if (vector_ && mask == 3 && channels_ == 2) {
    RunStereo(sections_, sectionCount_, gain_, dry_, destination, source, frames);
    return;
  }
  for (UINT ch = 0; ch < channels_ && ch < 2; ++ch) {
    if (mask & (1u << ch)) RunChannel(sections_, sectionCount_, gain_, dry_, destination, source, frames, channels_, ch);
  }
}

void CKvIIR::Reset(UINT mask) {
  for (UINT ch = 0; ch < channels_ && ch < 2; ++ch) {
    if (!(mask & (1u << ch))) continue;
    for (UINT k = 0; k < sectionCount_; ++k) sections_[k].w1[ch] = sections_[k].w2[ch] = 0.0;
  }
}

void CKvIIR::ResetAll() { Reset(3); }

void CKvIIR::SetDelayElementsFrom(const CKvIIR& other) {
  const UINT count = other.sectionCount_ < KVIIR_MAX_SECTIONS ? other.sectionCount_ : KVIIR_MAX_SECTIONS;
  for (UINT k = 0; k < count; ++k) {
    std::memcpy(sections_[k].w1, other.sections_[k].w1, sizeof(sections_[k].w1));
    std::memcpy(sections_[k].w2, other.sections_[k].w2, sizeof(sections_[k].w2));
  }
}
