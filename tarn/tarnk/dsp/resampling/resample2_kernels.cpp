// Linear, cubic B-spline and windowed-sinc interpolation for the streaming
// converter. Destination frame k sits at source position k * step from the
// first source frame; every kernel carries its position and history across
// calls so blocks join seamlessly, and flushes a bounded tail at the end.
#include "tarnk/dsp/resampling/resample2_kernels.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "tarnk/dsp/kernels/cpufeatures.h"

namespace kvdsp {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sample access of the linear kernel's working types: integers are read as
// their codes and written truncated toward zero.
template <typename T>
struct Lin {
  static double Read(const T* p) { return static_cast<double>(*p); }
  static void Write(T* p, double v) { *p = static_cast<T>(static_cast<int64_t>(v)); }
};
template <>
struct Lin<float> {
  static double Read(const float* p) { return *p; }
  static void Write(float* p, double v) { *p = static_cast<float>(v); }
};
template <>
struct Lin<double> {
  static double Read(const double* p) { return *p; }
  static void Write(double* p, double v) { *p = v; }
};

// Position of the next output relative to the current block: an integer count
// of 1/rateNum frames (exact) or a double (frac).
struct Position {
  tKVRESAMPLE2* r;
  int64_t a;
  double p;
  bool exact() const { return r->exact != 0; }
  bool negative() const { return exact() ? a < 0 : p < 0; }
  void advance() {
    if (exact()) a += r->rateDen; else p += r->step;
  }
};

template <typename T>
void LinearKernel(tKVRESAMPLE2* r, void* dstV, UINT32 dstFrames, UINT32* produced, const void* srcV,
                  UINT32 srcFrames, UINT32* consumed) {
  T* dst = static_cast<T*>(dstV);
  const T* src = static_cast<const T*>(srcV);
  const INT32 C = r->channels;
  Position pos{r, r->phaseNum, r->frac};
  r->first = 0;
  UINT32 made = 0, used = 0;
  // Leading outputs between the previous block's last frame and this one's
  // first. Upsampling they consume nothing, so the position stays within one
  // frame of the block's start however full the destination gets.
  while (pos.negative() && made < dstFrames) {
    const double t = pos.exact() ? static_cast<double>(r->rateNum + pos.a) / r->rateNum : 1.0 + pos.p;
    for (INT32 c = 0; c < C; ++c) {
      const double prev = Resample2History(r, c)[0];
      const double x = srcFrames ? Lin<T>::Read(src + c) : 0.0;
      Lin<T>::Write(dst + static_cast<size_t>(made) * C + c, prev + (x - prev) * t);
    }
    // Downsampling, the next output lies at or beyond the block's first
    // frame, so that frame is done with.
    if (srcFrames && r->step >= 1.0) used = 1;
    ++made;
    pos.advance();
  }
  // Exact positions as quotient and remainder, stepped without dividing.
  int64_t eq = 0, erem = 0;
  const int64_t stepQ = pos.exact() ? r->rateDen / r->rateNum : 0;
  const int64_t stepR = pos.exact() ? r->rateDen % r->rateNum : 0;
  const double invNum = pos.exact() ? 1.0 / r->rateNum : 0.0;
  if (pos.exact()) {
    eq = pos.a / r->rateNum;
    erem = pos.a % r->rateNum;
  }
  while (made < dstFrames) {
    int64_t q;
    double t;
    bool whole;
    if (pos.exact()) {
      q = eq;
      whole = erem == 0;
      t = static_cast<double>(erem) * invNum;
      eq += stepQ;
      erem += stepR;
      if (erem >= r->rateNum) { erem -= r->rateNum; ++eq; }
    } else {
      q = static_cast<int64_t>(pos.p);
      t = pos.p - static_cast<double>(q);
      whole = t == 0.0;
    }
    if (whole && q < static_cast<int64_t>(srcFrames)) {
      std::memcpy(dst + static_cast<size_t>(made) * C, src + static_cast<size_t>(q) * C, sizeof(T) * C);
      used = static_cast<UINT32>(q + 1);
    } else if (q + 1 >= static_cast<int64_t>(srcFrames)) {
      used = srcFrames;
      break;
    } else {
      const T* s0 = src + static_cast<size_t>(q) * C;
      for (INT32 c = 0; c < C; ++c) {
        const double a = Lin<T>::Read(s0 + c), b = Lin<T>::Read(s0 + C + c);
        Lin<T>::Write(dst + static_cast<size_t>(made) * C + c, a + (b - a) * t);
      }
      // When upsampling, frame q + 1 may serve the next output as well: it
      // stays unconsumed so that a following block starts with it. When
      // downsampling the next output lies beyond it.
      used = static_cast<UINT32>(q + (r->step >= 1.0 ? 2 : 1));
    }
    ++made;
    pos.advance();
  }
  // The frame just before the next block: the last one consumed (or a zero
  // frame after the end of the source).
  if (srcFrames == 0) {
    for (INT32 c = 0; c < C; ++c) Resample2History(r, c)[0] = 0.0;
  } else if (used > 0) {
    for (INT32 c = 0; c < C; ++c) Resample2History(r, c)[0] = Lin<T>::Read(src + static_cast<size_t>(used - 1) * C + c);
  }
  if (pos.exact()) r->phaseNum = static_cast<INT32>(pos.a - static_cast<int64_t>(used) * r->rateNum);
  else r->frac = pos.p - used;
  *produced = made;
  *consumed = used;
}

// Exact positions of the ring kernels: the frames due before the next output
// and the step to it.
inline void AdvanceExact(tKVRESAMPLE2* r, int64_t* a) {
  r->pullsDue = static_cast<INT32>(((*a % r->rateNum) + r->rateDen) / r->rateNum);
  *a += r->rateDen;
}

// Takes in the frames due before the next output. Returns false when the call
// must end: the block ran out, or the drain is spent.
template <typename Store>
bool Intake(tKVRESAMPLE2* r, UINT32 srcFrames, UINT32* used, Store store) {
  bool zeroStored = false;
  while (r->pullsDue > 0) {
    if (*used < srcFrames) {
      store(static_cast<INT32>(*used));
      ++*used;
    } else if (srcFrames != 0) {
      return false;
    } else {
      store(-1);
      --r->drainLeft;
      zeroStored = true;
    }
    --r->pullsDue;
  }
  return !(zeroStored && r->drainLeft <= 0);
}

// The first call of a ring kernel: `lead` frames are taken in before the
// first output, and as many zero frames drain the ring after the last. The
// phase stays as the reset or a cue left it.
inline void StartRing(tKVRESAMPLE2* r, INT32 lead, INT32 ringPos) {
  r->pullsDue = lead;
  r->drainLeft = lead;
  r->ringPos = ringPos;
  r->first = 0;
}

// A source frame's sample as a double; frame -1 (the drain) gives zero.
template <typename T>
double SourceSample(const T* src, INT32 frame, INT32 channels, INT32 c) {
  return frame < 0 ? 0.0 : static_cast<double>(src[static_cast<size_t>(frame) * channels + c]);
}

// The loop of the ring kernels: takes in the frames due, then emit(out)
// makes one output frame and sets how far the next one lies. Ends when the
// destination is full, the block runs out or the drain is spent; returns
// the frames made.
template <typename T, typename Store, typename Emit>
UINT32 RingLoop(tKVRESAMPLE2* r, T* dst, UINT32 dstFrames, UINT32 srcFrames, UINT32* used, Store store, Emit emit) {
  UINT32 made = 0;
  while (made < dstFrames) {
    // After the drain has run out nothing more comes out.
    if (srcFrames == 0 && r->drainLeft <= 0) break;
    if (!Intake(r, srcFrames, used, store)) break;
    emit(dst + static_cast<size_t>(made) * r->channels);
    ++made;
  }
  return made;
}

template <typename T>
void BSplineKernel(tKVRESAMPLE2* r, void* dstV, UINT32 dstFrames, UINT32* produced, const void* srcV,
                   UINT32 srcFrames, UINT32* consumed) {
  T* dst = static_cast<T*>(dstV);
  const T* src = static_cast<const T*>(srcV);
  const INT32 C = r->channels;
  if (r->first) StartRing(r, 3, 0);
  int64_t a = r->phaseNum;
  UINT32 used = 0;
  auto store = [&](INT32 frame) {
    r->ringPos = (r->ringPos + 1) & 3;
    for (INT32 c = 0; c < C; ++c) Resample2History(r, c)[r->ringPos] = SourceSample(src, frame, C, c);
  };
  auto emit = [&](T* out) {
    const double t = r->exact ? static_cast<double>(a % r->rateNum) / r->rateNum : r->frac - std::trunc(r->frac);
    const INT32 o = (r->ringPos + 1) & 3;
    if (t == 0.0) {
      for (INT32 c = 0; c < C; ++c) out[c] = static_cast<T>(Resample2History(r, c)[(o + 1) & 3]);
    } else {
      const double t2 = t * t, t3 = t2 * t;
      const double w0 = 1 - 3 * t + 3 * t2 - t3, w1 = 4 - 6 * t2 + 3 * t3, w2 = 1 + 3 * t + 3 * t2 - 3 * t3, w3 = t3;
      for (INT32 c = 0; c < C; ++c) {
        const double* h = Resample2History(r, c);
        out[c] = static_cast<T>((w0 * h[o] + w1 * h[(o + 1) & 3] + w2 * h[(o + 2) & 3] + w3 * h[(o + 3) & 3]) *
                                0.16666666666667);
      }
    }
    if (r->exact) {
      AdvanceExact(r, &a);
    } else {
      r->pullsDue = static_cast<INT32>(std::trunc(t + r->step));
      r->frac += r->step;
    }
  };
  const UINT32 made = RingLoop(r, dst, dstFrames, srcFrames, &used, store, emit);
  if (r->exact) r->phaseNum = static_cast<INT32>(a % r->rateNum);
  else r->frac -= std::trunc(r->frac);
  *produced = made;
  *consumed = used;
}

inline double RingValue(double v) { return (v > -1e-25 && v < 1e-25) ? 0.0 : v; }

// The sum over the taps of one channel, in one order every version keeps, so
// all give the same samples: all taps but the last into eight interleaved
// partial sums (tap k into sum k mod 8), joined as t_j = s_j + s_(j+4) and
// then (t0 + t1) + (t2 + t3), and the last tap added last. Two channels share one
// call, so their sums run side by side.
typedef void (*SincDot)(const double* coeff, const double* window0, const double* window1, double* out0,
                        double* out1);

double PortableSincSum(const double* c, const double* x) {
  double s[8] = {};
  for (INT32 k = 0; k < kSincBody; ++k) s[k & 7] += c[k] * x[k];
  const double t0 = s[0] + s[4], t1 = s[1] + s[5], t2 = s[2] + s[6], t3 = s[3] + s[7];
  return ((t0 + t1) + (t2 + t3)) + c[kSincBody] * x[kSincBody];
}

void PortableSincDot(const double* c, const double* x0, const double* x1, double* y0, double* y1) {
  *y0 = PortableSincSum(c, x0);
  if (x1) *y1 = PortableSincSum(c, x1);
}

// Two window values read one by one: the newest few were stored just before
// the sum, and a wide read across fresh narrow stores would wait for them.
inline __m128d LoadNewestPair(const double* x) { return _mm_loadh_pd(_mm_load_sd(x), x + 1); }

// Lanes (t0, t1) and (t2, t3) joined as the portable sum joins them.
inline double JoinSse2(__m128d t01, __m128d t23, double tail) {
  const __m128d a = _mm_add_sd(t01, _mm_unpackhi_pd(t01, t01));
  const __m128d b = _mm_add_sd(t23, _mm_unpackhi_pd(t23, t23));
  return _mm_cvtsd_f64(_mm_add_sd(a, b)) + tail;
}

double Sse2SincSum(const double* c, const double* x) {
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd(), s45 = _mm_setzero_pd(), s67 = _mm_setzero_pd();
  for (INT32 k = 0; k < kSincBody; k += 8) {
    s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(c + k), k == 0 ? LoadNewestPair(x) : _mm_loadu_pd(x + k)));
    s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(c + k + 2), _mm_loadu_pd(x + k + 2)));
    s45 = _mm_add_pd(s45, _mm_mul_pd(_mm_loadu_pd(c + k + 4), _mm_loadu_pd(x + k + 4)));
    s67 = _mm_add_pd(s67, _mm_mul_pd(_mm_loadu_pd(c + k + 6), _mm_loadu_pd(x + k + 6)));
  }
  return JoinSse2(_mm_add_pd(s01, s45), _mm_add_pd(s23, s67), c[kSincBody] * x[kSincBody]);
}

void Sse2SincDot(const double* c, const double* x0, const double* x1, double* y0, double* y1) {
  *y0 = Sse2SincSum(c, x0);
  if (x1) *y1 = Sse2SincSum(c, x1);
}

__attribute__((target("avx2"))) inline double JoinAvx2(__m256d lo, __m256d hi, double tail) {
  const __m256d t = _mm256_add_pd(lo, hi);
  return JoinSse2(_mm256_castpd256_pd128(t), _mm256_extractf128_pd(t, 1), tail);
}

__attribute__((target("avx2"))) inline __m256d LoadWindowGroup(const double* x, INT32 k) {
  if (k != 0) return _mm256_loadu_pd(x + k);
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(LoadNewestPair(x)), LoadNewestPair(x + 2), 1);
}

__attribute__((target("avx2"))) void Avx2SincDot(const double* c, const double* x0, const double* x1, double* y0,
                                                 double* y1) {
  if (!x1) {
    __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
    for (INT32 k = 0; k < kSincBody; k += 8) {
      lo = _mm256_add_pd(lo, _mm256_mul_pd(_mm256_loadu_pd(c + k), LoadWindowGroup(x0, k)));
      hi = _mm256_add_pd(hi, _mm256_mul_pd(_mm256_loadu_pd(c + k + 4), _mm256_loadu_pd(x0 + k + 4)));
    }
    *y0 = JoinAvx2(lo, hi, c[kSincBody] * x0[kSincBody]);
    return;
  }
  __m256d lo0 = _mm256_setzero_pd(), hi0 = _mm256_setzero_pd();
  __m256d lo1 = _mm256_setzero_pd(), hi1 = _mm256_setzero_pd();
  for (INT32 k = 0; k < kSincBody; k += 8) {
    const __m256d ca = _mm256_loadu_pd(c + k), cb = _mm256_loadu_pd(c + k + 4);
    lo0 = _mm256_add_pd(lo0, _mm256_mul_pd(ca, LoadWindowGroup(x0, k)));
    hi0 = _mm256_add_pd(hi0, _mm256_mul_pd(cb, _mm256_loadu_pd(x0 + k + 4)));
    lo1 = _mm256_add_pd(lo1, _mm256_mul_pd(ca, LoadWindowGroup(x1, k)));
    hi1 = _mm256_add_pd(hi1, _mm256_mul_pd(cb, _mm256_loadu_pd(x1 + k + 4)));
  }
  *y0 = JoinAvx2(lo0, hi0, c[kSincBody] * x0[kSincBody]);
  *y1 = JoinAvx2(lo1, hi1, c[kSincBody] * x1[kSincBody]);
}

SincDot ChooseSincDot(bool simd) {
  if (!simd) return &PortableSincDot;
  return KvDsp_CpuFeatures(KVDSP_CPU_AVX2) ? &Avx2SincDot : &Sse2SincDot;
}

// Position of the next output of an exact ratio as a phase: the remainder
// of the position by rateNum, counted in units of the rates' common divisor
// (or 1) so that it indexes the coefficient table. Stepping needs no
// division.
struct SincPhase {
  const double* table = nullptr;  // null: coefficients computed per output
  int64_t unit = 1, count = 0, index = 0;
  int64_t stepWhole = 0, stepPart = 0;  // rateDen / rateNum, and the rest in units

  void Start(const tKVRESAMPLE2* r) {
    const int64_t num = r->rateNum, den = r->rateDen;
    const int64_t rem = r->phaseNum % num;
    if (r->phaseCount > 0 && r->phaseRateNum == num && r->phaseRateDen == den && rem % r->phaseUnit == 0) {
      table = r->phaseCoeffs;
      unit = r->phaseUnit;
    }
    count = num / unit;
    index = rem / unit;
    stepWhole = den / num;
    stepPart = (den % num) / unit;
  }
  // The frames due before the next output, moving on to it.
  INT32 Advance() {
    INT32 due = static_cast<INT32>(stepWhole);
    index += stepPart;
    if (index >= count) {
      index -= count;
      ++due;
    }
    return due;
  }
  int64_t Remainder() const { return index * unit; }
};

// The running stream of one or two channels with a phase table: the steps
// of the general ring loop, with the ring position, the count and the frames
// due kept in registers and the sum inlined.
template <typename T, SincDot Dot>
inline UINT32 SincStream(tKVRESAMPLE2* r, SincPhase& phase, T* dst, UINT32 dstFrames, const T* src,
                         UINT32 srcFrames, UINT32* usedOut) {
  const INT32 C = r->channels;
  double* ring0 = r->ring0;
  double* ring1 = C == 2 ? r->ring1 : nullptr;
  INT32 pos = r->ringPos, due = r->pullsDue;
  double pulled = r->pulled;
  UINT32 made = 0, used = *usedOut;
  while (made < dstFrames) {
    for (; due > 0 && used < srcFrames; --due, ++used) {
      pos = pos == 0 ? kSincTaps - 1 : pos - 1;
      const T* frame = src + static_cast<size_t>(used) * C;
      ring0[pos] = ring0[pos + kSincTaps] = RingValue(static_cast<double>(frame[0]));
      if (ring1) ring1[pos] = ring1[pos + kSincTaps] = RingValue(static_cast<double>(frame[1]));
      pulled += 1.0;
    }
    if (due > 0) break;
    double y[2];
    Dot(phase.table + phase.index * kSincTaps, ring0 + pos, ring1 ? ring1 + pos : nullptr, &y[0], &y[1]);
    T* out = dst + static_cast<size_t>(made) * C;
    out[0] = static_cast<T>(y[0]);
    if (ring1) out[1] = static_cast<T>(y[1]);
    due = phase.Advance();
    ++made;
  }
  r->ringPos = pos;
  r->pullsDue = due;
  r->pulled = pulled;
  *usedOut = used;
  return made;
}

// The AVX2 instance: compiled for AVX2 and flattened, so its sums are
// inlined.
template <typename T>
__attribute__((target("avx2"), flatten)) UINT32 SincStreamAvx2(tKVRESAMPLE2* r, SincPhase& phase, T* dst, UINT32 dstFrames,
                                                     const T* src, UINT32 srcFrames, UINT32* used) {
  return SincStream<T, &Avx2SincDot>(r, phase, dst, dstFrames, src, srcFrames, used);
}

template <typename T>
UINT32 RunSincStream(bool simd, tKVRESAMPLE2* r, SincPhase& phase, T* dst, UINT32 dstFrames, const T* src,
                     UINT32 srcFrames, UINT32* used) {
  if (!simd) return SincStream<T, &PortableSincDot>(r, phase, dst, dstFrames, src, srcFrames, used);
  if (KvDsp_CpuFeatures(KVDSP_CPU_AVX2)) return SincStreamAvx2<T>(r, phase, dst, dstFrames, src, srcFrames, used);
  return SincStream<T, &Sse2SincDot>(r, phase, dst, dstFrames, src, srcFrames, used);
}

// Windowed-sinc interpolation over a ring of kSincTaps frames per channel; the output
// is centred kSincTaps / 2 frames behind the newest. Simd sums with vector instructions
// (the same sums in the same order).
template <typename T, bool Simd>
void SincKernel(tKVRESAMPLE2* r, void* dstV, UINT32 dstFrames, UINT32* produced, const void* srcV,
                UINT32 srcFrames, UINT32* consumed) {
  T* dst = static_cast<T*>(dstV);
  const T* src = static_cast<const T*>(srcV);
  const INT32 C = r->channels;
  if (r->first) {
    // The double vector version keeps flush-to-zero and denormals-are-zero
    // set for the thread.
    if (Simd && std::is_same_v<T, double>) _mm_setcsr(_mm_getcsr() | 0x8040);
    StartRing(r, kSincLead, kSincLead);
    r->pulled = -static_cast<double>(kSincLead);
  }
  const SincDot dot = ChooseSincDot(Simd);
  // Exact ratios step a phase without dividing, unless a negative position
  // was carried in (from the linear kernel); that rare case keeps the
  // accumulator and divides per output.
  const bool phased = r->exact && r->phaseNum >= 0;
  SincPhase phase;
  if (phased) phase.Start(r);
  int64_t a = r->phaseNum;
  UINT32 used = 0;
  auto store = [&](INT32 frame) {
    r->ringPos = r->ringPos == 0 ? kSincTaps - 1 : r->ringPos - 1;
    for (INT32 c = 0; c < C; ++c) {
      double* ring = Resample2Ring(r, c);
      ring[r->ringPos] = ring[r->ringPos + kSincTaps] = RingValue(SourceSample(src, frame, C, c));
    }
    r->pulled += 1.0;
  };
  double computed[kSincTaps];
  auto emit = [&](T* out) {
    const double* coeff = computed;
    if (phased && phase.table) {
      coeff = phase.table + phase.index * kSincTaps;
    } else {
      constexpr double kHalf = kSincTaps / 2;
      const double d0 = phased     ? kHalf - static_cast<double>(phase.Remainder()) / r->rateNum
                        : r->exact ? kHalf - static_cast<double>(a % r->rateNum) / r->rateNum
                                   : kHalf - (r->frac - r->pulled);
      SincCoefficients(r, d0, computed);
    }
    for (INT32 c = 0; c < C; c += 2) {
      double y[2];
      const bool pair = c + 1 < C;
      dot(coeff, Resample2Ring(r, c) + r->ringPos, pair ? Resample2Ring(r, c + 1) + r->ringPos : nullptr, &y[0],
          &y[1]);
      out[c] = static_cast<T>(y[0]);
      if (pair) out[c + 1] = static_cast<T>(y[1]);
    }
    if (phased) {
      r->pullsDue = phase.Advance();
    } else if (r->exact) {
      AdvanceExact(r, &a);
    } else {
      r->frac += r->step;
      r->pullsDue = static_cast<INT32>(std::trunc(r->frac - r->pulled));
    }
  };
  UINT32 made = 0;
  if (phased && phase.table && srcFrames != 0 && C <= 2) {
    made = RunSincStream(Simd, r, phase, dst, dstFrames, src, srcFrames, &used);  } else {
    made = RingLoop(r, dst, dstFrames, srcFrames, &used, store, emit);
  }
  if (phased) {
    r->phaseNum = static_cast<INT32>(phase.Remainder());
  } else if (r->exact) {
    r->phaseNum = static_cast<INT32>(a % r->rateNum);
  } else {
    const double k = std::trunc(r->frac);
    r->pulled -= k;
    r->frac -= k;
  }
  *produced = made;
  *consumed = used;
}

int64_t CommonDivisor(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > 1e-21 * sum; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The Kaiser window over 0 to kSincLead frames of distance; the sinc itself is
// computed per coefficient, as its cut-off follows the ratio.
void BuildSincTable(double* table) {
  const double norm = BesselI0(kSincKaiserBeta);
  for (INT32 i = 0; i < kSincTableSize; ++i) {
    const double q = static_cast<double>(i) / kSincTablePerFrame / kSincLead;
    table[i] = q >= 1.0 ? 0.0 : BesselI0(kSincKaiserBeta * std::sqrt(1.0 - q * q)) / norm;
  }
}

}  // namespace

const double* SharedSincTable() {
  // Built on first use; a function-local static is initialised once, safely
  // across threads.
  static const struct Table {
    double h[kSincTableSize];
    Table() { BuildSincTable(h); }
  } table;
  return table.h;
}

void SincCoefficients(const tKVRESAMPLE2* r, double d0, double* coeff) {
  const double* h = r->sincTable;
  // Cut-off as a fraction of the source's Nyquist frequency: below the lower
  // of the two rates' Nyquist frequencies, so that the kernel itself keeps
  // images and aliases out.
  const double rho = kSincCutoff * (r->ratio < 1.0 ? r->ratio : 1.0);
  // sin(pi rho d) for d = d0, d0 - 1, ... by rotation, one sine per output.
  const double stepSin = std::sin(kPi * rho), stepCos = std::cos(kPi * rho);
  double sn = std::sin(kPi * rho * d0), cs = std::cos(kPi * rho * d0);
  for (INT32 k = 0; k < kSincTaps; ++k) {
    const double d = d0 - k;
    const double v = std::fabs(d) * r->tableScale;
    const INT32 i = static_cast<INT32>(v);
    const double w = h[i] + (h[i + 1] - h[i]) * (v - i);
    coeff[k] = w * (d == 0.0 ? rho : sn / (kPi * d));
    const double next = sn * stepCos - cs * stepSin;
    cs = cs * stepCos + sn * stepSin;
    sn = next;
  }
}

void PrepareSincPhases(tKVRESAMPLE2* r, bool mayGrow) {
  r->phaseCount = 0;
  if (r->mode != KVRESAMPLE2_SINC || !r->exact || !r->sincTable || r->rateNum <= 0 || r->rateDen <= 0) return;
  const int64_t unit = CommonDivisor(r->rateNum, r->rateDen);
  const int64_t count = r->rateNum / unit;
  if (count > kMaxCachedPhases) return;
  if (count > r->phaseCapacity) {
    if (!mayGrow) return;
    void* grown = std::realloc(r->phaseCoeffs, sizeof(double) * kSincTaps * static_cast<size_t>(count));
    if (!grown) return;
    r->phaseCoeffs = static_cast<double*>(grown);
    r->phaseCapacity = static_cast<INT32>(count);
  }
  for (int64_t p = 0; p < count; ++p)
    SincCoefficients(r, kSincTaps / 2 - static_cast<double>(p * unit) / r->rateNum,
                     r->phaseCoeffs + p * kSincTaps);
  r->phaseCount = static_cast<INT32>(count);
  r->phaseUnit = static_cast<INT32>(unit);
  r->phaseRateNum = r->rateNum;
  r->phaseRateDen = r->rateDen;
}

Resample2Kernel Resample2KernelFor(INT32 mode, KVSAMPLETYPE workType, bool simd) {
  switch (mode) {
    case KVRESAMPLE2_LINEAR:
      switch (workType) {
        case KVSAMPLETYPE_PCM8: return LinearKernel<uint8_t>;
        case KVSAMPLETYPE_PCM16: return LinearKernel<int16_t>;
        case KVSAMPLETYPE_PCM32:
        case KVSAMPLETYPE_PCM24IN32: return LinearKernel<int32_t>;
        case KVSAMPLETYPE_FLOAT32: return LinearKernel<float>;
        case KVSAMPLETYPE_FLOAT64: return LinearKernel<double>;
      }
      return nullptr;
    case KVRESAMPLE2_BSPLINE:
      if (workType == KVSAMPLETYPE_FLOAT32) return BSplineKernel<float>;
      if (workType == KVSAMPLETYPE_FLOAT64) return BSplineKernel<double>;
      return nullptr;
    case KVRESAMPLE2_SINC:
      if (workType == KVSAMPLETYPE_FLOAT32) return simd ? SincKernel<float, true> : SincKernel<float, false>;
      if (workType == KVSAMPLETYPE_FLOAT64) return simd ? SincKernel<double, true> : SincKernel<double, false>;
      return nullptr;
  }
  return nullptr;
}

}  // namespace kvdsp
