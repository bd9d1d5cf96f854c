// The beat grid: vertical lines behind the events at the rulers' steps, or
// at the snap grid's interval when one is set. The interval drawn is what
// grid snapping uses, so it is recorded per time-signature segment in the
// project's tempo map (the main view) or in the view itself (the editors).
#include <algorithm>
#include <cmath>

#include "prefs/prefs.h"
#include "project/project.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

constexpr double kBeatGridMinStepLabels = 1.6;
// 6e8 is the number of 100-ns units in a minute, so this factor times a tempo in beats per minute
// gives ticks per 100-ns unit. At 120, a quarter of 5,000,000 units comes out as
// KVTEMPO_TICKSPERQUARTER ticks.
constexpr double kBeatGridTicksPerNanoBpm = KVTEMPO_TICKSPERQUARTER / 6e8;
constexpr double kBeatGridMinInterval = 8.0;

// Weighted mean of each channel, truncated by the integer division; the parts must not add up to
// 0. With 3 and 2 parts, channels of 160 and 240 give (480 + 480) / 5 = 192.
COLORREF BeatGrid_Blend(COLORREF shadow, COLORREF face, int shadowParts, int faceParts) {
  const int total = shadowParts + faceParts;
  return RGB((shadowParts * GetRValue(shadow) + faceParts * GetRValue(face)) / total,
             (shadowParts * GetGValue(shadow) + faceParts * GetGValue(face)) / total,
             (shadowParts * GetBValue(shadow) + faceParts * GetBValue(face)) / total);
}

// An opaque ExtTextOutW without text fills the rectangle in the background colour, so no brush is
// needed; the old colour is put back for the caller.
void BeatGrid_Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  const RECT r{left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

LONGLONG BeatGrid_Setting() {
  const tKVRULERSERVICES& s = Ruler_Services();
  return s.snapGrid ? s.snapGrid() : 0;
}

// Doubles a snap-grid interval until its lines stand the preferred distance
// apart, and never closer than a pixel: lines under one pixel show nothing
// and would cost a fill each.
double BeatGrid_Visible(double interval, double unitsPerPixel) {
  const double minimum = std::max<double>(1.0, g_kvPrefs.minimumVisibleGrid);
  // Doubling cannot bring 0 or a negative interval up to the minimum, so such values go back
  // unchanged. With 100 units per pixel and a minimum of 8, an interval of 240 doubles twice to
  // 960, since 480 is only 4.8 pixels.
  if (!(interval > 0) || !(unitsPerPixel > 0)) return interval;
  while (interval / unitsPerPixel < minimum && interval < 1e18) interval *= 2;
  return interval;
}

const KvTarn_TempoEvent* BeatGrid_Event(const KvTarn_TempoMap* map, LONG i) {
  return static_cast<const KvTarn_TempoEvent*>(map->events->items) + i;
}

}  // namespace

COLORREF BeatGrid_Colour(BOOL strong) {
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
  return strong ? BeatGrid_Blend(shadow, face, 3, 2) : BeatGrid_Blend(shadow, face, 1, 4);
}

// The result is in view units, 0 when the view has no width. snapInterval, when passed, receives
// the snap interval before doubling, or 0 when no snap grid is set.
double BeatGrid_Interval(tKVTRACKVIEW* view, HDC dc, LONGLONG rangeEnd, const _kvposfmt* format, double scale,
                         double* snapInterval) {
  if (snapInterval) *snapInterval = 0;
  if (view->mapWidth <= 0) return 0;
  const double unitsPerPixel = static_cast<double>(view->visibleLength) / view->mapWidth;
  const BOOL timeView = view->absoluteTime != 0;
  const int labelWidth =
      Ruler_LabelWidth(view, dc, timeView ? RulerLabel_TimeBeats : RulerLabel_Beats, static_cast<double>(rangeEnd));
  const double minimum = labelWidth * unitsPerPixel * kBeatGridMinStepLabels;
  const LONGLONG setting = BeatGrid_Setting();
  double g = 0;
  if (setting != 0) {
    const double snap =
        TrackView_GridTicks(view, static_cast<int>(std::clamp<LONGLONG>(setting, INT32_MIN, INT32_MAX)), format) * scale;
    if (snapInterval) *snapInterval = snap;
    g = BeatGrid_Visible(snap, unitsPerPixel);
  } else if (timeView) {
    // The ruler step is chosen in ticks, so the minimum goes in as ticks and a quarter of the step
    // found is converted back to view units. Without a positive tempo g stays 0 and no lines are
    // drawn.
    const double ticksPerUnit = format->tempo * kBeatGridTicksPerNanoBpm;
    int subdivisions = 4;
    BOOL shortLabels = FALSE;
    if (ticksPerUnit > 0)
      g = Ruler_TripleStep(&subdivisions, std::llround(minimum * ticksPerUnit), &shortLabels) / 4.0 / ticksPerUnit;
  } else {
    int subdivisions = 1;
    BOOL shortLabels = FALSE;
    const LONGLONG step = Ruler_MeasureStep(format, std::llround(minimum), &shortLabels, &subdivisions);
    g = static_cast<double>(step) / std::max(1, subdivisions) * scale;
  }
  return g;
}

double BeatGrid_DrawSegment(tKVTRACKVIEW* view, const RECT* segment, LONGLONG start, LONGLONG length,
                            LONGLONG rangeEnd, LONGLONG origin, HDC dc, const RECT* fullHeight,
                            const _kvposfmt* format, double scale, int stripHeight) {
  if (length <= 0 || segment->right - segment->left <= 0 || view->mapWidth <= 0) return 1;
  const BOOL timeView = view->absoluteTime != 0;
  const BOOL snapLines = BeatGrid_Setting() != 0;
  const double g = BeatGrid_Interval(view, dc, rangeEnd, format, scale, nullptr);
  double lineOrigin = static_cast<double>(origin);
  // Reducing the origin to its remainder by g keeps the same set of lines: origin 1050 with g 500
  // becomes 50, and a line still falls on 1050.
  if (timeView && g > 0) lineOrigin = std::fmod(static_cast<double>(view->gridOrigin), g);
  // Written as a negation so that a NaN stops here too. The caller still gets at least 1 to
  // record.
  if (!(g >= kBeatGridMinInterval)) return std::max(1.0, g);
  const LONG quarter =
      format->ticksPerQuarter > 0 ? format->ticksPerQuarter : static_cast<LONG>(KVTEMPO_TICKSPERQUARTER);
  const double beat = quarter * 4.0 / (format->beatUnit ? format->beatUnit : 4);
  const COLORREF strong = BeatGrid_Colour(TRUE), light = BeatGrid_Colour(FALSE);
  DWORD mode = 0;
  const BOOL gridSnapping = Snap_IsOn(&mode) && (mode & KVSNAP_GRID);
  const RECT& area = TrackView_EventRect(view);
  const double end = static_cast<double>(start + length);
  // Each position is computed from k instead of adding g repeatedly, so rounding errors do not
  // pile up. With start 1000, origin 0 and g 480, k begins at 3 and the first line is at 1440.
  for (double k = std::ceil((static_cast<double>(start) - lineOrigin) / g);; k += 1) {
    const double position = lineOrigin + k * g;
    if (position > end) break;
    const int x = TrackView_XAtTime(view, static_cast<LONGLONG>(std::floor(position + 0.5)));
    // A line on the right edge is left to the segment that starts there.
    if (x >= segment->right) break;
    if (x < segment->left) continue;
    BOOL isStrong = gridSnapping;
    if (!snapLines) {
      const double beats = (position - lineOrigin) / beat;
      isStrong = std::fabs(beats - std::round(beats)) < 1e-9;
    }
    const COLORREF colour = isStrong ? strong : light;
    if (stripHeight > 0) {
      BeatGrid_Fill(dc, x, area.top, x + 1, area.bottom - stripHeight, colour);
      BeatGrid_Fill(dc, x, area.bottom - stripHeight, x + 1, area.bottom, strong);
    } else {
      BeatGrid_Fill(dc, x, fullHeight->top, x + 1, fullHeight->bottom, colour);
    }
  }
  return std::max(1.0, g);
}

void TimeRuler_DrawBeatGrid(tKVTRACKVIEW* view, HDC dc, const RECT* area, int stripHeight) {
  if (view->visibleLength <= 0 || view->mapWidth < 1) return;
  const LONGLONG rangeEnd = view->visibleStart + view->visibleLength;
  KvTarn_TempoMap* map = view->project ? Project_GetTempoMap(view->project) : nullptr;
  _kvposfmt format = view->posFormat;
  // The low word holds the beats per measure, the high word the beat unit. A half that is 0 keeps
  // what format already had.
  const auto withSignature = [&format](DWORD sig) {
    if (sig & 0xFFFF) format.beatsPerMeasure = static_cast<WORD>(sig & 0xFFFF);
    if (sig >> 16) format.beatUnit = static_cast<WORD>(sig >> 16);
  };
  if (map) withSignature(map->timeSignature);
  if (!map || !map->events || view->absoluteTime) {
    RECT seg = *area;
    const double g = BeatGrid_DrawSegment(view, &seg, view->visibleStart, view->visibleLength, rangeEnd, 0, dc, area,
                                          &format, 1.0, stripHeight);
    if (map && view == TrackView_Main()) TempoMapSetGridAt(map, 0, g);
    else view->gridInterval = g;
    return;
  }
  RECT seg = *area;
  LONGLONG segStart = view->visibleStart;
  const auto drawPiece = [&](LONGLONG pieceEnd) {
    LONG index = -1;
    withSignature(TempoMapGetTimeSigAt(map, segStart, &index));
    const LONGLONG origin = index >= 0 ? BeatGrid_Event(map, index)->tick : 0;
    const double g = BeatGrid_DrawSegment(view, &seg, segStart, pieceEnd - segStart, rangeEnd, origin, dc, area,
                                          &format, 1.0, stripHeight);
    TempoMapSetGridAt(map, segStart, g);
  };
  for (LONG i = 0; i < map->events->count; ++i) {
    const KvTarn_TempoEvent* e = BeatGrid_Event(map, i);
    // Tempo-only events do not split the area. Ending the loop at the first signature past the
    // right edge relies on the events being in tick order.
    if (!e->timeSignature) continue;
    const int x = TrackView_XAtTime(view, e->tick);
    if (x >= area->right) break;
    if (x <= seg.left) continue;
    seg.right = x;
    // A piece of two pixels or less is neither drawn nor recorded, but the next piece still starts
    // at this event.
    if (seg.right - seg.left > 2) drawPiece(e->tick);
    seg.left = x;
    segStart = e->tick;
  }
  seg.right = area->right;
  if (rangeEnd - segStart >= 3 && seg.right - seg.left > 2) drawPiece(rangeEnd);
}
