// The rule by which one source sample is added into one destination sample,
// shared by the plain and the channel-mapped mix kernels.
#pragma once

#include "tarnk/dsp/kernels/sample_codec.h"

namespace kvdsp {

inline constexpr int kMixTypeIds[8] = {16, 17, 18, 19, 32, 33, 48, 49};

// Pairs that mix into a float bus in single precision: the source value is
// exact in a float, the product with the gain rounded to a float and the sum
// rounded again. Their vector versions compute the same way, so every version
// gives the same samples (within one float step of a double sum).
inline constexpr bool MixesInSingle(int d, int s) {
  return d == KVSAMPLETYPE_FLOAT32 && (s == KVSAMPLETYPE_FLOAT32 || s == KVSAMPLETYPE_PCM16);
}

// The single-precision sum of those pairs, shared with their vector versions'
// remainder loops.
template <int S>
inline float MixSingle(float d, const u8* sp, float g) {
  float x;
  if constexpr (S == KVSAMPLETYPE_FLOAT32)
    std::memcpy(&x, sp, 4);
  else
    x = static_cast<float>(Sample<S>::Read(sp)) * static_cast<float>(Sample<S>::kInv);
  return x * g + d;
}

template <int D, int S>
inline void MixSample(u8* dp, const u8* sp, double g) {
  using DS = Sample<D>;
  using SS = Sample<S>;
  if constexpr (MixesInSingle(D, S)) {
    float d;
    std::memcpy(&d, dp, 4);
    d = MixSingle<S>(d, sp, static_cast<float>(g));
    std::memcpy(dp, &d, 4);
  } else if constexpr (DS::kFloat) {
    // Added in double precision; nothing is limited.
    DS::WriteF(dp, (ReadNormal<S>(sp) * g) + DS::ReadF(dp));
  } else if constexpr (D == KVSAMPLETYPE_PCM24 || D == KVSAMPLETYPE_PCM32) {
    // The sum is formed on the nominal scale before truncating.
    const double x = ((ReadNormal<S>(sp) * g) + DS::Read(dp) * DS::kInv) * DS::kScale;
    DS::Write(dp, TruncLimit(x, DS::kLo, DS::kHi));
  } else {
    int32_t c;
    if constexpr (!SS::kFloat) {
      if (g == 1.0)
        // 24-in-32 into itself takes the whole word; the sum is limited below.
        c = (D == S) ? SS::Read(sp) : Repack<D, S>(SS::Read(sp));
      else
        c = TruncLimit(((SS::Read(sp) * SS::kInv) * g) * DS::kScale, DS::kLo, DS::kHi);
    } else {
      c = TruncLimit((SS::ReadF(sp) * g) * DS::kScale, DS::kLo, DS::kHi);
    }
    DS::Write(dp, static_cast<int32_t>(Limit(static_cast<int64_t>(DS::Read(dp)) + c, DS::kLo, DS::kHi)));
  }
}

}  // namespace kvdsp
