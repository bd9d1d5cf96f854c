// The mouse and keys of a beat-mapping view that shows every measure: the
// current measure is the selection; a click picks the measure under it,
// dragging inside it (with either button) changes the measure length (or,
// on the first measure, moves the downbeat), dragging an edge fits the
// measure to the edge, and Ctrl with the arrows, Home and End steps
// through the measures.
#include <algorithm>
#include <cstdlib>

#include "dialogs/meterloom/meterloom.h"
#include "platform/win32.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

constexpr DWORD kBvHitStart = 253, kBvHitEnd = 254, kBvHitInside = 255;
constexpr DWORD kBvSizingCursor = 13;
// Drag modes: none, pressed inside, dragging the measure, pressed on an
// edge, dragging an edge.
constexpr int kBvIdle = 0, kBvPressed = 1, kBvDragging = 4, kBvPressedEdge = 16, kBvEdgeDrag = 17;
constexpr DWORD kBvSelectFlags = KVTVSEL_LOOPFOLLOWS | KVTVSEL_NOHISTORY;

// The drag in progress: the measure count its length is taken over (0:
// the downbeat moves instead), the offset from the mouse to what moves,
// the edge held, the code pressed.
struct BvDrag {
  LONG divisor = 0;
  LONGLONG offset = 0;
  DWORD code = 0;
  bool right = false;  // the right button holds the drag
};
BvDrag g_bvDrag;

void BvSelection(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length) {
  *start = std::min(view->cursor, view->cursor + view->selection);
  *length = view->selection < 0 ? -view->selection : view->selection;
}

// The current measure as the selection: forward, or backward from its end.
void BvSelectMeasure(tKVTRACKVIEW* view, const tKVMETERLOOM* rec, bool backward, DWORD flags) {
  const LONGLONG m = rec->measureLength;
  const LONGLONG start = rec->downbeat + rec->currentMeasure * m;
  if (backward) TrackView_SetCursorAndSelection(view, start + m, -m, flags);
  else TrackView_SetCursorAndSelection(view, start, m, flags);
}

void BvShow(tKVTRACKVIEW* view, BOOL commit) {
  Meterloom_ShowTempo(view, commit);
  Meterloom_UpdateMeasure(view, commit);
  TrackView_Invalidate(view, KVTVI_ALL);
}

void BvMeasureStep(tKVTRACKVIEW* view, tKVMETERLOOM* rec, int x) {
  const LONGLONG t = VariantView_XToTime(view, x) + g_bvDrag.offset;
  if (g_bvDrag.divisor > 0) {
    LONGLONG length = Meterloom_ClampMeasure((t - rec->downbeat) / g_bvDrag.divisor);
    // The current measure ends inside the media: the length shrinks to
    // what the measures after the downbeat leave.
    if (rec->downbeat + (rec->currentMeasure + 1LL) * length > rec->mediaLength)
      length = (rec->mediaLength - rec->downbeat) / (std::max<LONG>(rec->lastMeasure, 0) + 1LL);
    if (length > 0) rec->measureLength = length;
  } else {
    rec->downbeat = std::clamp<LONGLONG>(t, 0, std::max<LONGLONG>(0, rec->mediaLength - rec->measureLength));
  }
  BvSelectMeasure(view, rec, view->selection < 0, kBvSelectFlags);
  BvShow(view, FALSE);
}

// The measure refitted to a dragged selection edge.
void BvFitToEdge(tKVTRACKVIEW* view, tKVMETERLOOM* rec, int x) {
  const LONGLONG t = VariantView_XToTime(view, x);
  const LONG c = rec->currentMeasure;
  if (g_bvDrag.code == kBvHitStart) {
    if (c > 0) {
      LONGLONG length = Meterloom_ClampMeasure((t - rec->downbeat) / c);
      if (rec->downbeat + (c + 1LL) * length > rec->mediaLength)
        length = (rec->mediaLength - rec->downbeat) / (std::max<LONG>(rec->lastMeasure, 0) + 1LL);
      if (length > 0) rec->measureLength = length;
    } else {
      rec->downbeat = std::clamp<LONGLONG>(t, 0, std::max<LONGLONG>(0, rec->mediaLength - rec->measureLength));
    }
  } else {
    rec->measureLength = Meterloom_ClampMeasure((t - rec->downbeat) / (c + 1LL));
  }
  BvSelectMeasure(view, rec, g_bvDrag.code == kBvHitStart, kBvSelectFlags);
  BvShow(view, FALSE);
}

void BvBeginMeasureDrag(tKVTRACKVIEW* view, const tKVMETERLOOM* rec) {
  const LONG c = rec->currentMeasure;
  const LONGLONG start = rec->downbeat + c * rec->measureLength;
  const bool rightHalf = view->anchorTime > start + rec->measureLength / 2;
  g_bvDrag.divisor = c > 0 ? c + (rightHalf ? 1 : 0) : 0;
  const LONGLONG moved = g_bvDrag.divisor > 0 ? rec->downbeat + g_bvDrag.divisor * rec->measureLength : rec->downbeat;
  g_bvDrag.offset = moved - view->anchorTime;
  view->state |= KVTVS_SELDRAG;
}

void BvEnd(tKVTRACKVIEW* view, tKVMETERLOOM* rec) {
  view->state &= ~KVTVS_SELDRAG;
  TrackView_StopAutoScroll(view);
  BvSelectMeasure(view, rec, view->selection < 0, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
  BvShow(view, TRUE);
}

}  // namespace

DWORD BeatView_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  LONGLONG start = 0, length = 0;
  BvSelection(view, &start, &length);
  if (length <= 0 || pane->width <= 0) return 0;
  const LONGLONG zone = std::min<LONGLONG>((view->visibleLength * 4 + pane->width / 2) / pane->width, length / 3);
  const LONGLONG t = VariantView_XToTime(view, x);
  if (t < start - zone || t > start + length + zone) return 0;
  if (t <= start + zone) return kBvHitStart;
  if (t >= start + length - zone) return kBvHitEnd;
  return kBvHitInside;
}

DWORD BeatView_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) {
  const DWORD code = hit & 0xFFFF;
  return code == kBvHitStart || code == kBvHitEnd ? kBvSizingCursor : 0;
}

LRESULT BeatView_OnMouse(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM keys, LPARAM l) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->measureLength <= 0) return 0;
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  const DWORD hit = view->hotCode & 0xFFFF;
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (view->dragMode != kBvIdle || g_bvDrag.right) return 1;
      TrackView_EnterScrollMode(view);
      view->mouseDown = POINT{x, y};
      view->anchorTime = VariantView_XToTime(view, x);
      g_bvDrag = BvDrag{};
      g_bvDrag.code = hit;
      view->dragMode = hit == kBvHitInside ? kBvPressed
                       : (hit == kBvHitStart || hit == kBvHitEnd) ? kBvPressedEdge
                                                                   : kBvIdle;
      if (view->window) SetCapture(view->window);
      return 1;
    case WM_RBUTTONDOWN:
      // A right drag moves the measure as a left one would; a right click does nothing.
      if (view->dragMode != kBvIdle || (keys & MK_LBUTTON)) return 1;
      TrackView_EnterScrollMode(view);
      if (hit != kBvHitInside) return 0;
      view->mouseDown = POINT{x, y};
      view->anchorTime = VariantView_XToTime(view, x);
      g_bvDrag = BvDrag{};
      g_bvDrag.code = hit;
      g_bvDrag.right = true;
      view->dragMode = kBvPressed;
      if (view->window) SetCapture(view->window);
      return 1;
    case WM_RBUTTONUP:
      if (!g_bvDrag.right) return 0;
      if (view->dragMode == kBvDragging) BvEnd(view, rec);
      view->dragMode = kBvIdle;
      g_bvDrag = BvDrag{};
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      TrackView_StopAutoScroll(view);
      return 1;
    case WM_MOUSEMOVE:
    case KVTV_INPUT_AUTOSCROLL: {
      const WPARAM held = g_bvDrag.right ? MK_RBUTTON : MK_LBUTTON;
      if (!(keys & held) && code == WM_MOUSEMOVE) return 0;
      const int distance = std::abs(x - view->mouseDown.x);
      // With the right button down a drag starts twice as far away.
      const int factor = (keys & MK_RBUTTON) ? 2 : 1;
      if (view->dragMode == kBvPressed && (distance > factor * view->dragThresholdX ||
                                           std::abs(y - view->mouseDown.y) > factor * view->dragThresholdY)) {
        BvBeginMeasureDrag(view, rec);
        view->dragMode = kBvDragging;
      }
      if (view->dragMode == kBvPressedEdge && distance > 2 * view->dragThresholdX) {
        view->state |= KVTVS_SELDRAG;
        view->dragMode = kBvEdgeDrag;
      }
      if (view->dragMode == kBvDragging) BvMeasureStep(view, rec, x);
      else if (view->dragMode == kBvEdgeDrag) BvFitToEdge(view, rec, x);
      return 1;
    }
    case WM_LBUTTONUP: {
      if (g_bvDrag.right) return 1;
      const int mode = view->dragMode;
      if (mode == kBvIdle) {
        // A click picks the measure under it.
        const LONG measure = Meterloom_MeasureAtX(view, x);
        if (measure >= 0) {
          Meterloom_SetMeasure(view, measure, FALSE);
          BvSelectMeasure(view, rec, false, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
        }
      } else if (mode == kBvPressedEdge) {
        BvSelectMeasure(view, rec, g_bvDrag.code == kBvHitEnd, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
      } else if (mode == kBvDragging || mode == kBvEdgeDrag) {
        BvEnd(view, rec);
      }
      view->dragMode = kBvIdle;
      g_bvDrag = BvDrag{};
      if (view->window && GetCapture() == view->window) ReleaseCapture();
      TrackView_StopAutoScroll(view);
      return 1;
    }
    case KVTV_INPUT_CANCEL:
      if (view->dragMode == kBvDragging || view->dragMode == kBvEdgeDrag) BvEnd(view, rec);
      view->dragMode = kBvIdle;
      g_bvDrag = BvDrag{};
      return 1;
    default: return 0;
  }
}

BOOL BeatView_MeasureKey(tKVTRACKVIEW* view, WPARAM key, BOOL ctrl, BOOL shift) {
  tKVMETERLOOM* rec = Meterloom_Record(view);
  if (!rec || rec->step != KVMETERLOOM_STEP_INSPECT || rec->measureLength <= 0 || view->dragMode != kBvIdle)
    return FALSE;
  const bool backward = view->selection < 0;
  LONG target = -1;
  if (ctrl && key == VK_HOME) target = 0;
  else if (ctrl && key == VK_END) target = rec->lastMeasure;
  else if (ctrl && (key == VK_LEFT || key == VK_RIGHT)) target = rec->currentMeasure + (key == VK_LEFT ? -1 : 1) * (shift ? 8 : 1);
  else if (!ctrl && !shift && key == 'W') target = 0;
  else return FALSE;
  Meterloom_SetMeasure(view, std::max<LONG>(target, 0), TRUE);
  BvSelectMeasure(view, rec, backward, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
  TrackView_Invalidate(view, KVTVI_ALL);
  return TRUE;
}
