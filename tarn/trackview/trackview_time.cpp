// Time and row mapping of the view's panes, and the grid. Every time pane
// maps through the same formulas so that lines drawn by different panes
// meet on the same pixel.
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"
#include "res/commandids.h"

namespace {

int TvTime_ClampX(long double x) {
  if (x < KVTV_X_MIN) return KVTV_X_MIN;
  if (x > KVTV_X_MAX) return KVTV_X_MAX;
  return static_cast<int>(x);
}

// Truncation toward zero of an extended quotient, saturated to 64 bits.
LONGLONG TvTime_Trunc(long double v) {
  if (v >= 9.2e18L) return INT64_MAX;
  if (v <= -9.2e18L) return INT64_MIN;
  return static_cast<LONGLONG>(v);
}

// Paints map every visible event's ends, so the usual case is done in
// integers: with |time offset| under 2^36 ticks, a width under 2^24 pixels
// and a visible length under 2^60 ticks every product fits in 64 bits, and
// the extended-precision quotient's rounding error stays below the distance
// from any non-integral quotient to the next integer, so both ways truncate
// to the same pixel. Outside those bounds the extended form is used.
bool TvTime_IntegerSafe(LONGLONG offset, int width, LONGLONG length) {
  constexpr LONGLONG kMaxOffset = 1LL << 36, kMaxLength = 1LL << 60;
  return length > 0 && length < kMaxLength && width >= 0 && width < (1 << 24) && offset > -kMaxOffset &&
         offset < kMaxOffset;
}

int TvTime_ClampX(LONGLONG x) { return static_cast<int>(std::clamp<LONGLONG>(x, KVTV_X_MIN, KVTV_X_MAX)); }

}  // namespace

LONGLONG TrackView_TimeAtX(const tKVTRACKVIEW* view, int x) {
  const long double width = std::max(1, view->mapWidth);
  const long double offset = static_cast<long double>(x - TrackView_EventRect(view).left) *
                                 static_cast<long double>(view->visibleLength) / width + 0.5L;
  return view->visibleStart + TvTime_Trunc(offset);
}

int TrackView_XAtTime(const tKVTRACKVIEW* view, LONGLONG time) {
  if (view->visibleLength == 0) return -1;
  const LONGLONG d = time - view->visibleStart;
  if (TvTime_IntegerSafe(d, view->mapWidth, view->visibleLength)) {
    // (d * W / L + 1/2) truncated toward zero, as one integer quotient.
    const LONGLONG L = view->visibleLength;
    return TvTime_ClampX(TrackView_EventRect(view).left + (2 * d * view->mapWidth + L) / (2 * L));
  }
  const long double offset = static_cast<long double>(time - view->visibleStart) * view->mapWidth /
                                 static_cast<long double>(view->visibleLength) + 0.5L;
  // Truncation toward zero before the left edge is added keeps both sides symmetric.
  const long double truncated = offset < 0 ? std::ceil(offset) : std::floor(offset);
  return TvTime_ClampX(TrackView_EventRect(view).left + truncated);
}

int TrackView_XAtTimeCeil(const tKVTRACKVIEW* view, LONGLONG time) {
  if (view->visibleLength == 0) return -1;
  const LONGLONG d = time - view->visibleStart;
  if (TvTime_IntegerSafe(d, view->mapWidth, view->visibleLength)) {
    const LONGLONG L = view->visibleLength;
    return TvTime_ClampX(TrackView_EventRect(view).left + (L + d * view->mapWidth - 1) / L);
  }
  const long double length = static_cast<long double>(view->visibleLength);
  const long double q = (length + static_cast<long double>(time - view->visibleStart) * view->mapWidth - 1) / length;
  const long double truncated = q < 0 ? std::ceil(q) : std::floor(q);
  return TvTime_ClampX(TrackView_EventRect(view).left + truncated);
}

LONGLONG TrackView_PixelsToTicks(const tKVTRACKVIEW* view, LONGLONG pixels) {
  const long double width = std::max(1, view->mapWidth);
  return TvTime_Trunc(std::floor(static_cast<long double>(view->visibleLength) * pixels / width + 0.5L));
}

LONGLONG TrackView_TicksToPixels(const tKVTRACKVIEW* view, LONGLONG ticks) {
  if (view->visibleLength == 0) return 0;
  return TvTime_Trunc(static_cast<long double>(view->mapWidth) * ticks / view->visibleLength + 0.5L);
}

int TrackView_RowPosAtY(const tKVTRACKVIEW* view, int y) {
  const int height = view->mapHeight == 0 ? 1 : view->mapHeight;
  const int64_t product = static_cast<int64_t>(y - TrackView_EventRect(view).top) * view->vExtent;
  const int64_t half = std::abs(height) / 2;
  return static_cast<int>(view->vStart + (product >= 0 ? product + half : product - half) / height);
}

int TrackView_YAtRowPos(const tKVTRACKVIEW* view, int position) {
  if (view->vExtent == 0) return -1;
  const int64_t product = static_cast<int64_t>(position - view->vStart) * view->mapHeight;
  const int64_t half = view->vExtent / 2;
  const int64_t y = TrackView_EventRect(view).top + (product >= 0 ? product + half : product - half) / view->vExtent;
  return static_cast<int>(std::clamp<int64_t>(y, KVTV_X_MIN, KVTV_X_MAX));
}

double TrackView_GridTicks(const tKVTRACKVIEW* view, int setting, const _kvposfmt* format) {
  if (setting > 0) return setting;
  if (setting == 0) return std::max(1.0, view->defaultGrid);
  const _kvposfmt& fmt = format ? *format : view->posFormat;
  double quarter = KVTEMPO_TICKSPERQUARTER;
  if (view->absoluteTime) quarter = fmt.tempo > 0 ? 600000000.0 / fmt.tempo : 0;
  const double whole = 4 * quarter;
  switch (setting) {
    case -2: return quarter * (fmt.beatsPerMeasure ? fmt.beatsPerMeasure : 4);
    case -3: return whole / 2;
    case -4: return whole / 4;
    case -5: return whole / 6;
    case -8: return whole / 8;
    case -9: return whole / 12;
    case -16: return whole / 16;
    case -17: return whole / 24;
    case -32: return whole / 32;
    case -33: return whole / 48;
    case -64: return whole / 64;
    case -65: return whole / 96;
    default: return 1.0;
  }
}

void TrackView_SetGridInterval(tKVTRACKVIEW* view, int setting) {
  // The services answer the grid setting only while grid snapping is on.
  (void)setting;
  const tKVTVSERVICES& s = TrackView_Services();
  view->gridInterval = TrackView_GridTicks(view, s.gridSetting ? s.gridSetting() : 1, nullptr);
}

LONGLONG TrackView_SnapDown(LONGLONG time, const tKVTRACKVIEW* view) {
  LONGLONG origin = 0;
  const double interval = TrackView_GetGridAt(view, time, &origin);
  if (interval == 0) return time;
  return static_cast<LONGLONG>(origin + interval * std::floor(static_cast<double>(time - origin) / interval));
}

int TrackView_GridSettingOfCommand(UINT id) {
  // The grid-spacing items in command order; 0 is the ruler's marks.
  static constexpr int kTvTimeGridByCommand[] = {0,  0,  0,  0,  0,   0,   -2,  -2,  -3,  -4,
                                                 -5, -8, -9, -16, -17, -32, -33, -64, -65};
  if (id < KVCMD_OPTIONS_GRID_SPACING_FIRST || id > KVCMD_OPTIONS_GRID_SPACING_LAST) return 0;
  return kTvTimeGridByCommand[id - KVCMD_OPTIONS_GRID_SPACING_FIRST];
}
