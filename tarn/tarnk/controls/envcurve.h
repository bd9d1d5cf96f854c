// Envelope curves: points of (position, value, curve kind) and the value of
// a curve at a position. The envelope curve control edits them; the kernel
// exports the evaluation as EnvelopeCurve_GetValueAt.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

// Curve kinds: the shape of the segment from a point to the next.
enum EENVCURVE : LONG {
  ENVCURVE_HOLD = 0,
  ENVCURVE_LINEAR = 1,
  ENVCURVE_FAST = 2,
  ENVCURVE_SLOW = -2,
  ENVCURVE_SMOOTH = 4,
  ENVCURVE_SHARP = -4,
};

// One point (16 bytes, also the element of the arrays hosts exchange).
struct tKVENVCURVEPT {
  LONGLONG position;
  float value;
  LONG curve;
};
static_assert(sizeof(tKVENVCURVEPT) == 16);

struct tKVENVCURVEVIEW;

#define KVENVCURVE_LOCKED 0x4

struct tKVENVCURVE {
  tKVENVCURVEVIEW* view;
  BYTE* selection;
  COLORREF colour;
  DWORD flags;
  float minimum;
  float maximum;
  float defaultValue;
  LONG defaultCurve;
  DWORD maxPoints;
  tKVLIST* points;
};

extern "C" {
// The curve's value at the position; a limit >= 0 ends the segment that holds
// the position at the limit, -1 means none. The curve is only read.
KVAPI double EnvelopeCurve_GetValueAt(const tKVENVCURVE* curve, LONGLONG position, LONGLONG limit);
}

// Zero-filled curve with the defaults and an empty point list; null when
// out of memory. EnvCurve_Free frees both.
tKVENVCURVE* EnvCurve_Create();
void EnvCurve_Free(tKVENVCURVE* curve);
inline LONG EnvCurve_Count(const tKVENVCURVE* c) { return c && c->points ? c->points->count : 0; }
inline tKVENVCURVEPT* EnvCurve_Points(const tKVENVCURVE* c) {
  return static_cast<tKVENVCURVEPT*>(c->points->items);
}
// The value of segment `index` (its first point) at the position, with the
// control's guards and clamped into the curve's range.
double EnvCurve_ValueInSegment(const tKVENVCURVE* curve, LONG index, LONGLONG position);
// The index of the segment's first point for a position (-1: no points).
LONG EnvCurve_SegmentAt(const tKVENVCURVE* curve, LONGLONG position);
// The shape formula of a kind over a segment of length d at offset l.
double EnvCurve_Shape(LONG kind, double u0, double u1, double d, double l);
