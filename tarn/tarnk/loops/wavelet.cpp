// The coif3 analysis level of transient detection. The cyclic signal is
// unrolled once into its even and odd samples, so that every tap of every
// output reads a contiguous run with no index arithmetic: the outputs are then computed two (SSE2) or four (AVX2) at a
// time, each still summing its 18 products in double precision, in tap
// order, from 0.0.
#include "tarnk/loops/wavelet.h"

#include <algorithm>
#include <vector>

#include "tarnk/dsp/kernels/cpufeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVLOOP_X86 1
#define KVLOOP_AVX2 __attribute__((target("avx2")))
#endif

namespace kvloop {
namespace {

constexpr int kTaps = 18;

// coif3 reconstruction low-pass filter (the decomposition filter reversed).
constexpr double kLow[kTaps] = {
    -0.003793512864491014, 0.007782596427325418, 0.023452696141836267, -0.0657719112818555,
    -0.06112339000267287,  0.4051769024096169,   0.7937772226256206,   0.42848347637761874,
    -0.07179982161931202,  -0.08230192710688598, 0.03455502757306163,  0.015880544863615904,
    -0.00900797613666158,  -0.0025745176887502236, 0.0011175187708906016, 0.0004662169601128863,
    -7.098330313814125e-05, -3.459977283621256e-05};

double High(int t) { return (t & 1 ? -1.0 : 1.0) * kLow[kTaps - 1 - t]; }

// The detail reaches 11 samples before the first; the unrolled signal
// starts there. Output k's taps then begin at unrolled sample 2k + 5
// (approximation) and 2k (detail), and reach 2 (n/2 - 1) + 5 + 17 at most.
constexpr INT64 kLead = 11;
constexpr INT64 kApproxFirst = 5;
constexpr INT64 kPairsBeyond = 11;

// One output family: for each tap its coefficient and the run (even or odd
// samples, shifted by the output index) it reads.
struct Taps {
  double coef[kTaps];
  const double* run[kTaps];
};

// Tap t of an output starting at unrolled sample 2k + first reads sample
// 2 (k + (first + t) / 2) + (first + t) % 2: an even or odd run from pair
// (first + t) / 2 on.
void MakeTaps(Taps* taps, bool high, INT64 first, const double* even, const double* odd) {
  for (int t = 0; t < kTaps; ++t) {
    taps->coef[t] = high ? High(t) : kLow[t];
    const INT64 at = first + t;
    taps->run[t] = (at & 1 ? odd : even) + at / 2;
  }
}

void PlainRows(const Taps& taps, INT64 from, INT64 half, float* out) {
  for (INT64 k = from; k < half; ++k) {
    double a = 0.0;
    for (int t = 0; t < kTaps; ++t) a += taps.coef[t] * taps.run[t][k];
    out[k] = static_cast<float>(a);
  }
}

#if defined(KVLOOP_X86)
INT64 Sse2Rows(const Taps& taps, INT64 half, float* out) {
  INT64 k = 0;
  for (; k + 2 <= half; k += 2) {
    __m128d a = _mm_setzero_pd();
    for (int t = 0; t < kTaps; ++t)
      a = _mm_add_pd(a, _mm_mul_pd(_mm_set1_pd(taps.coef[t]), _mm_loadu_pd(taps.run[t] + k)));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + k), _mm_cvtpd_ps(a));
  }
  return k;
}

KVLOOP_AVX2 INT64 Avx2Rows(const Taps& taps, INT64 half, float* out) {
  INT64 k = 0;
  for (; k + 4 <= half; k += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int t = 0; t < kTaps; ++t)
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_set1_pd(taps.coef[t]), _mm256_loadu_pd(taps.run[t] + k)));
    _mm_storeu_ps(out + k, _mm256_cvtpd_ps(a));
  }
  return k;
}
#endif

void Rows(const Taps& taps, INT64 half, float* out) {
  INT64 done = 0;
#if defined(KVLOOP_X86)
  switch (kvdsp::ChooseVectorLevel()) {
    case kvdsp::VectorLevel::kAvx2:
      done = Avx2Rows(taps, half, out);
      break;
    case kvdsp::VectorLevel::kSse2:
      done = Sse2Rows(taps, half, out);
      break;
    case kvdsp::VectorLevel::kPortable:
      break;
  }
#endif
  PlainRows(taps, done, half, out);
}

}  // namespace

void WaveletLevel(const float* s, INT64 n, float* approx, float* detail, std::vector<double>& scratch) {
  const INT64 half = n / 2;
  if (half <= 0) return;
  // Unrolled pairs: even[j] = s[(2j - kLead) mod n], odd[j] the sample after.
  const INT64 pairs = half + kPairsBeyond;
  if (scratch.size() < static_cast<size_t>(2 * pairs)) scratch.resize(static_cast<size_t>(2 * pairs));
  double* even = scratch.data();
  double* odd = even + pairs;
  INT64 i = ((-kLead) % n + n) % n;
  for (INT64 j = 0; j < pairs;) {
    // Whole pairs before the signal's end, without a wrap test each...
    const INT64 whole = std::min(pairs - j, (n - i) / 2);
    for (INT64 k = 0; k < whole; ++k) {
      even[j + k] = s[i + 2 * k];
      odd[j + k] = s[i + 2 * k + 1];
    }
    j += whole;
    i += 2 * whole;
    if (i == n) i = 0;
    if (whole > 0 || j == pairs) continue;
    // ...and the pair across it.
    even[j] = s[i];
    if (++i == n) i = 0;
    odd[j] = s[i];
    if (++i == n) i = 0;
    ++j;
  }
  Taps taps;
  MakeTaps(&taps, false, kApproxFirst, even, odd);
  Rows(taps, half, approx);
  if (!detail) return;
  MakeTaps(&taps, true, 0, even, odd);
  Rows(taps, half, detail);
}

}  // namespace kvloop
