// The per-sample conversion rules of the copy kernels, shared with the
// channel copy kernels.
#pragma once

#include <climits>

#include "tarnk/dsp/kernels/sample_codec.h"

namespace kvdsp {

// Integer pairs whose gain-1.0 conversion goes through the scaling formula
// (narrowing truncates toward zero) rather than by shifts.
inline constexpr bool UsesUnityFormula(int d, int s) {
  switch (d) {
    case 16: case 49: return s == 64 || s == 65 || s == 66;
    case 17: return s == 66;
    case 18: case 48: return s == 64 || s == 66;
    case 19: return s == 64;
    case 64: return s == 16 || s == 18 || s == 49 || s == 65;
    case 65: return s == 16 || s == 49 || s == 64;
    case 66: return s != 19 && s != 66;
    default: return false;
  }
}

inline constexpr bool HasCopyKernel(int d, int s) {
  return !((d == 64 || d == 65) && (s == 48 || s == 66));
}

template <int D, int S>
inline void UnitySample(u8* dp, const u8* sp) {
  if constexpr (Sample<D>::kFloat || Sample<S>::kFloat || UsesUnityFormula(D, S))
    StoreScaled<D>(dp, ReadNormal<S>(sp) * Sample<D>::kScale);
  else
    Sample<D>::Write(dp, Repack<D, S>(Sample<S>::Read(sp)));
}

// Float samples to the device formats (8-, 16- and 24-bit) form the product
// with the gain in single precision, as their vector versions do, so every
// version gives the same samples. A product within one float step below an
// integer may truncate to that integer: one step beyond a double product.
inline constexpr bool ScalesInSingle(int d, int s) {
  return s == KVSAMPLETYPE_FLOAT32 && (d == KVSAMPLETYPE_PCM8 || d == KVSAMPLETYPE_PCM16 || d == KVSAMPLETYPE_PCM24);
}

// The factor of those pairs: gain times full scale, exact in a float.
template <int D>
inline float SingleFactor(float gain) {
  return gain * static_cast<float>(Sample<D>::kScale);
}

template <int D>
inline void StoreSingleProduct(u8* dp, const u8* sp, float factor) {
  float x;
  std::memcpy(&x, sp, 4);
  StoreScaled<D>(dp, static_cast<double>(x * factor));
}

template <int D, int S>
inline void GainSample(u8* dp, const u8* sp, double g) {
  if constexpr (ScalesInSingle(D, S)) {
    StoreSingleProduct<D>(dp, sp, SingleFactor<D>(static_cast<float>(g)));
  } else if constexpr (D == KVSAMPLETYPE_PCM16BE && S == KVSAMPLETYPE_PCM32) {
    // Scaled at 32 bits, then reduced to the top 16 by a shift.
    Sample<D>::Write(dp, TruncLimit(Sample<S>::Read(sp) * g, INT32_MIN, INT32_MAX) >> 16);
  } else {
    StoreScaled<D>(dp, (ReadNormal<S>(sp) * g) * Sample<D>::kScale);
  }
}

}  // namespace kvdsp
