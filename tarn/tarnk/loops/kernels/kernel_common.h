// Frame access shared by the render kernels.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kvloop {

// A 16-bit sample s stands for s / 32768.
template <typename S>
constexpr double SampleScale() {
  return sizeof(S) == 2 ? 1.0 / 32768.0 : 1.0;
}

// Channel c (0 or 1) of frame j of an interleaved source of Ch channels; a
// mono source answers its one channel for both.
template <typename S, int Ch>
inline double Read(const S* src, DWORD j, int c) {
  return static_cast<double>(src[static_cast<size_t>(j) * Ch + (Ch == 2 ? c : 0)]);
}

// Overwrites the value or adds to it (the sum formed in double precision).
inline void Put(float* out, double v, bool overwrite) {
  *out = overwrite ? static_cast<float>(v) : static_cast<float>(static_cast<double>(*out) + v);
}

inline bool Aligned8(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 7u) == 0; }

}  // namespace kvloop
