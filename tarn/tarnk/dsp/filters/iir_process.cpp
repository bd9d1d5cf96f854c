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

// Both channels of a stereo double block in one pass, same arithmetic per lane.
void RunStereo(tKVIIR_BIQUAD* sections, UINT count, double gain, double dry, double* destination,
               const double* source, UINT frames) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m128d tiny = _mm_set1_pd(kTiny);
  const __m128d g = _mm_set1_pd(gain), d = _mm_set1_pd(dry);
  __m128d w1[KVIIR_MAX_SECTIONS], w2[KVIIR_MAX_SECTIONS];
  for (UINT k = 0; k < count; ++k) {
    w1[k] = _mm_loadu_pd(sections[k].w1);
    w2[k] = _mm_loadu_pd(sections[k].w2);
  }
  for (UINT i = 0; i < frames; ++i) {
    const __m128d x = _mm_loadu_pd(source + 2 * static_cast<size_t>(i));
    __m128d v = _mm_mul_pd(g, x);
    for (UINT k = 0; k < count; ++k) {
      const tKVIIR_BIQUAD& q = sections[k];
      const __m128d old = w2[k];
      const __m128d w = _mm_add_pd(_mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(q.a1), w1[k])),
                                   _mm_mul_pd(_mm_set1_pd(q.a2), w2[k]));
      w2[k] = FlushVec(w1[k], tiny, absMask);
      w1[k] = FlushVec(w, tiny, absMask);
      v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(q.b0), w1[k]), _mm_mul_pd(_mm_set1_pd(q.b1), w2[k])),
                     _mm_mul_pd(_mm_set1_pd(q.b2), old));
    }
    _mm_storeu_pd(destination + 2 * static_cast<size_t>(i), _mm_add_pd(v, _mm_mul_pd(d, x)));
  }
  for (UINT k = 0; k < count; ++k) {
    _mm_storeu_pd(sections[k].w1, w1[k]);
    _mm_storeu_pd(sections[k].w2, w2[k]);
    for (int ch = 0; ch < 2; ++ch) {
      sections[k].w1[ch] = BlockFlush(sections[k].w1[ch]);
      sections[k].w2[ch] = BlockFlush(sections[k].w2[ch]);
    }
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
