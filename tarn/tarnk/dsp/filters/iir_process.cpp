// Running a designed filter over interleaved float and double blocks.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "tarnk/dsp/filters/iir.h"
#include "tarnk/dsp/kernels/cpufeatures.h"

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

// With AVX2 two neighbouring sections share one register (section 2m in the
// low half, 2m + 1 in the high half): in a round they are independent, and
// each half does what the two-lane code does, so the samples are the same.
// An odd last section runs on its own. While the skew fills and empties, an
// idle section's state is kept by blending.

template <typename T, UINT N>
__attribute__((target("avx2"))) void RunStereoPairedN(tKVIIR_BIQUAD* sections, double gain, double dry,
                                                     T* destination, const T* source, UINT frames) {
  constexpr UINT P = N / 2;
  constexpr bool kOdd = (N & 1) != 0;
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m256d tiny = _mm256_set1_pd(kTiny);
  const __m128d g = _mm_set1_pd(gain), d = _mm_set1_pd(dry);
  __m256d a1[P], a2[P], b0[P], b1[P], b2[P], w1[P], w2[P], y[P];
  for (UINT m = 0; m < P; ++m) {
    const tKVIIR_BIQUAD& lo = sections[2 * m];
    const tKVIIR_BIQUAD& hi = sections[2 * m + 1];
    a1[m] = _mm256_setr_pd(lo.a1, lo.a1, hi.a1, hi.a1);
    a2[m] = _mm256_setr_pd(lo.a2, lo.a2, hi.a2, hi.a2);
    b0[m] = _mm256_setr_pd(lo.b0, lo.b0, hi.b0, hi.b0);
    b1[m] = _mm256_setr_pd(lo.b1, lo.b1, hi.b1, hi.b1);
    b2[m] = _mm256_setr_pd(lo.b2, lo.b2, hi.b2, hi.b2);
    w1[m] = _mm256_setr_pd(lo.w1[0], lo.w1[1], hi.w1[0], hi.w1[1]);
    w2[m] = _mm256_setr_pd(lo.w2[0], lo.w2[1], hi.w2[0], hi.w2[1]);
    y[m] = _mm256_setzero_pd();
  }
  tKVIIR_BIQUAD& q = sections[N - 1];
  const __m128d la1 = _mm_set1_pd(q.a1), la2 = _mm_set1_pd(q.a2);
  const __m128d lb0 = _mm_set1_pd(q.b0), lb1 = _mm_set1_pd(q.b1), lb2 = _mm_set1_pd(q.b2);
  __m128d lw1 = _mm_loadu_pd(q.w1), lw2 = _mm_loadu_pd(q.w2);
  const __m128d absMask2 = _mm256_castpd256_pd128(absMask), tiny2 = _mm256_castpd256_pd128(tiny);
  auto active = [frames](size_t i, UINT k) { return i >= k && i - k < frames; };

  const size_t rounds = static_cast<size_t>(frames) + N - 1;
  for (size_t i = 0; i < rounds; ++i) {
    const bool edge = i < N - 1 || i >= frames;
    const __m128d x = i < frames ? _mm_mul_pd(g, LoadFrame(source + 2 * i)) : _mm_setzero_pd();
    // Every section takes what the one before it gave last round.
    __m256d in[P];
    in[0] = _mm256_insertf128_pd(_mm256_castpd128_pd256(x), _mm256_castpd256_pd128(y[0]), 1);
#pragma GCC unroll 8
    for (UINT m = 1; m < P; ++m) in[m] = _mm256_permute2f128_pd(y[m - 1], y[m], 0x21);
    const __m128d lastIn = _mm256_extractf128_pd(y[P - 1], 1);
#pragma GCC unroll 8
    for (UINT m = 0; m < P; ++m) {
      const __m256d old = w2[m];
      const __m256d w = _mm256_add_pd(_mm256_add_pd(in[m], _mm256_mul_pd(a1[m], w1[m])), _mm256_mul_pd(a2[m], w2[m]));
      __m256d n2 = _mm256_and_pd(w1[m], _mm256_cmp_pd(_mm256_and_pd(w1[m], absMask), tiny, _CMP_GE_OQ));
      __m256d n1 = _mm256_and_pd(w, _mm256_cmp_pd(_mm256_and_pd(w, absMask), tiny, _CMP_GE_OQ));
      y[m] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0[m], n1), _mm256_mul_pd(b1[m], n2)), _mm256_mul_pd(b2[m], old));
      if (edge) {
        const bool lo = active(i, 2 * m), hi = active(i, 2 * m + 1);
        const __m256d keep = _mm256_castsi256_pd(_mm256_setr_epi64x(lo ? -1 : 0, lo ? -1 : 0, hi ? -1 : 0, hi ? -1 : 0));
        n1 = _mm256_blendv_pd(w1[m], n1, keep);
        n2 = _mm256_blendv_pd(w2[m], n2, keep);
      }
      w1[m] = n1;
      w2[m] = n2;
    }
    __m128d out;
    if constexpr (kOdd) {
      const __m128d old = lw2;
      const __m128d w = _mm_add_pd(_mm_add_pd(lastIn, _mm_mul_pd(la1, lw1)), _mm_mul_pd(la2, lw2));
      const __m128d n2 = _mm_and_pd(lw1, _mm_cmpge_pd(_mm_and_pd(lw1, absMask2), tiny2));
      const __m128d n1 = _mm_and_pd(w, _mm_cmpge_pd(_mm_and_pd(w, absMask2), tiny2));
      out = _mm_add_pd(_mm_add_pd(_mm_mul_pd(lb0, n1), _mm_mul_pd(lb1, n2)), _mm_mul_pd(lb2, old));
      if (!edge || active(i, N - 1)) {
        lw1 = n1;
        lw2 = n2;
      }
    } else {
      (void)lastIn;
      out = _mm256_extractf128_pd(y[P - 1], 1);
    }
    if (active(i, N - 1)) {
      const size_t j = i - (N - 1);
      StoreFrame(destination + 2 * j, _mm_add_pd(out, _mm_mul_pd(d, LoadFrame(source + 2 * j))));
    }
  }
  for (UINT m = 0; m < P; ++m) {
    _mm_storeu_pd(sections[2 * m].w1, _mm256_castpd256_pd128(w1[m]));
    _mm_storeu_pd(sections[2 * m + 1].w1, _mm256_extractf128_pd(w1[m], 1));
    _mm_storeu_pd(sections[2 * m].w2, _mm256_castpd256_pd128(w2[m]));
    _mm_storeu_pd(sections[2 * m + 1].w2, _mm256_extractf128_pd(w2[m], 1));
  }
  if constexpr (kOdd) {
    _mm_storeu_pd(q.w1, lw1);
    _mm_storeu_pd(q.w2, lw2);
  }
  for (UINT k = 0; k < N; ++k) {
    for (int ch = 0; ch < 2; ++ch) {
      sections[k].w1[ch] = BlockFlush(sections[k].w1[ch]);
      sections[k].w2[ch] = BlockFlush(sections[k].w2[ch]);
    }
  }
}

// The cascade of N sections: paired with AVX2 from two sections on.
template <typename T, UINT N>
void RunStereoCascade(tKVIIR_BIQUAD* sections, double gain, double dry, T* destination, const T* source,
                      UINT frames) {
  if constexpr (N >= 2) {
    if (KvDsp_CpuFeatures(KVDSP_CPU_AVX2)) return RunStereoPairedN<T, N>(sections, gain, dry, destination, source, frames);
  }
  RunStereoN<T, N>(sections, gain, dry, destination, source, frames);
}

template <typename T>
void RunStereo(tKVIIR_BIQUAD* sections, UINT count, double gain, double dry, T* destination, const T* source,
               UINT frames) {
  switch (count) {
    case 1: return RunStereoCascade<T, 1>(sections, gain, dry, destination, source, frames);
    case 2: return RunStereoCascade<T, 2>(sections, gain, dry, destination, source, frames);
    case 3: return RunStereoCascade<T, 3>(sections, gain, dry, destination, source, frames);
    case 4: return RunStereoCascade<T, 4>(sections, gain, dry, destination, source, frames);
    case 5: return RunStereoCascade<T, 5>(sections, gain, dry, destination, source, frames);
    case 6: return RunStereoCascade<T, 6>(sections, gain, dry, destination, source, frames);
    case 7: return RunStereoCascade<T, 7>(sections, gain, dry, destination, source, frames);
    case 8: return RunStereoCascade<T, 8>(sections, gain, dry, destination, source, frames);
    case 9: return RunStereoCascade<T, 9>(sections, gain, dry, destination, source, frames);
    case 10: return RunStereoCascade<T, 10>(sections, gain, dry, destination, source, frames);
    case 11: return RunStereoCascade<T, 11>(sections, gain, dry, destination, source, frames);
    case 12: return RunStereoCascade<T, 12>(sections, gain, dry, destination, source, frames);
    case 13: return RunStereoCascade<T, 13>(sections, gain, dry, destination, source, frames);
    case 14: return RunStereoCascade<T, 14>(sections, gain, dry, destination, source, frames);
    case 15: return RunStereoCascade<T, 15>(sections, gain, dry, destination, source, frames);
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
