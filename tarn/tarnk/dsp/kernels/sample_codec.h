// Reading and writing one sample of each sample type, and the scaling and
// limiting rules every kernel shares. Internal to the sample kernels.
#pragma once

#include <cstdint>
#include <cstring>

#include "tarnk/dsp/kernels/sampletype.h"

namespace kvdsp {

using u8 = uint8_t;

inline uint16_t Load16(const u8* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t Load32(const u8* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void Store16(u8* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(u8* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int32_t Sext24(uint32_t low24) { return static_cast<int32_t>(low24 << 8) >> 8; }

// Truncates toward zero and limits to lo..hi. Out-of-range values, infinities
// included, saturate to the nearer end so a loud sample never wraps to the
// opposite polarity; a NaN gives silence.
inline int32_t TruncLimit(double y, int32_t lo, int32_t hi) {
  if (y >= static_cast<double>(hi)) return hi;
  if (y <= static_cast<double>(lo)) return lo;
  if (y != y) return 0;
  return static_cast<int32_t>(y);
}

inline int64_t Limit(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Traits of one sample type. Integer types: Read gives the value v, Write
// stores the integer result r. Float types: ReadF / WriteF.
template <int T>
struct Sample;

template <int Bits, int Bytes, bool Float>
struct SampleBase {
  static constexpr int kBits = Bits;    // significant bits
  static constexpr int kBytes = Bytes;  // container
  static constexpr bool kFloat = Float;
  static constexpr double kScale = Float ? 1.0 : static_cast<double>(1ull << (Bits - 1));
  static constexpr double kInv = 1.0 / kScale;
  static constexpr int32_t kLo = Float ? 0 : static_cast<int32_t>(-(1ll << (Bits - 1)));
  static constexpr int32_t kHi = Float ? 0 : static_cast<int32_t>((1ll << (Bits - 1)) - 1);
};

template <>
struct Sample<KVSAMPLETYPE_PCM8> : SampleBase<8, 1, false> {
  static int32_t Read(const u8* p) { return static_cast<int32_t>(*p) - 128; }
  static void Write(u8* p, int32_t r) { *p = static_cast<u8>(r + 128); }
};
template <>
struct Sample<KVSAMPLETYPE_PCM8S> : SampleBase<8, 1, false> {
  static int32_t Read(const u8* p) { return static_cast<int8_t>(*p); }
  static void Write(u8* p, int32_t r) { *p = static_cast<u8>(r); }
};
template <>
struct Sample<KVSAMPLETYPE_PCM16> : SampleBase<16, 2, false> {
  static int32_t Read(const u8* p) { return static_cast<int16_t>(Load16(p)); }
  static void Write(u8* p, int32_t r) { Store16(p, static_cast<uint16_t>(r)); }
};
template <>
struct Sample<KVSAMPLETYPE_PCM16BE> : SampleBase<16, 2, false> {
  static int32_t Read(const u8* p) { return static_cast<int16_t>(__builtin_bswap16(Load16(p))); }
  static void Write(u8* p, int32_t r) { Store16(p, __builtin_bswap16(static_cast<uint16_t>(r))); }
};
template <>
struct Sample<KVSAMPLETYPE_PCM24> : SampleBase<24, 3, false> {
  static int32_t Read(const u8* p) { return Sext24(p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16)); }
  static void Write(u8* p, int32_t r) {
    p[0] = static_cast<u8>(r);
    p[1] = static_cast<u8>(r >> 8);
    p[2] = static_cast<u8>(r >> 16);
  }
};
template <>
struct Sample<KVSAMPLETYPE_PCM24BE> : SampleBase<24, 3, false> {
  static int32_t Read(const u8* p) { return Sext24(p[2] | (p[1] << 8) | (static_cast<uint32_t>(p[0]) << 16)); }
  static void Write(u8* p, int32_t r) {
    p[2] = static_cast<u8>(r);
    p[1] = static_cast<u8>(r >> 8);
    p[0] = static_cast<u8>(r >> 16);
  }
};
template <>
struct Sample<KVSAMPLETYPE_PCM32> : SampleBase<32, 4, false> {
  static int32_t Read(const u8* p) { return static_cast<int32_t>(Load32(p)); }
  static void Write(u8* p, int32_t r) { Store32(p, static_cast<uint32_t>(r)); }
};
template <>
struct Sample<KVSAMPLETYPE_PCM32BE> : SampleBase<32, 4, false> {
  static int32_t Read(const u8* p) { return static_cast<int32_t>(__builtin_bswap32(Load32(p))); }
  static void Write(u8* p, int32_t r) { Store32(p, __builtin_bswap32(static_cast<uint32_t>(r))); }
};
// The whole word is the value; nothing limits it to 24 bits on reading.
template <>
struct Sample<KVSAMPLETYPE_PCM24IN32> : SampleBase<24, 4, false> {
  static int32_t Read(const u8* p) { return static_cast<int32_t>(Load32(p)); }
  static void Write(u8* p, int32_t r) { Store32(p, static_cast<uint32_t>(r)); }
};
template <>
struct Sample<KVSAMPLETYPE_FLOAT32> : SampleBase<1, 4, true> {
  static double ReadF(const u8* p) { float f; std::memcpy(&f, p, 4); return f; }
  static void WriteF(u8* p, double y) { float f = static_cast<float>(y); std::memcpy(p, &f, 4); }
};
template <>
struct Sample<KVSAMPLETYPE_FLOAT64> : SampleBase<1, 8, true> {
  static double ReadF(const u8* p) { double d; std::memcpy(&d, p, 8); return d; }
  static void WriteF(u8* p, double y) { std::memcpy(p, &y, 8); }
};

// The sample read as a real number before any gain: the value itself for
// float types, v / F for integer types.
template <int T>
inline double ReadNormal(const u8* p) {
  if constexpr (Sample<T>::kFloat)
    return Sample<T>::ReadF(p);
  else
    return Sample<T>::Read(p) * Sample<T>::kInv;
}

// Stores y (already scaled to the destination's full scale for integer
// types) by the common rule: float types keep it, integer types truncate and
// limit.
template <int T>
inline void StoreScaled(u8* p, double y) {
  if constexpr (Sample<T>::kFloat)
    Sample<T>::WriteF(p, y);
  else
    Sample<T>::Write(p, TruncLimit(y, Sample<T>::kLo, Sample<T>::kHi));
}

// Stores a real value x on the nominal -1..1 scale.
template <int T>
inline void StoreNormal(u8* p, double x) {
  StoreScaled<T>(p, x * Sample<T>::kScale);
}

// Moves an integer value between bit depths by shifts: widening fills the low
// bits with zeros, narrowing shifts right (rounding toward minus infinity).
// A 24-in-32 source is limited to 24 bits first.
template <int D, int S>
inline int32_t Repack(int32_t v) {
  if constexpr (S == KVSAMPLETYPE_PCM24IN32) v = static_cast<int32_t>(Limit(v, -8388608, 8388607));
  constexpr int shift = Sample<D>::kBits - Sample<S>::kBits;
  if constexpr (shift > 0)
    return static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
  else if constexpr (shift < 0)
    return v >> -shift;
  else
    return v;
}

// Sample-type id as a dense index 0..10 for the kernel tables, -1 otherwise.
inline int TypeIndex(KVSAMPLETYPE t) {
  switch (t) {
    case 16: return 0;
    case 17: return 1;
    case 18: return 2;
    case 19: return 3;
    case 32: return 4;
    case 33: return 5;
    case 48: return 6;
    case 49: return 7;
    case 64: return 8;
    case 65: return 9;
    case 66: return 10;
    default: return -1;
  }
}
inline constexpr int kTypeIds[11] = {16, 17, 18, 19, 32, 33, 48, 49, 64, 65, 66};

}  // namespace kvdsp
