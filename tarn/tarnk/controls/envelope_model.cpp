// The envelope control's point list: the editing operations that keep its
// invariants (first and last points at the x limits, x increasing, the
// count within the minimum and the capacity), locked points and per-point
// limits whose indices follow their points.
#include <algorithm>
#include <cstring>
#include <new>

#include "tarnk/controls/envelope.h"

namespace {

// Keeps one array of points ordered by x, plus two unordered side lists, locks and limits, that
// refer to points by index. An insertion or removal therefore also has to renumber both lists and
// the selection: Env_AddAtPixel does so for a new point, EnvRemoveAt for a single removal, and
// EnvDropPast cleans up after the count was cut. Env_ToUnit and Env_ToPixel convert between mouse
// positions and stored points. Env_SetCapacity has to succeed first, as it allocates the array.
// Nothing here repaints or notifies; callers act on the return values.
constexpr DWORD kEnvListStep = 5;

// The product is formed in 64 bits so that large ranges do not overflow, and the quotient is cut
// toward zero: 33 * 250 / 100 gives 82.
LONG EnvScale(LONG value, LONG num, LONG den) {
  return den == 0 ? 0 : static_cast<LONG>(static_cast<LONGLONG>(value) * num / den);
}

LONG EnvRightLimit(const tKVENVELOPE* e) { return e->markerOn ? e->marker : e->xMax; }

// Drops point `index` with its lock and limits; later indices move down.
void EnvRemoveAt(tKVENVELOPE* e, LONG index) {
  // Lock and limit go first, while the index is still below the count; Env_Lock refuses an index
  // at or past it.
  Env_Lock(e, index, FALSE);
  Env_RemoveLimit(e, index);
  for (DWORD i = 0; i < e->lockedCount; ++i)
    if (static_cast<LONG>(e->locked[i]) > index) --e->locked[i];
  for (DWORD i = 0; i < e->limitCount; ++i)
    if (static_cast<LONG>(e->limits[i].index) > index) --e->limits[i].index;
  std::memmove(e->points + index, e->points + index + 1, (e->count - index - 1) * sizeof(POINT));
  --e->count;
  // A removal before the selection shifts it, one inside shortens it: with 2..4 selected, removing
  // 1 gives 1..3 and removing 3 gives 2..3. Removing the only selected point leaves last below
  // first, which clears the selection.
  if (e->selFirst >= 0) {
    if (index < e->selFirst) --e->selFirst;
    if (index <= e->selLast) --e->selLast;
    if (e->selLast < e->selFirst) e->selFirst = e->selLast = -1;
  }
}

// Locks and limits of points past the count go with them.
void EnvDropPast(tKVENVELOPE* e) {
  // Walking down lets the last entry fill the hole: it has already been checked, so no entry is
  // skipped. The order of the list is not kept.
  for (DWORD i = e->lockedCount; i-- > 0;)
    if (e->locked[i] >= e->count) e->locked[i] = e->locked[--e->lockedCount];
  for (DWORD i = e->limitCount; i-- > 0;)
    if (e->limits[i].index >= e->count) e->limits[i] = e->limits[--e->limitCount];
  if (e->selLast >= static_cast<LONG>(e->count)) e->selLast = static_cast<LONG>(e->count) - 1;
  if (e->selFirst > e->selLast) e->selFirst = e->selLast = -1;
}

// Makes room for one more entry. The list is replaced only after the allocation succeeded, so on
// failure the old one stays usable. T is copied as raw bytes and must allow that.
template <class T>
bool EnvGrow(T** list, DWORD* capacity, DWORD count) {
  if (count < *capacity) return true;
  T* grown = new (std::nothrow) T[*capacity + kEnvListStep];
  if (!grown) return false;
  if (*list) std::memcpy(grown, *list, count * sizeof(T));
  delete[] *list;
  *list = grown;
  *capacity += kEnvListStep;
  return true;
}

}  // namespace

POINT Env_ToPixel(const tKVENVELOPE* e, POINT u) {
  const LONG w = e->plot.right - e->plot.left, h = e->plot.bottom - e->plot.top;
  POINT p{0, 0};
  if (w > 0 && e->xMax != e->xMin) p.x = EnvScale(u.x - e->xMin, w, e->xMax - e->xMin);
  // Units grow upward and pixels downward, hence the flip: in a range of 0..100 and a height of
  // 200, y 75 becomes 200 - 150 = 50.
  if (h > 0 && e->yMax != e->yMin) p.y = h - EnvScale(u.y - e->yMin, h, e->yMax - e->yMin);
  return p;
}

// Inverse of Env_ToPixel, up to rounding. The result is not clamped, so a pixel outside the plot
// gives a unit outside the range; a plot without width or height gives the minimum.
POINT Env_ToUnit(const tKVENVELOPE* e, POINT p) {
  const LONG w = e->plot.right - e->plot.left, h = e->plot.bottom - e->plot.top;
  POINT u{e->xMin, e->yMin};
  if (w > 0) u.x = e->xMin + EnvScale(p.x - e->plot.left, e->xMax - e->xMin, w);
  if (h > 0) u.y = e->yMin + EnvScale(e->plot.bottom - p.y, e->yMax - e->yMin, h);
  return u;
}

void Env_Reset(tKVENVELOPE* e) {
  if (!e->points || e->capacity < 2) return;
  std::memset(e->points, 0, e->capacity * sizeof(POINT));
  e->count = 2;
  e->points[0] = POINT{e->xMin, e->yMax};
  e->points[1] = POINT{e->markerOn ? e->marker : e->xMax, e->yMax};
  // Zeroing the counts is enough to forget locks and limits; their arrays stay allocated for
  // reuse.
  e->lockedCount = 0;
  e->limitCount = 0;
  e->selFirst = e->selLast = -1;
}

BOOL Env_SetCapacity(tKVENVELOPE* e, DWORD capacity) {
  if (capacity < 2 || capacity > KVENV_MAX_CAPACITY) return FALSE;
  if (capacity != e->capacity || !e->points) {
    // Allocated before the old array is freed, so a failure leaves the envelope as it was.
    POINT* points = new (std::nothrow) POINT[capacity];
    if (!points) return FALSE;
    delete[] e->points;
    e->points = points;
    e->capacity = capacity;
    // The minimum count must never exceed the capacity, because Env_Normalise clamps the count
    // between the two.
    if (e->minCount > capacity) e->minCount = capacity;
  }
  // Runs even when the capacity is unchanged, so a successful call always discards the current
  // points, locks and limits.
  Env_Reset(e);
  return TRUE;
}

DWORD Env_SetPoints(tKVENVELOPE* e, DWORD count, const POINT* points) {
  count = std::min(count, e->capacity);
  if (count < 2 || !points || !e->points) return 0;
  std::memcpy(e->points, points, count * sizeof(POINT));
  e->count = count;
  // Only the two ends are forced to the x limits; the points between are taken as given. Locks and
  // limits on indices that still exist stay in force for the new points.
  e->points[0].x = e->xMin;
  e->points[count - 1].x = e->xMax;
  EnvDropPast(e);
  if (e->markerOn) Env_CutAtMarker(e);
  e->selFirst = e->selLast = -1;
  // Can be smaller than the number passed in, since the marker may have cut points off.
  return e->count;
}

LONG Env_AddAtPixel(tKVENVELOPE* e, POINT pixel) {
  if (e->count >= e->capacity) return -1;
  LONG at = -1;
  for (DWORD i = 0; i < e->count; ++i) {
    LONG px = Env_ToPixel(e, e->points[i]).x;
    // Two points may not share a pixel column, so a press exactly above or below a point is
    // refused. With points at columns 0, 50 and 100, a press at 70 gives index 2.
    if (px == pixel.x) return -1;
    if (px > pixel.x) {
      at = static_cast<LONG>(i);
      break;
    }
  }
  // Right of every point, or left of the first: nowhere to go.
  if (at <= 0) return -1;
  std::memmove(e->points + at + 1, e->points + at, (e->count - at) * sizeof(POINT));
  ++e->count;
  for (DWORD i = 0; i < e->lockedCount; ++i)
    if (static_cast<LONG>(e->locked[i]) >= at) ++e->locked[i];
  for (DWORD i = 0; i < e->limitCount; ++i)
    if (static_cast<LONG>(e->limits[i].index) >= at) ++e->limits[i].index;
  // Inserting inside the selection moves only its last index, so the new point becomes selected
  // too.
  if (e->selFirst >= at) ++e->selFirst;
  if (e->selLast >= at) ++e->selLast;
  e->points[at] = Env_ToUnit(e, pixel);
  return at;
}

BOOL Env_DeletePoint(tKVENVELOPE* e, LONG index) {
  if (index <= 0 || index >= static_cast<LONG>(e->count) - 1 || Env_IsLocked(e, index) ||
      e->count - 1 < e->minCount)
    return FALSE;
  EnvRemoveAt(e, index);
  return TRUE;
}

BOOL Env_DeleteSelection(tKVENVELOPE* e) {
  if (e->selFirst <= 0 || e->selLast >= static_cast<LONG>(e->count) - 1) return FALSE;
  const DWORD n = static_cast<DWORD>(e->selLast - e->selFirst + 1);
  // Checked for the whole selection beforehand, so it is deleted completely or not at all: 5
  // points with a minimum of 3 refuse to lose 3.
  if (e->count - n < e->minCount) return FALSE;
  // Copied because EnvRemoveAt changes the selection while the loop runs. Deleting from the back
  // keeps the remaining indices valid.
  const LONG first = e->selFirst, last = e->selLast;
  for (LONG i = last; i >= first; --i) EnvRemoveAt(e, i);
  e->selFirst = e->selLast = -1;
  return TRUE;
}

BOOL Env_MoveSelection(tKVENVELOPE* e, LONG dx, LONG dy, BOOL ctrl) {
  if (e->selFirst < 0 || e->selLast < e->selFirst || e->selLast >= static_cast<LONG>(e->count)) return FALSE;
  for (LONG i = e->selFirst; i <= e->selLast; ++i)
    if (Env_IsLocked(e, i)) return FALSE;
  const LONG lastIndex = static_cast<LONG>(e->count) - 1;
  if (e->selFirst == 0 || e->selLast == lastIndex || (e->xNeedsCtrl && !ctrl)) dx = 0;
  const LONG right = EnvRightLimit(e);
  // One dx and dy serve the whole selection, so its shape is kept and each point can only tighten
  // the step. With yMax 100 and points at 90 and 95, dy 20 becomes 10, then 5. Leaving a point's
  // own limits cancels that axis instead of shortening it.
  for (LONG i = e->selFirst; i <= e->selLast; ++i) {
    const POINT p = e->points[i];
    if (p.y + dy > e->yMax) dy = e->yMax - p.y;
    if (p.y + dy < e->yMin) dy = e->yMin - p.y;
    // Inner points stay strictly inside the x limits: at x 95 with the right limit 100, dx 8
    // becomes 4.
    if (dx != 0 && p.x + dx >= right) dx = right - p.x - 1;
    if (dx != 0 && p.x + dx <= e->xMin) dx = e->xMin - p.x + 1;
    if (const tKVENVLIMIT* lim = Env_LimitOf(e, i)) {
      if (lim->yOn && (p.y + dy < lim->yMin || p.y + dy > lim->yMax)) dy = 0;
      if (lim->xOn && (p.x + dx < lim->xMin || p.x + dx > lim->xMax)) dx = 0;
    }
  }
  // Locked points, and with a fixed count the unselected neighbours, stop
  // the selection on their x.
  bool bounded = false;
  LONG lo = 0, hi = 0;
  // The first call sets both ends, because the initial zeros are not real bounds.
  auto bound = [&](LONG x) {
    lo = bounded ? std::min(lo, x) : x;
    hi = bounded ? std::max(hi, x) : x;
    bounded = true;
  };
  for (DWORD i = 0; i < e->lockedCount; ++i)
    if (e->locked[i] < e->count) bound(e->points[e->locked[i]].x);
  if (e->minCount == e->count) {
    if (e->selFirst > 0) bound(e->points[e->selFirst - 1].x);
    if (e->selLast < lastIndex) bound(e->points[e->selLast + 1].x);
  }
  if (bounded) {
    const LONG firstX = e->points[e->selFirst].x, lastX = e->points[e->selLast].x;
    if (dx < 0 && firstX > lo && firstX + dx <= lo) dx = lo - firstX;
    if (dx > 0 && lastX < hi && lastX + dx >= hi) dx = hi - lastX;
  }
  if (dx == 0 && dy == 0) return FALSE;
  for (LONG i = e->selFirst; i <= e->selLast; ++i) {
    e->points[i].x += dx;
    e->points[i].y += dy;
  }
  // Points passed over give way.
  if (dx >= 0) {
    const LONG lastX = e->points[e->selLast].x;
    // After a removal the next point slides into slot i, so i stays put. The loop ends before the
    // last point, which must survive.
    for (LONG i = e->selLast + 1; i < static_cast<LONG>(e->count) - 1;) {
      if (e->points[i].x <= lastX) EnvRemoveAt(e, i);
      else ++i;
    }
  } else {
    // Read once up front, as each removal below lowers selFirst, which also ends the loop earlier.
    // Starting at 1 spares the first point.
    const LONG firstX = e->points[e->selFirst].x;
    for (LONG i = 1; i < e->selFirst;) {
      if (e->points[i].x >= firstX) EnvRemoveAt(e, i);
      else ++i;
    }
  }
  return TRUE;
}

void Env_Normalise(tKVENVELOPE* e) {
  if (!e->points || e->capacity < 2) return;
  auto clampCount = [&] { e->count = std::clamp(e->count, std::max<DWORD>(e->minCount, 2), e->capacity); };
  auto ends = [&] {
    e->points[0].x = e->xMin;
    e->points[e->count - 1].x = e->xMax;
  };
  clampCount();
  ends();
  for (DWORD i = 0; i < e->count; ++i) e->points[i].x = std::clamp(e->points[i].x, e->xMin, e->xMax);
  for (LONG i = 1; i < static_cast<LONG>(e->count);) {
    // Each point is compared with the last one kept: x values 0, 30, 30, 20, 100 become 0, 30,
    // 100.
    if (e->points[i].x <= e->points[i - 1].x) {
      // Raw removal: normalising may drop locked points too.
      EnvRemoveAt(e, i);
    } else {
      ++i;
    }
  }
  // Removals may have changed which point is last, so count and ends are settled again.
  clampCount();
  EnvDropPast(e);
  ends();
}

void Env_CutAtMarker(tKVENVELOPE* e) {
  if (e->count < 2) return;
  DWORD right = 0;
  // The first two points are not counted, so k is at least 2. For x values 0, 20, 50, 80, 100 and
  // marker 60, right is 2 and k is 3.
  for (DWORD i = 2; i < e->count; ++i)
    if (e->points[i].x > e->marker) ++right;
  const DWORD k = e->count - right;
  if (k == e->count) {
    e->points[e->count - 1].x = e->marker;
    return;
  }
  // Taken before the count shrinks, as the new end keeps the old end's height.
  const LONG lastY = e->points[e->count - 1].y;
  // If the last kept point is left of the marker, an end point is added after it: 0, 20, 50, 60 in
  // the example. Otherwise that point itself becomes the end, as with marker 50.
  e->count = k + (e->points[k - 1].x < e->marker ? 1 : 0);
  e->points[e->count - 1] = POINT{e->marker, lastY};
  EnvDropPast(e);
}

BOOL Env_IsLocked(const tKVENVELOPE* e, LONG index) {
  for (DWORD i = 0; i < e->lockedCount; ++i)
    if (static_cast<LONG>(e->locked[i]) == index) return TRUE;
  return FALSE;
}

// Asking for the state a point already has succeeds. FALSE means a bad index or no memory.
BOOL Env_Lock(tKVENVELOPE* e, LONG index, BOOL lock) {
  // Only existing points: an index at the count names no point.
  if (index < 0 || index >= static_cast<LONG>(e->count)) return FALSE;
  for (DWORD i = 0; i < e->lockedCount; ++i) {
    if (static_cast<LONG>(e->locked[i]) != index) continue;
    if (!lock) e->locked[i] = e->locked[--e->lockedCount];
    return TRUE;
  }
  if (!lock) return TRUE;
  if (!EnvGrow(&e->locked, &e->lockedCapacity, e->lockedCount)) return FALSE;
  e->locked[e->lockedCount++] = static_cast<DWORD>(index);
  return TRUE;
}

// The pointer leads into the list itself, so it must not be kept across a call that adds or
// removes limits.
const tKVENVLIMIT* Env_LimitOf(const tKVENVELOPE* e, LONG index) {
  for (DWORD i = 0; i < e->limitCount; ++i)
    if (static_cast<LONG>(e->limits[i].index) == index) return &e->limits[i];
  return nullptr;
}

BOOL Env_SetLimit(tKVENVELOPE* e, LONG index, int which, LONG value) {
  if (index < 0 || index >= static_cast<LONG>(e->count) || which < 0 || which > 3) return FALSE;
  auto* lim = const_cast<tKVENVLIMIT*>(Env_LimitOf(e, index));
  if (!lim) {
    if (!EnvGrow(&e->limits, &e->limitCapacity, e->limitCount)) return FALSE;
    // A new entry starts with the full ranges, so setting one side leaves the other open: y
    // minimum 20 in 0..100 allows 20..100. The ranges are copied and do not follow later changes.
    lim = &e->limits[e->limitCount++];
    *lim = tKVENVLIMIT{static_cast<DWORD>(index), 0, 0, e->yMin, e->yMax, e->xMin, e->xMax};
  }
  switch (which) {
    case 0: lim->yMin = value; lim->yOn = 1; break;
    case 1: lim->yMax = value; lim->yOn = 1; break;
    case 2: lim->xMin = value; lim->xOn = 1; break;
    default: lim->xMax = value; lim->xOn = 1; break;
  }
  return TRUE;
}

BOOL Env_RemoveLimit(tKVENVELOPE* e, LONG index) {
  for (DWORD i = 0; i < e->limitCount; ++i) {
    if (static_cast<LONG>(e->limits[i].index) != index) continue;
    e->limits[i] = e->limits[--e->limitCount];
    return TRUE;
  }
  return FALSE;
}

// Frees the arrays but neither the struct nor the background bitmap. Clearing pointers and counts
// makes a second call harmless.
void Env_Free(tKVENVELOPE* e) {
  delete[] e->points;
  delete[] e->locked;
  delete[] e->limits;
  delete[] e->saved;
  e->points = nullptr;
  e->locked = nullptr;
  e->limits = nullptr;
  e->saved = nullptr;
  e->count = e->capacity = e->lockedCount = e->lockedCapacity = e->limitCount = e->limitCapacity = e->savedCount = 0;
}
