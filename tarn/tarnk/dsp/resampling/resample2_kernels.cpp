// Linear, cubic B-spline and windowed-sinc interpolation for the streaming
// converter. Destination frame k sits at source position k * step from the
// first source frame; every kernel carries its position and history across
// calls so blocks join seamlessly, and flushes a bounded tail at the end.
#include "tarnk/dsp/resampling/resample2_kernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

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
  Position pos{r, r->first ? 0 : r->phaseNum, r->first ? 0.0 : r->frac};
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
// first output, and as many zero frames drain the ring after the last.
inline void StartRing(tKVRESAMPLE2* r, INT32 lead, INT32 ringPos) {
  r->frac = 0;
  r->phaseNum = 0;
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

// Windowed-sinc interpolation over a ring of 25 frames per channel; the output
// is centred 12 frames behind the newest. Simd sums stereo frames as pairs,
// each with two interleaved partial sums.
template <typename T, bool Simd>
void SincKernel(tKVRESAMPLE2* r, void* dstV, UINT32 dstFrames, UINT32* produced, const void* srcV,
                UINT32 srcFrames, UINT32* consumed) {
  T* dst = static_cast<T*>(dstV);
  const T* src = static_cast<const T*>(srcV);
  const INT32 C = r->channels;
  if (r->first) {
    if (Simd) _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero, denormals-are-zero
    StartRing(r, 13, 13);
    r->pulled = -13.0;
  }
  int64_t a = r->phaseNum;
  UINT32 used = 0;
  const double* h = r->sincTable;
  auto store = [&](INT32 frame) {
    r->ringPos = r->ringPos == 0 ? kSincTaps - 1 : r->ringPos - 1;
    for (INT32 c = 0; c < C; ++c) Resample2Ring(r, c)[r->ringPos] = RingValue(SourceSample(src, frame, C, c));
    r->pulled += 1.0;
  };
  double coeff[kSincTaps];
  auto emit = [&](T* out) {
    const double d0 = r->exact ? 12.0 - static_cast<double>(a % r->rateNum) / r->rateNum : 12.0 - (r->frac - r->pulled);
    for (INT32 k = 0; k < kSincTaps; ++k) {
      const double v = std::fabs(d0 - k) * r->tableScale;
      const INT32 i = static_cast<INT32>(v);
      coeff[k] = h[i] + (h[i + 1] - h[i]) * (v - i);
    }
    INT32 c = 0;
    if (Simd && C >= 2) {
      const double* r0 = r->ring0;
      const double* r1 = r->ring1;
      __m128d even = _mm_setzero_pd(), odd = _mm_setzero_pd();
      INT32 slot = r->ringPos;
      for (INT32 k = 0; k < kSincTaps; ++k) {
        const __m128d v = _mm_mul_pd(_mm_set1_pd(coeff[k]), _mm_set_pd(r1[slot], r0[slot]));
        if (k & 1) odd = _mm_add_pd(odd, v); else even = _mm_add_pd(even, v);
        slot = slot == kSincTaps - 1 ? 0 : slot + 1;
      }
      double pair[2];
      _mm_storeu_pd(pair, _mm_add_pd(even, odd));
      out[0] = static_cast<T>(pair[0]);
      out[1] = static_cast<T>(pair[1]);
      c = 2;
    }
    for (; c < C; ++c) {
      const double* ring = Resample2Ring(r, c);
      double sum = 0.0;
      INT32 slot = r->ringPos;
      for (INT32 k = 0; k < kSincTaps; ++k) {
        sum += coeff[k] * ring[slot];
        slot = slot == kSincTaps - 1 ? 0 : slot + 1;
      }
      out[c] = static_cast<T>(sum);
    }
    if (r->exact) {
      AdvanceExact(r, &a);
    } else {
      r->frac += r->step;
      r->pullsDue = static_cast<INT32>(std::trunc(r->frac - r->pulled));
    }
  };
  const UINT32 made = RingLoop(r, dst, dstFrames, srcFrames, &used, store, emit);
  if (r->exact) {
    r->phaseNum = static_cast<INT32>(a % r->rateNum);
  } else {
    const double k = std::trunc(r->frac);
    r->pulled -= k;
    r->frac -= k;
  }
  *produced = made;
  *consumed = used;
}

}  // namespace

void BuildSincTable(double* table) {
  const INT32 m = kSincTaps / 2 + 1;
  table[0] = 1.0;
  for (INT32 i = 1; i < kSincTableSize - 1; ++i) {
    const double x = static_cast<double>(m * i) * 0.00025 * kPi;
    const double phi = x / m + kPi;
    const double window = 0.35875 - 0.48829 * std::cos(phi) + 0.14128 * std::cos(2 * phi) - 0.01168 * std::cos(3 * phi);
    table[i] = window * std::sin(x) / x;
  }
  table[kSincTableSize - 1] = table[kSincTableSize - 2];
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
      if (workType == KVSAMPLETYPE_FLOAT32) return SincKernel<float, false>;
      if (workType == KVSAMPLETYPE_FLOAT64) return simd ? SincKernel<double, true> : SincKernel<double, false>;
      return nullptr;
  }
  return nullptr;
}

}  // namespace kvdsp
