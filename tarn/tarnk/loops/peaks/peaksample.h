// How each sample type is compared and turned into each peak width. Internal
// to the peak kernels.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "tarnk/dsp/kernels/sampletype.h"

namespace kvpeak {

// Reads through memcpy so that p needs no alignment: samples in packed frames may start at any
// byte.
template <class T>
inline T LoadAs(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Callers name T explicitly because it sets how many bytes are written: StoreAs<int16_t>(p, 32767)
// stores two, while a deduced int would run past the sample.
template <class T>
inline void StoreAs(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline int8_t ClampTrunc8(double x) {
  double y = x * 128.0;
  if (y >= 127.0) return 127;
  if (y <= -128.0) return -128;
  // NaN fails both comparisons above and would otherwise reach the cast.
  if (y != y) return 0;
  return static_cast<int8_t>(y);
}
inline int16_t ClampTrunc16(double x) {
  double y = x * 32768.0;
  if (y >= 32767.0) return 32767;
  if (y <= -32768.0) return -32768;
  if (y != y) return 0;
  return static_cast<int16_t>(y);
}

// Key: the value the min/max comparison uses. P8/P16/PF: the value as an 8-bit,
// 16-bit or float peak.
template <int ST>
struct PeakSample;

// Unsigned bytes centred on 128. Key compares them raw, which already orders them correctly;
// flipping the top bit makes them signed: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
template <>
struct PeakSample<KVSAMPLETYPE_PCM8> {
  static constexpr int kBytes = 1;
  static uint8_t Key(const BYTE* p) { return *p; }
  static void Largest(BYTE* p) { *p = 255; }
  static void Smallest(BYTE* p) { *p = 0; }
  static int8_t P8(const BYTE* p) { return static_cast<int8_t>(*p ^ 0x80); }
  // Multiplying avoids left-shifting a negative value, and the range fits: -128 gives -32768, 127
  // gives 32512.
  static int16_t P16(const BYTE* p) { return static_cast<int16_t>(P8(p) * 256); }
  static float PF(const BYTE* p) { return static_cast<float>(P8(p) / 128.0); }
};
template <>
struct PeakSample<KVSAMPLETYPE_PCM8S> {
  static constexpr int kBytes = 1;
  static int8_t Key(const BYTE* p) { return static_cast<int8_t>(*p); }
  static void Largest(BYTE* p) { *p = 127; }
  static void Smallest(BYTE* p) { *p = 0x80; }
  static int8_t P8(const BYTE* p) { return Key(p); }
  static int16_t P16(const BYTE* p) { return static_cast<int16_t>(Key(p) * 256); }
  static float PF(const BYTE* p) { return static_cast<float>(Key(p) / 128.0); }
};
template <>
struct PeakSample<KVSAMPLETYPE_PCM16> {
  static constexpr int kBytes = 2;
  static int16_t Key(const BYTE* p) { return LoadAs<int16_t>(p); }
  static void Largest(BYTE* p) { StoreAs<int16_t>(p, 32767); }
  static void Smallest(BYTE* p) { StoreAs<int16_t>(p, -32768); }
  // The shift rounds downwards, so a sample of -1 stays -1, whereas ClampTrunc8 would truncate the
  // same level to 0.
  static int8_t P8(const BYTE* p) { return static_cast<int8_t>(Key(p) >> 8); }
  static int16_t P16(const BYTE* p) { return Key(p); }
  static float PF(const BYTE* p) { return static_cast<float>(Key(p) / 32768.0); }
};
// Compared by the upper 16 bits; the whole three bytes travel.
template <>
struct PeakSample<KVSAMPLETYPE_PCM24> {
  static constexpr int kBytes = 3;
  // The cast brings in the sign: upper bytes 0x34 and 0x92 form 0x9234, which is -28108. Samples
  // that differ only in p[0] compare equal.
  static int16_t Key(const BYTE* p) { return static_cast<int16_t>(p[1] | (p[2] << 8)); }
  static void Largest(BYTE* p) { p[0] = 0xFF; p[1] = 0xFF; p[2] = 0x7F; }
  static void Smallest(BYTE* p) { p[0] = 0x00; p[1] = 0x00; p[2] = 0x80; }
  static int8_t P8(const BYTE* p) { return static_cast<int8_t>(p[2]); }
  static int16_t P16(const BYTE* p) { return Key(p); }
  static float PF(const BYTE* p) { return static_cast<float>(Key(p) / 32768.0); }
};
template <>
struct PeakSample<KVSAMPLETYPE_PCM32> {
  static constexpr int kBytes = 4;
  static int32_t Key(const BYTE* p) { return LoadAs<int32_t>(p); }
  static void Largest(BYTE* p) { StoreAs<int32_t>(p, INT32_MAX); }
  static void Smallest(BYTE* p) { StoreAs<int32_t>(p, INT32_MIN); }
  static int8_t P8(const BYTE* p) { return static_cast<int8_t>(Key(p) >> 24); }
  static int16_t P16(const BYTE* p) { return static_cast<int16_t>(Key(p) >> 16); }
  // The division is exact in double, but a float keeps 24 significant bits, so INT32_MAX comes out
  // as 1.0.
  static float PF(const BYTE* p) { return static_cast<float>(Key(p) / 2147483648.0); }
};
template <>
struct PeakSample<KVSAMPLETYPE_FLOAT32> {
  static constexpr int kBytes = 4;
  static float Key(const BYTE* p) { return LoadAs<float>(p); }
  static void Largest(BYTE* p) { StoreAs<float>(p, FLT_MAX); }
  // -FLT_MAX is the lowest finite value; FLT_MIN would be the smallest positive normal one.
  static void Smallest(BYTE* p) { StoreAs<float>(p, -FLT_MAX); }
  static int8_t P8(const BYTE* p) { return ClampTrunc8(Key(p)); }
  static int16_t P16(const BYTE* p) { return ClampTrunc16(Key(p)); }
  static float PF(const BYTE* p) { return Key(p); }
};
template <>
struct PeakSample<KVSAMPLETYPE_FLOAT64> {
  static constexpr int kBytes = 8;
  static double Key(const BYTE* p) { return LoadAs<double>(p); }
  static void Largest(BYTE* p) { StoreAs<double>(p, DBL_MAX); }
  static void Smallest(BYTE* p) { StoreAs<double>(p, -DBL_MAX); }
  static int8_t P8(const BYTE* p) { return ClampTrunc8(Key(p)); }
  static int16_t P16(const BYTE* p) { return ClampTrunc16(Key(p)); }
  static float PF(const BYTE* p) { return static_cast<float>(Key(p)); }
};

// Left without a definition, so a peak type that has no specialisation below fails to compile.
template <int PT>
struct PeakOut;
template <>
struct PeakOut<KVSAMPLETYPE_PCM8S> { using Value = int8_t; };
template <>
struct PeakOut<KVSAMPLETYPE_PCM16> { using Value = int16_t; };
template <>
struct PeakOut<KVSAMPLETYPE_FLOAT32> { using Value = float; };

// The last branch takes every other PT, but the return type already limits that to FLOAT32, the
// one remaining PeakOut.
template <int PT, int ST>
inline typename PeakOut<PT>::Value ToPeak(const BYTE* p) {
  if constexpr (PT == KVSAMPLETYPE_PCM8S)
    return PeakSample<ST>::P8(p);
  else if constexpr (PT == KVSAMPLETYPE_PCM16)
    return PeakSample<ST>::P16(p);
  else
    return PeakSample<ST>::PF(p);
}

}  // namespace kvpeak
