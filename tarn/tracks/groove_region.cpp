// Groove mapping: positions inside a region move toward the groove's grid,
// period by period; between grid points they are interpolated.
#include "tracks/groove_region.h"

#include "project/groovepool.h"
#include "tracks/track.h"
#include "tarnk/loops/loop.h"

namespace {

// Moves ticks toward a repeating groove: a groove point pairs a source position with a shifted
// target, and ticks between two points are scaled linearly between their targets. The track calls
// pick the region covering a tick, the position search picks the period copies that may hold it,
// and the per-period walk finds the points on either side and interpolates. A tick that no region
// or period takes comes back unchanged. Track and groove are only read, and no lock is taken here.
struct GroovePointView {
  LONGLONG position;
  LONGLONG shift;
};

GroovePointView GrooveMap_Point(const tKVGROOVEREC* groove, LONG k) {
  const auto* p = reinterpret_cast<const tKVGROOVEPOINT*>(static_cast<const BYTE*>(groove->points->items) +
                                                          static_cast<size_t>(k) * groove->points->itemSize);
  return {static_cast<LONGLONG>(p->tick), p->tickShift};
}

LONG GrooveMap_Count(const tKVGROOVEREC* groove) {
  return groove && groove->points && groove->points->itemSize >= sizeof(tKVGROOVEPOINT) ? groove->points->count : 0;
}

}  // namespace

// With 960 to 1200 mapped onto 960 to 1240, tick 1080 gives 960 + 120 * 280 / 240 = 1100. A span
// of zero or less on either side is refused and leaves the position as it was.
HRESULT Groove_Interpolate(LONGLONG* position, LONGLONG fromStart, LONGLONG toStart, LONGLONG fromLength,
                           LONGLONG toLength) {
  if (fromLength <= 0 || toLength <= 0) return E_FAIL;
  // The product is wider than 64 bits so that far positions cannot wrap.
  *position = toStart + static_cast<LONGLONG>(static_cast<__int128>(*position - fromStart) * toLength / fromLength);
  return S_OK;
}

// Walks one period copy laid at base, with m and v as source and target of the last accepted
// point. A tick past the final point answers KVGROOVE_NOTINPERIOD, since the next copy begins its
// walk at that point.
HRESULT GrooveMapInPeriod(const tKVGROOVEREC* groove, LONGLONG* position, LONGLONG base, LONGLONG regionStart,
                          LONGLONG regionEnd, LONG pointCount) {
  if (pointCount <= 0) return KVGROOVE_NOTINPERIOD;
  const LONGLONG period = groove->length;
  const GroovePointView last = GrooveMap_Point(groove, pointCount - 1);
  // Starts from the final point of the copy before: length 480, final point 240 and base 960 give
  // 720.
  LONGLONG m = base + last.position - period;
  LONGLONG v = m + last.shift;
  if (m < regionStart) m = regionStart;
  if (v < regionStart) v = regionStart;
  for (LONG k = 0; k < pointCount; ++k) {
    const GroovePointView p = GrooveMap_Point(groove, k);
    LONGLONG u = base + p.position;
    LONGLONG w = u + p.shift;
    // An equal target would leave an empty target span, which the interpolation refuses.
    if (w == v) w = v + 1;
    // Points that would step backward in source or target are passed over, so that the spans keep
    // ascending.
    if (u <= m || w < v || u <= regionStart || w <= regionStart) continue;
    if (u >= regionEnd || w >= regionEnd) {
      if (*position < m || *position >= regionEnd) return S_OK;
      if (u > regionEnd) u = regionEnd;
      if (w > regionEnd) w = regionEnd;
      Groove_Interpolate(position, m, v, u - m, w - v);
      return S_OK;
    }
    if (m <= *position && *position < u) {
      Groove_Interpolate(position, m, v, u - m, w - v);
      return S_OK;
    }
    m = u;
    v = w;
  }
  return KVGROOVE_NOTINPERIOD;
}

// The periods are tried outward from the one that holds the position. Only
// periods whose points can reach the position are tried, so a position that
// no period maps ends the search even in an open-ended region.
LONGLONG GrooveMapPosition(const tKVGROOVEREC* groove, LONGLONG position, LONGLONG regionStart, LONGLONG regionEnd) {
  const LONG count = GrooveMap_Count(groove);
  const LONGLONG period = groove ? static_cast<LONGLONG>(groove->length) : 0;
  if (!count || period <= 0) return position;
  const bool open = regionEnd == KVGROOVEREGION_OPENEND;
  // Copies based up to one period past the region's end are tried because their first span can
  // reach back before their base; the test keeps the sum from overflowing.
  const LONGLONG limit = open || regionEnd > KVGROOVEREGION_OPENEND - period ? KVGROOVEREGION_OPENEND : regionEnd + period;
  LONGLONG lowest = 0, highest = 0;
  for (LONG k = 0; k < count; ++k) {
    const LONGLONG p = GrooveMap_Point(groove, k).position;
    if (k == 0 || p < lowest) lowest = p;
    if (k == 0 || p > highest) highest = p;
  }
  const LONGLONG reachBack = GrooveMap_Point(groove, count - 1).position - period;
  if (reachBack < lowest) lowest = reachBack;
  // Copies align to multiples of the period, not to the region's start: start 1000 and length 480
  // give base 960. A negative start is rounded down too.
  LONGLONG r = regionStart % period;
  if (r < 0) r += period;
  const LONGLONG base0 = regionStart - r;
  LONGLONG q = (position - base0) / period;
  LONGLONG u = base0 + q * period;
  LONGLONG w = u + period;
  LONGLONG mapped = position;
  for (;;) {
    const bool tryU = u >= base0 && u + highest >= position;
    const bool tryW = w < limit && w + lowest <= position;
    if (!tryU && !tryW) break;
    if (tryU && GrooveMapInPeriod(groove, &mapped, u, regionStart, regionEnd, count) != KVGROOVE_NOTINPERIOD)
      return mapped;
    if (tryW && GrooveMapInPeriod(groove, &mapped, w, regionStart, regionEnd, count) != KVGROOVE_NOTINPERIOD)
      return mapped;
    u -= period;
    w += period;
  }
  return mapped;
}

int Region_IsOpenEnded(const tKVGROOVEREGION* region) {
  // The project file keeps "to the track's end" as its own length value.
  return region->length == KVGROOVEREGION_TOEND || region->start + region->length == KVGROOVEREGION_OPENEND ? 1 : 0;
}

LONGLONG Region_GetEnd(const tKVGROOVEREGION* region) {
  return Region_IsOpenEnded(region) ? KVGROOVEREGION_OPENEND : region->start + region->length;
}

namespace {

// The region that covers a tick: start < tick < end.
const tKVGROOVEREGION* GrooveMap_Covering(const tKVTRACK* track, LONGLONG tick) {
  if (!track || !track->grooveRegions || track->type == KVTRACKTYPE_METERLOOMED) return nullptr;
  const auto* const* items = static_cast<tKVGROOVEREGION* const*>(track->grooveRegions->items);
  const tKVGROOVEREGION* found = nullptr;
  // Needs the list sorted by start; where regions overlap, the last covering one wins.
  for (LONG i = 0; i < track->grooveRegions->count && items[i]->start < tick; ++i)
    if (tick < Region_GetEnd(items[i])) found = items[i];
  return found;
}

LONGLONG GrooveMap_Through(const tKVGROOVEREGION* region, LONGLONG tick) {
  if (!region || !region->groove) return tick;
  return GrooveMapPosition(region->groove, tick, region->start, Region_GetEnd(region));
}

}  // namespace

LONGLONG Track_GrooveShiftAt(const tKVTRACK* track, LONGLONG tick) {
  return GrooveMap_Through(GrooveMap_Covering(track, tick), tick) - tick;
}

int Track_ApplyGroove(const tKVTRACK* track, LONGLONG* position, LONGLONG* length) {
  if (!Track_HasGrooveRegions(track)) return 1;
  const LONGLONG start = GrooveMap_Through(GrooveMap_Covering(track, *position), *position);
  if (length && *length) {
    // The end is mapped through whichever region covers it, perhaps not the start's, so the length
    // can grow or shrink.
    const LONGLONG end = *position + *length;
    *length = GrooveMap_Through(GrooveMap_Covering(track, end), end) - start;
  }
  *position = start;
  return 0;
}

int Track_CanHaveGrooveRegions(const tKVTRACK* track) { return track->type != KVTRACKTYPE_METERLOOMED ? 1 : 0; }

int Track_HasGrooveRegions(const tKVTRACK* track) {
  return track && Track_CanHaveGrooveRegions(track) && track->grooveRegions && track->grooveRegions->count ? 1 : 0;
}
