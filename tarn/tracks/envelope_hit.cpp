// Hit testing envelopes: points within a few pixels of the mouse, and the
// curve of a segment evaluated in pixels the way it is drawn.
#include <cstdlib>

#include "tracks/envelope_draw.h"

namespace {

LONG EnvHit_Count(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }

// An index outside the list gives null, which EnvHit_Envelope then reports as no hit, so callers
// may pass an activeIndex of -1.
tKVENVELOPE* EnvHit_At(const tKVENVELOPESET* set, LONG i) {
  if (!set || !set->envelopes || i < 0 || i >= set->envelopes->count) return nullptr;
  return static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
}

struct EnvHitResult {
  int kind;
  LONG point;
  POINT offset;
};

// Both ends count here, so with 5 pixels a distance of exactly 5 is near on either side.
bool EnvHit_Near(LONG a, LONG b) { return std::labs(a - b) <= KVENVEDIT_HITPIXELS; }

// Points are tried before segments, so a point wins where both lie under the mouse. A null
// envelope counts as having no points and returns before e is used.
EnvHitResult EnvHit_Envelope(const tKVENVELOPESET* set, const tKVENVELOPE* e, LONG mx, LONG my) {
  const LONG n = EnvHit_Count(e);
  if (!n || EnvEdit_IsEnvelopeHidden(set, e)) return {KVENVHIT_NONE, -1, {}};
  // Points first, in list order: mx - 5 <= x < mx + 5, the same for y.
  for (LONG i = 0; i < n; ++i) {
    const POINT p = EnvEdit_PointToXY(set, e, i, TRUE);
    // The box is half open: with the mouse at 100, points from 95 to 104 are hit and one at 105 is
    // not.
    if (mx - KVENVEDIT_HITPIXELS <= p.x && p.x < mx + KVENVEDIT_HITPIXELS && my - KVENVEDIT_HITPIXELS <= p.y &&
        p.y < my + KVENVEDIT_HITPIXELS) {
      const int kind = EnvEdit_IsPointSelected(set, e, i) ? KVENVHIT_SELECTED : KVENVHIT_POINT;
      return {kind, i, {mx - p.x, my - p.y}};
    }
  }
  const tKVENVPOINT* points = static_cast<const tKVENVPOINT*>(e->points->items);
  for (LONG i = 0; i < n; ++i) {
    const POINT a = EnvEdit_PointToXY(set, e, i, TRUE);
    LONG curveY = a.y;
    bool hit = false;
    if (i + 1 == n) {
      // Right of the last point the envelope runs on as a level line.
      hit = mx >= a.x + KVENVEDIT_HITPIXELS && EnvHit_Near(my, a.y);
    } else {
      const POINT b = EnvEdit_PointToXY(set, e, i + 1, TRUE);
      // Points sharing an x are joined by a vertical line, which must be handled apart because the
      // fraction below would divide by zero. With the line from 20 to 60 and the mouse at y 63, it
      // is hit, curveY becomes 60 and the offset 3.
      if (a.x == b.x) {
        const LONG top = a.y < b.y ? a.y : b.y;
        const LONG bottom = a.y < b.y ? b.y : a.y;
        hit = EnvHit_Near(mx, a.x) && my >= top - KVENVEDIT_HITPIXELS && my <= bottom + KVENVEDIT_HITPIXELS;
        curveY = my < top ? top : (my > bottom ? bottom : my);
      } else if (mx >= a.x + KVENVEDIT_HITPIXELS && mx < b.x) {
        // The fraction of the way along the segment: from x 100 to 200 with the mouse at 150, m is
        // 0.5. The end values are pixel heights, so the result is one too.
        const double m = static_cast<double>(mx - a.x) / static_cast<double>(b.x - a.x);
        curveY = static_cast<LONG>(Envelope_CurveValue(points[i].curve, a.y, b.y, m));
        hit = EnvHit_Near(my, curveY);
      }
    }
    if (hit) {
      // A segment counts as selected only when both its end points are; the level run after the
      // last point has no second end and is reported as a plain segment.
      const bool inSelection = i + 1 < n && EnvEdit_IsPointSelected(set, e, i) && EnvEdit_IsPointSelected(set, e, i + 1);
      return {inSelection ? KVENVHIT_SELECTED : KVENVHIT_SEGMENT, i, {0, my - curveY}};
    }
  }
  return {KVENVHIT_NONE, -1, {}};
}

}  // namespace

// Besides its outputs this sets currentIndex on the set, which EnvEdit_RightPress relies on
// afterwards. A nonnegative envelopeIndex limits the test to that envelope.
int EnvEdit_HitTestEx(tKVENVELOPESET* set, LONG x, LONG y, LONG envelopeIndex, LONG* point, POINT* offset) {
  if (point) *point = -1;
  if (offset) *offset = POINT{};
  if (!set) return KVENVHIT_NONE;
  const LONG count = set->envelopes ? set->envelopes->count : 0;
  EnvHitResult r{KVENVHIT_NONE, -1, {}};
  LONG hitIndex = -1;
  if (envelopeIndex >= 0) {
    r = EnvHit_Envelope(set, EnvHit_At(set, envelopeIndex), x, y);
    hitIndex = envelopeIndex;
  } else {
    // The active envelope first, then the others in list order.
    r = EnvHit_Envelope(set, EnvHit_At(set, set->activeIndex), x, y);
    hitIndex = set->activeIndex;
    // The loop ends at the first hit, leaving hitIndex on that envelope. After a complete miss
    // hitIndex names whichever was tried last, so it must not be used without checking the kind.
    for (LONG i = 0; r.kind == KVENVHIT_NONE && i < count; ++i) {
      if (i == set->activeIndex) continue;
      r = EnvHit_Envelope(set, EnvHit_At(set, i), x, y);
      hitIndex = i;
    }
  }
  // A miss falls back to the active envelope.
  set->currentIndex = r.kind != KVENVHIT_NONE ? hitIndex : set->activeIndex;
  if (point) *point = r.point;
  if (offset) *offset = r.offset;
  return r.kind;
}

int EnvEdit_HitTest(tKVENVELOPESET* set, LONG x, LONG y, LONG envelopeIndex) {
  return EnvEdit_HitTestEx(set, x, y, envelopeIndex, nullptr, nullptr);
}

UINT EnvEdit_CursorForHit(int hit, BOOL shift) {
  constexpr UINT kEnvHitArrow = 0x7F00;
  switch (hit) {
    case KVENVHIT_POINT: return 4;
    case KVENVHIT_SEGMENT: return shift ? 5 : 6;
    case KVENVHIT_SELECTED: return shift ? 5 : 8;
    default: return kEnvHitArrow;
  }
}
