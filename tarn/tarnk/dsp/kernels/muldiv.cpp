#include "tarnk/dsp/kernels/muldiv.h"

#include <cstdint>

LONG KvMulDivRound(LONG a, LONG b, LONG c) {
  int64_t p = static_cast<int64_t>(a) * b;
  // |c| as unsigned: the most negative c halves to 2^30.
  uint32_t magnitude = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
  int64_t half = static_cast<int64_t>(magnitude / 2);
  p = p < 0 ? p - half : p + half;
  return static_cast<LONG>(p / c);
}
