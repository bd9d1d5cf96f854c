// Mapping a time through a groove. The points are sorted by position, so the
// neighbours of a time are found by binary search; past either end of the
// point list the pattern's neighbouring period stands in.
#include "tracks/groove_time.h"

#include <cmath>
#include <cstring>

#include "project/groovepool.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"

namespace {

// Maps a time by scaling it linearly between the shifted positions of the groove points around it.
// The search does not check the order of the points, so a list put out of order must be sorted
// before it is used. An unusable list or a missing groove gives the time back unchanged.
struct GrooveTimePoint {
  LONGLONG position;
  LONGLONG warped;
};

const tKVGROOVEPOINT* GrooveTime_Item(const tKVLIST* points, LONG k) {
  const BYTE* slot = static_cast<const BYTE*>(points->items) + static_cast<size_t>(k) * points->itemSize;
  // In-place lists keep the point itself in the slot, others a pointer to it; memcpy reads that
  // pointer without assuming the slot's alignment.
  if (points->flags & KVLIST_INPLACE) return reinterpret_cast<const tKVGROOVEPOINT*>(slot);
  const tKVGROOVEPOINT* p = nullptr;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

GrooveTimePoint GrooveTime_Point(const tKVLIST* points, LONG k) {
  const tKVGROOVEPOINT* p = GrooveTime_Item(points, k);
  const LONGLONG position = static_cast<LONGLONG>(p->tick);
  return {position, position + p->tickShift};
}

bool GrooveTime_Usable(const tKVLIST* points) {
  if (!points || points->count <= 0 || !points->items) return false;
  return (points->flags & KVLIST_INPLACE) ? points->itemSize >= sizeof(tKVGROOVEPOINT)
                                          : points->itemSize >= sizeof(void*);
}

}  // namespace

LONGLONG Groove_MapTime(const tKVLIST* points, LONGLONG length, LONGLONG t) {
  if (!GrooveTime_Usable(points)) return t;
  const LONG n = points->count;
  // The first point at or after t.
  LONG lo = 0, hi = n;
  while (lo < hi) {
    const LONG mid = lo + (hi - lo) / 2;
    if (GrooveTime_Point(points, mid).position < t) lo = mid + 1;
    else hi = mid;
  }
  if (lo < n) {
    const GrooveTimePoint at = GrooveTime_Point(points, lo);
    if (at.position == t) return at.warped;
  }
  GrooveTimePoint before, after;
  if (lo > 0) {
    before = GrooveTime_Point(points, lo - 1);
  } else {
    const GrooveTimePoint last = GrooveTime_Point(points, n - 1);
    before = {last.position - length, last.warped - length};
  }
  if (lo < n) {
    after = GrooveTime_Point(points, lo);
  } else {
    const GrooveTimePoint first = GrooveTime_Point(points, 0);
    after = {first.position + length, first.warped + length};
  }
  // Without a rising span there is nothing to divide by, as with a single point and length 0.
  if (after.position <= before.position) return t;
  // With length 480, points at 0 and 240 and only the second shifted, by 40, time 300 lies between
  // 240 (warped 280) and 480 (warped 480): 60 / 240 * 200 = 50 gives 330.
  const long double share = static_cast<long double>(t - before.position) /
                            static_cast<long double>(after.position - before.position) *
                            static_cast<long double>(after.warped - before.warped);
  // Adding a half before cutting rounds a share of zero or more to the nearest tick.
  return before.warped + static_cast<LONGLONG>(std::trunc(share + 0.5L));
}

LONGLONG Groove_MapTimeIn(const tKVGROOVEREC* groove, LONGLONG t) {
  return groove ? Groove_MapTime(groove->points, groove->length, t) : t;
}

// Looks at the tick alone, so points on the same tick compare equal whatever their shift.
int GroovePoint_Compare(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG pa = static_cast<LONGLONG>(static_cast<const tKVGROOVEPOINT*>(a)->tick);
  const LONGLONG pb = static_cast<LONGLONG>(static_cast<const tKVGROOVEPOINT*>(b)->tick);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

HRESULT Groove_SortPoints(tKVGROOVEREC* groove) {
  if (!groove || !groove->points) return E_INVALIDARG;
  return KvList_HeapSort(groove->points, 0, GroovePoint_Compare);
}
