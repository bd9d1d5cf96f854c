// Helpers shared by the loop layer's sources.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

// Lists of the loop layer hold their records in place.
#define KVLOOP_LISTFLAGS (KVLIST_ANYTHREAD | KVLIST_INPLACE)

namespace kvloop {

// a × b ÷ c with a 64-bit product, rounded to the nearest integer; -1 when c
// is 0 (as the system's MulDiv).
inline INT32 MulDiv(INT32 a, INT32 b, INT32 c) {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;
  const bool neg = (p < 0) != (c < 0);
  const int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -static_cast<int64_t>(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  if (neg) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<INT32>(q);
}

}  // namespace kvloop
