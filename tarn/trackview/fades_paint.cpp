// Fades on event bodies: the five curve kinds as Bezier segments, an
// event's fade-in and fade-out from its fade record, and the gain line.
#include <algorithm>
#include <cmath>

#include "prefs/prefs.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

// Draws an event's fades and gain level with a one-pixel pen. TrackView_PaintEventFades turns fade
// lengths into x positions and gain into y positions through TrackView_GainToY, then moves the pen
// to each fade's start and lets TrackView_PaintFadeCurve draw from there. Bodies no wider than
// this constant are skipped.
constexpr int kFadesMinWidth = 3;

int FadesPaint_ClampX(LONGLONG x) { return static_cast<int>(std::clamp<LONGLONG>(x, KVTV_X_MIN, KVTV_X_MAX)); }

}  // namespace

// Draws from the DC's current position, which the caller must already have moved to (x0, y0);
// those two arguments just shape the control points.
void TrackView_PaintFadeCurve(HDC dc, int x0, int y0, int x1, int y1, LONG kind) {
  POINT p[3] = {{0, 0}, {0, 0}, {x1, y1}};
  switch (kind) {
    case 1: LineTo(dc, x1, y1); return;
    case 2:
      // From (0, 100) to (90, 10) the control points are (30, 40) and (60, 10): a steep start that
      // levels out at the end. Kind -2 gives (30, 100) and (60, 70), a flat start.
      p[0] = POINT{(x1 + 2 * x0) / 3, (y0 + 2 * y1) / 3};
      p[1] = POINT{(x0 + 2 * x1) / 3, y1};
      break;
    case -2:
      p[0] = POINT{(x1 + 2 * x0) / 3, y0};
      p[1] = POINT{(x0 + 2 * x1) / 3, (y1 + 2 * y0) / 3};
      break;
    case 4:
      // Control points level with the two ends make an S-curve that is flat at both.
      p[0] = POINT{x0 + (x1 - x0) / 3, y0};
      p[1] = POINT{x1 + (x0 - x1) / 3, y1};
      break;
    case -4: {
      // The opposite S, steep at the ends and flat in the middle: the same line gives e = 28 and f
      // = -85, so the points are (28, 15) and (62, 95).
      const int e = static_cast<int>((x1 - x0) * 0.316227766), f = static_cast<int>((y1 - y0) * 0.948683298);
      p[0] = POINT{x0 + e, y0 + f};
      p[1] = POINT{x1 - e, y1 - f};
      break;
    }
    default: return;  // hold draws nothing
  }
  PolyBezierTo(dc, p, 3);
}

// With top 0 and bottom 102, gain 1 gives 0, 0.5 gives 50 and 0 gives 100. Fades_YToGain must keep
// the same two-pixel margin, or dragged handles would jump.
int TrackView_GainToY(int top, int bottom, float gain) {
  if (top == bottom) return bottom;
  const double g = std::clamp(static_cast<double>(gain), 0.0, 1.0);
  return bottom - static_cast<int>(std::floor((bottom - top - 2) * g + 0.5)) - 2;
}

void TrackView_PaintEventFades(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* body, BOOL selected) {
  const DWORD mode = g_kvPrefs.showXFadeMode;
  if (mode == 0 || body->right - body->left <= kFadesMinWidth ||
      body->bottom - body->top < g_kvPrefs.minTrackHeightForEnvelopes)
    return;
  const tKVFADE& fade = event->fade;
  const int gainY = TrackView_GainToY(body->top, body->bottom, fade.gain);
  const int zeroY = TrackView_GainToY(body->top, body->bottom, 0.0f);
  HPEN pen = CreatePen(PS_SOLID, 1, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  const int left = TrackView_XAtTime(view, event->start);
  const int right = TrackView_XAtTimeCeil(view, Event_GetEnd(event));
  int lineFrom = left, lineTo = right;
  if (fade.fadeIn > 0) {
    const int x1 = FadesPaint_ClampX(TrackView_XAtTime(view, event->start + fade.fadeIn));
    MoveToEx(dc, left, zeroY, nullptr);
    TrackView_PaintFadeCurve(dc, left, zeroY, x1, gainY, fade.inCurve);
    lineFrom = x1;
  }
  if (fade.fadeOut > 0) {
    const int x0 = FadesPaint_ClampX(TrackView_XAtTime(view, Event_GetEnd(event) - fade.fadeOut));
    MoveToEx(dc, x0, gainY, nullptr);
    // The event's right edge is exclusive, so the curve ends one pixel before it.
    TrackView_PaintFadeCurve(dc, x0, gainY, right - 1, zeroY, fade.outCurve);
    lineTo = x0;
  }
  // The gain line only where it says something: below full gain.
  if (mode >= 2 && fade.gain != 1.0f && lineTo > lineFrom) {
    MoveToEx(dc, lineFrom, gainY, nullptr);
    LineTo(dc, lineTo, gainY);
  }
  // The pen must be selected out of the DC before it can be deleted.
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}
