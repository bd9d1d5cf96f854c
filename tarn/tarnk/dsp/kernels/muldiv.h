// Rounding multiply-divide: a × b / c rounded to the nearest integer, halves
// away from zero, through a 64-bit product. Scroll bars and strips turn a
// mouse offset into a value with it while dragging.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// c must not be 0 and the rounded quotient must fit in 32 bits.
KVAPI LONG KvMulDivRound(LONG a, LONG b, LONG c);
}
