/*
 * Turns a track's groove regions into warp entries: frame positions counted from an origin tick,
 * each with a signed shift and flags that open or close a warped span. Event_BuildGrooveWarp walks
 * the regions, Warp_GrooveRegion repeats a groove's points across one of them, and both append
 * through WarpBuild, which carries the open-span state and the first error. Building only appends,
 * so the event's list has to be created or emptied first, and mirroring for reversed events works
 * on the finished list.
 */
#include "tracks/groove_warp.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "prefs/crc.h"
#include "project/groovepool.h"
#include "tracks/track.h"
#include "tarnk/loops/loop.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"

namespace {

// pending is true from an opening entry until the next closing one and carries over between
// regions; result keeps the first failure, after which nothing more is appended.
struct WarpBuild {
  tKVLIST* list;
  LONGLONG origin;
  LONGLONG end;
  double framesPerTick;
  bool pending = false;
  HRESULT result = S_OK;

  // Rounds to the nearest frame, halves away from zero; a tick before the origin gives a negative
  // position.
  LONGLONG Frames(LONGLONG tick) const {
    return static_cast<LONGLONG>(std::llround(static_cast<double>(tick - origin) * framesPerTick));
  }
  void Add(LONGLONG position, LONGLONG length, DWORD kind) {
    if (SUCCEEDED(result)) result = GrooveWarp_AddEntry(list, position, length, kind);
    if (kind == 1) pending = true;
    if (kind == 2) pending = false;
  }
};

// One region with a groove of points; true when the construction ended.
bool Warp_GrooveRegion(WarpBuild& w, const tKVGROOVEREC* groove, LONGLONG rStart, LONGLONG rEnd) {
  const LONGLONG period = groove->length;
  const auto* points = static_cast<const tKVGROOVEPOINT*>(groove->points->items);
  const LONG count = groove->points->count;
  if (w.pending) w.Add(w.Frames(rStart), 0, 1);
  LONGLONG spanStart = rStart, spanEnd = rStart;  // the last point before the origin
  // Starts at the repetition boundary at or before rStart, for negative starts too: with period
  // 768, rStart 1000 gives 768 and rStart -100 gives -768. For an open-ended region the test
  // against w.end is what stops the loop.
  for (LONGLONG b = rStart - ((rStart % period) + period) % period; b < rEnd && b <= w.end && SUCCEEDED(w.result); b += period) {
    for (LONG i = 0; i < count; ++i) {
      const LONGLONG ps = b + static_cast<LONGLONG>(points[i].tick);
      const LONGLONG pe = ps + points[i].tickShift;
      if (ps >= rEnd || pe >= rEnd) break;
      if (ps <= rStart || pe <= rStart) continue;
      if (!w.pending) {
        // Points up to the origin are not added; the latest is remembered and becomes the opening
        // entry once a later point turns up.
        if (ps <= w.origin) {
          spanStart = ps;
          spanEnd = pe;
          continue;
        }
        w.Add(w.Frames(spanStart), w.Frames(spanEnd) - w.Frames(spanStart), 1);
      }
      const bool last = ps >= w.end || pe >= w.end;
      // Both ends are rounded before subtracting, so position plus shift is exactly the frame of
      // the moved point.
      w.Add(w.Frames(ps), w.Frames(pe) - w.Frames(ps), last ? 2 : 0);
      if (last) return true;
    }
    if (period <= 0) break;
  }
  return false;
}

}  // namespace

HRESULT GrooveWarp_AddEntry(tKVLIST* list, LONGLONG position, LONGLONG length, DWORD kind) {
  tKVWARPPOINT p{};
  p.input = static_cast<UINT64>(position);
  p.shift = static_cast<UINT64>(length);
  const DWORD marks = kind * 2;
  p.flags = marks > 0x6u ? 0x6u : marks;
  return KvList_InsertOne(list, -1, &p);
}

HRESULT GrooveWarp_Reverse(tKVLIST* list, LONGLONG warpLength) {
  if (!list) return S_OK;
  auto* p = static_cast<tKVWARPPOINT*>(list->items);
  const LONG n = list->count;
  for (LONG i = 0; i < n; ++i) {
    // With a warp length of 1000, an opening entry at 200 with shift 20 becomes a closing entry at
    // 800 with shift -20, so its moved point goes from 220 to 780.
    p[i].input = static_cast<UINT64>(warpLength - static_cast<LONGLONG>(p[i].input));
    p[i].shift = static_cast<UINT64>(-static_cast<LONGLONG>(p[i].shift));
    const DWORD marks = p[i].flags & (KVWARP_OPENS | KVWARP_CLOSES);
    p[i].flags &= ~(KVWARP_OPENS | KVWARP_CLOSES);
    if (marks & KVWARP_OPENS) p[i].flags |= KVWARP_CLOSES;
    if (marks & KVWARP_CLOSES) p[i].flags |= KVWARP_OPENS;
  }
  for (LONG a = 0, b = n - 1; a < b; ++a, --b) std::swap(p[a], p[b]);
  return S_OK;
}

HRESULT Event_BuildGrooveWarp(tKVLIST* list, const tKVTRACK* track, LONGLONG origin, LONGLONG end,
                              double framesPerTick) {
  if (!list || !track) return E_INVALIDARG;
  if (!track->grooveRegions || !track->grooveRegions->count) return S_FALSE;
  WarpBuild w{list, origin, end, framesPerTick};
  const auto** regions = static_cast<const tKVGROOVEREGION**>(track->grooveRegions->items);
  for (LONG r = 0; r < track->grooveRegions->count && SUCCEEDED(w.result); ++r) {
    const tKVGROOVEREGION* region = regions[r];
    const LONGLONG rStart = region->start;
    const bool open = Region_IsOpenEnded(region) != 0;
    const LONGLONG rEnd = open ? std::numeric_limits<LONGLONG>::max() : Region_GetEnd(region);
    if (rStart >= end || rEnd <= origin) continue;
    const LONGLONG reFrames = open ? std::numeric_limits<LONGLONG>::max() : w.Frames(rEnd);
    const tKVGROOVEREC* groove = region->groove;
    // A zero length has to be caught here because Warp_GrooveRegion takes remainders by it. Such a
    // region becomes an unshifted span, cut off at end.
    if (!groove || groove->length == 0 || !groove->points || !groove->points->count) {
      w.Add(w.Frames(rStart), 0, 1);
      const LONGLONG endFrames = w.Frames(end);
      w.Add(reFrames < endFrames ? reFrames : endFrames, 0, 2);
      continue;
    }
    if (Warp_GrooveRegion(w, groove, rStart, rEnd)) break;
    if (rEnd <= end) w.Add(reFrames, 0, 2);
  }
  return w.result;
}

HRESULT Event_ResetGrooveWarp(tKVEVENT* event) {
  if (event->warpList) return KvList_ArrayForceItemCount(event->warpList, 0, FALSE);
  return KvList_CreateExZ(&event->warpList, sizeof(tKVWARPPOINT), 16, 16, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0,
                          0);
}

void Event_FreeGrooveWarp(tKVEVENT* event) {
  if (event->warpList) KvList_Destroy(event->warpList);
  event->warpList = nullptr;
  event->warpLength = 0;
}

// The running value seeds each update and is also added to, so the order of the entries counts as
// well as their contents.
DWORD Event_GrooveWarpChecksum(const tKVEVENT* event) {
  if (!event->warpList) return 0;
  DWORD value = 0;
  value += Crc_Update(value, &event->warpLength, sizeof(event->warpLength));
  const auto* p = static_cast<const tKVWARPPOINT*>(event->warpList->items);
  for (LONG i = 0; i < event->warpList->count; ++i) {
    value += Crc_Update(value, &p[i].input, sizeof(p[i].input));
    value += Crc_Update(value, &p[i].shift, sizeof(p[i].shift));
    value += Crc_Update(value, &p[i].flags, sizeof(p[i].flags));
  }
  return value;
}
