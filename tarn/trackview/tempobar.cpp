// The tempo bar: one flag per tempo-map change with the tempo, key and time
// signature it sets, the map's defaults at the left. A click places the
// cursor, a double-click edits a change, a flag drag moves it (one undo
// step; Escape or a lost capture rolls it back).
#include <algorithm>
#include <cmath>

#include "playback/suspend.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/marker.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/keytext.h"
#include "tracks/tempomap.h"
#include "trackview/tempobar.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

// The pane keeps its state in the view and works through the operations table at the end. HitTest
// finds the change under the mouse and stores it as tempoHotEvent, which presses, clicks, tips and
// the menu then read, so a hit test has to come first. OnInput runs the drag: a press arms it,
// passing the movement threshold opens the undo step, each step rewrites the map, and release or
// cancel closes the step. Painting walks the changes from left to right and draws each run up to
// the start of the next.
constexpr int kTempoBarFont = 110;
constexpr DWORD kTempoBarHelp = 38010;
constexpr UINT kTempoBarHelpCommand = 8;
constexpr DWORD kTempoBarOnFlag = 1;
constexpr DWORD kTempoBarOnLabel = 2;
constexpr int kTempoBarLabelCells = 6;
constexpr int kTempoBarModePressed = 1;
constexpr int kTempoBarModeDragging = 4;
constexpr DWORD kTempoBarMoveStep = 20;
constexpr DWORD kTempoBarHandsClicksOn = 0x10;
constexpr DWORD kTempoBarCursorFlag = 4;
constexpr DWORD kTempoBarArrow = 32512;
constexpr DWORD kTempoBarInvalidateDrag = 0x1003FF;
// Indexed by the result of TempoBar_Kind, 0 to 3. The run of the map's defaults is painted with
// kind 0.
constexpr int kTempoBarColours[4] = {15, 147, 148, 147};

// Falls back to 7 by 13 pixels without a font size, so flag, label and band sizes stay above zero.
SIZE TempoBar_Cell() {
  const SIZE* s = KvGetUIFontSize(kTempoBarFont);
  return s ? *s : SIZE{7, 13};
}

KvTarn_TempoMap* TempoBar_Map(const tKVTRACKVIEW* view) {
  return view->project ? Project_GetTempoMap(view->project) : nullptr;
}

// A missing map or event list counts as 0, so loops and range checks based on this need no null
// test of their own.
LONG TempoBar_Count(const KvTarn_TempoMap* map) { return map && map->events ? map->events->count : 0; }

// Does no checking: the map must have an event list and i must be below TempoBar_Count.
KvTarn_TempoEvent* TempoBar_Event(const KvTarn_TempoMap* map, LONG i) {
  return static_cast<KvTarn_TempoEvent*>(map->events->items) + i;
}

// Painting and hit testing both take the width from here, so the clickable area matches the drawn
// flag. With a 7 pixel cell it is 10.
int TempoBar_FlagWidth() { return TempoBar_Cell().cx + 3; }

// An opaque ExtTextOutW with no text fills the rectangle with the background colour, so no brush
// has to be created and freed.
void TempoBar_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// The run's text: tempo, key and time signature, each joined with ", ".
int TempoBar_RunText(LPWSTR out, int capacity, DWORD tempo, DWORD key, DWORD signature) {
  // n is the length so far, and out stays terminated after each piece. Text that does not fit is
  // cut off. With tempo 500000, key 0 and a 4/4 signature the result is "120, 4/4".
  int n = 0;
  out[0] = 0;
  const auto append = [&](LPCWSTR piece) {
    // The separator goes in only after an earlier piece, and only when both of its characters and
    // the terminator fit.
    if (n > 0 && n + 2 < capacity) {
      out[n++] = u',';
      out[n++] = u' ';
    }
    for (; *piece && n + 1 < capacity; ++piece) out[n++] = *piece;
    out[n] = 0;
  };
  WCHAR piece[32];
  // With a fixed tempo the map's tempos and signatures are left out, so only a key can show.
  const BOOL fixed = TempoMapIsFixedTempo();
  if (tempo && !fixed) {
    TempoBar_BpmText(piece, 32, tempo, FALSE);
    append(piece);
  }
  if (key && key != KVTEMPO_NOKEY && KeyToText(piece, 32, key) > 0) append(piece);
  if (signature && !fixed && TimeSigToText(piece, 32, signature) > 0) append(piece);
  return n;
}

// 1 is tempo alone, 2 is key or signature without tempo, 3 is tempo with either of them, and 0 is
// a change that sets nothing.
int TempoBar_Kind(const KvTarn_TempoEvent* e) {
  const BOOL other = e->key != 0 || e->timeSignature != 0;
  if (e->tempo) return other ? 3 : 1;
  return other ? 2 : 0;
}

void TempoBar_PaintRun(tKVTRACKVIEW*, tKVTVPANE* pane, HDC dc, const RECT* clip, int x, int right, int kind,
                       DWORD tempo, DWORD key, DWORD signature) {
  const int w = TempoBar_FlagWidth(), h = TempoBar_Cell().cy + 2;
  // A flag that ends left of the clip area is skipped, but its text may still reach into it and is
  // handled below.
  if (x + w >= clip->left) {
    const RECT flag{x, pane->rect.bottom - h, x + w, pane->rect.bottom};
    KvMarker_Create(dc, &flag, KVMARKER_TAB_LEFT, KvGetUIColor(kTempoBarColours[kind]), h / 2);
  }
  WCHAR text[96];
  const int n = TempoBar_RunText(text, 96, tempo, key, signature);
  // The text starts 2 pixels after the flag, or after the pane's left edge when the flag has
  // scrolled out, so the values in force at the left edge stay readable. The right limit is the
  // next change.
  const RECT box{std::max<int>(x + w, pane->rect.left) + 2, pane->rect.top + 1, right, pane->rect.bottom - 1};
  // Two changes close together leave no room between flag and limit, and then only the flag is
  // drawn.
  if (n == 0 || box.right <= box.left) return;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, n, &extent);
  const int y = box.top + (box.bottom - box.top - extent.cy) / 2;
  // ETO_CLIPPED cuts a long text at the box, so it cannot run over the next flag.
  ExtTextOutW(dc, box.left, y, ETO_CLIPPED, &box, text, static_cast<UINT>(n), nullptr);
}

void TempoBar_PaintRuns(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const KvTarn_TempoMap* map = TempoBar_Map(view);
  if (!map) return;
  const int w = TempoBar_FlagWidth();
  struct Run {
    int x, kind;
    DWORD tempo, key, signature;
  };
  // The defaults form a first run. It starts one flag width before time 0, which puts its flag
  // left of the song start and its text right at it.
  Run current{TrackView_XAtTime(view, 0) - w, 0, map->tempo, map->key, map->timeSignature};
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTempoBarFont));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (LONG i = 0, n = TempoBar_Count(map); i < n; ++i) {
    const KvTarn_TempoEvent* e = TempoBar_Event(map, i);
    const int x = TrackView_XAtTime(view, e->tick);
    // Changes from here on lie past the right edge. The break leaves the last run before them in
    // current, and the call after the loop paints it.
    if (x - w + 1 >= pane->rect.right) break;
    const Run next{x, TempoBar_Kind(e), e->tempo, e->key, e->timeSignature};
    // Only the last run that starts left of the pane is drawn.
    if (x > pane->rect.left)
      TempoBar_PaintRun(view, pane, dc, clip, current.x, x, current.kind, current.tempo, current.key,
                        current.signature);
    current = next;
  }
  // A run is painted only once the start of its successor is known, so the last one is still open
  // here and extends to the pane's edge.
  TempoBar_PaintRun(view, pane, dc, clip, current.x, pane->rect.right, current.kind, current.tempo, current.key,
                    current.signature);
  SetTextColor(dc, oldText);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
}

void TempoBar_Release(tKVTRACKVIEW* view) {
  // Capture is given up only if this window holds it, so another window's capture is left alone.
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

void TempoBar_Invalidate(tKVTRACKVIEW* view, DWORD flags) { TrackView_Invalidate(view, flags); }

// Moves the dragged change to x: whole measures for a signature, else snapped.
void TempoBar_DragTo(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, WPARAM keys) {
  KvTarn_TempoMap* map = TempoBar_Map(view);
  // The drag index is checked again at each step, because the map may have changed since the
  // press.
  if (!map || view->tempoDragEvent < 0 || view->tempoDragEvent >= TempoBar_Count(map)) return;
  x = std::clamp<int>(x, pane->rect.left, pane->rect.right);
  // barDragGrab is the distance in time between the press and the change, so the flag does not
  // jump to the mouse. With a change at 1920 pressed at 1930, the grab is 10; a mouse at 2890
  // gives offset 960 and tick 2880.
  LONGLONG offset = TrackView_TimeAtX(view, x) - view->barDragGrab - view->barDragAnchor;
  offset = std::clamp(offset, view->barDragMin, view->barDragMax);
  LONGLONG tick = view->barDragAnchor + offset;
  // A change with a time signature has to start a measure, so Shift turns snapping off only for
  // the others.
  if (view->tempoDragSignature) {
    tick = Snap_ToMeasure(view, view->tempoDragEvent, tick, 0);
  } else if (!(keys & MK_SHIFT)) {
    tick = TrackView_SnapTimeRuler(view, tick, FALSE);
  }
  // Snapping can carry the tick past the limits again, so the offset is clamped a second time and
  // the tick is rebuilt from it.
  offset = std::clamp(tick - view->barDragAnchor, view->barDragMin, view->barDragMax);
  tick = view->barDragAnchor + offset;
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    // The index goes in by address and is stored back, so that the drag keeps following the same
    // change if its place in the list shifts.
    LONG index = view->tempoDragEvent;
    TempoMapMoveEvent(map, &index, &tick);
    view->tempoDragEvent = index;
    Project_SetDirty(view->project, KVDIRTY_TEMPOMAP);
  }
  view->barDragOffset = offset;
  Project_UpdateLength(view->project, FALSE);
  TempoBar_Invalidate(view, kTempoBarInvalidateDrag);
}

void TempoBar_EndDrag(tKVTRACKVIEW* view, BOOL cancel) {
  KvTarn_TempoMap* map = TempoBar_Map(view);
  // Later signatures are realigned while the undo step is still open, so one undo restores them
  // together with the moved change. This needs tempoDragEvent, which is cleared only afterwards.
  if (!cancel && map && view->tempoDragSignature) TempoMap_ResnapTimeSigs(view, map, view->tempoDragEvent + 1);
  view->tempoDragEvent = -1;
  // A 1 rolls the step back. The length, play positions and repaint come after it, so they work
  // from the map as it finally stands.
  Undo_End(view->project, cancel ? 1 : 0);
  Project_UpdateLength(view->project, FALSE);
  PlayCtl_RestoreTempoPositions(view->project);
  TrackView_Invalidate(view, KVTVI_ALL);
}

void TempoBar_StartMove(tKVTRACKVIEW* view) {
  // If no step can be opened, the mode stays pressed and the map is not touched.
  if (FAILED(Undo_Begin(view->project, kTempoBarMoveStep, nullptr))) return;
  // All events are recorded before the first move, since a drag can also shift later signatures
  // when it ends.
  Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);
  Undo_MarkChanged(view->project);
  KvTarn_TempoMap* map = TempoBar_Map(view);
  // Play positions are saved before the map changes, and only when the dragged change carries a
  // tempo. TempoBar_EndDrag asks for them back.
  if (map && TempoBar_Event(map, view->tempoDragEvent)->tempo) PlayCtl_SaveTempoPositions(view->project);
  view->dragMode = kTempoBarModeDragging;
}

void TempoBar_Click(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, WPARAM keys) {
  KvTarn_TempoMap* map = TempoBar_Map(view);
  // Hit tested again at the release point, which also refreshes tempoHotEvent for the lookup
  // below.
  const DWORD hit = TempoBar_HitTest(view, pane, x, y) & 0xFFFF;
  DWORD flags = KVTVSEL_SEEK | ((keys & MK_CONTROL) ? KVTVSEL_MOVELOOP : 0);
  if (hit == kTempoBarOnFlag && map) {
    if (keys & MK_SHIFT) flags |= KVTVSEL_EXTEND;
    // A click on a flag goes to the exact tick of the change without snapping; elsewhere in the
    // bar the time under the mouse is snapped.
    TrackView_SetCursor(view, TempoBar_Event(map, view->tempoHotEvent)->tick, flags);
  } else {
    TrackView_SetCursor(view, TrackView_SnapTimeRuler(view, TrackView_TimeAtX(view, x), FALSE), flags);
  }
}

}  // namespace

// Only arms the drag: no undo step exists yet, so a press without movement can still end as a
// click. tempoHotEvent must come from a hit test at the same point.
void TempoBar_BeginDrag(tKVTRACKVIEW* view, int x, int y) {
  KvTarn_TempoMap* map = TempoBar_Map(view);
  if (!map || view->tempoHotEvent < 0 || view->tempoHotEvent >= TempoBar_Count(map)) return;
  view->tempoDragEvent = view->tempoHotEvent;
  const KvTarn_TempoEvent* e = TempoBar_Event(map, view->tempoDragEvent);
  view->tempoDragSignature = e->timeSignature != 0;
  if (view->window) SetCapture(view->window);
  // mouseDown follows the drag as the last handled position, while pressCopy keeps the press point
  // for the movement threshold.
  view->mouseDown = POINT{x, y};
  view->pressCopy = POINT{x, y};
  view->barDragAnchor = e->tick;
  view->barDragGrab = TrackView_TimeAtX(view, x) - e->tick;
  // The limits are offsets from the original tick: down to time 0 and up to the timeline's end. A
  // change already beyond the end gets a maximum of 0, so it can only move left.
  view->barDragMin = -e->tick;
  view->barDragMax = std::max<LONGLONG>(0, TrackView_TimelineEnd(view) - e->tick);
  view->barDragOffset = 0;
  view->dragMode = kTempoBarModePressed;
}

void TempoBar_DragStep(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, WPARAM keys) {
  if (x == view->mouseDown.x) return;
  // A newer move is queued: that one will carry the drag further.
  MSG pending;
  // Returns before mouseDown is updated, so the queued move is still handled even if it has the
  // same x as this one.
  if (view->window && PeekMessageW(&pending, view->window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) return;
  view->mouseDown = POINT{x, y};
  TempoBar_DragTo(view, pane, x, keys);
  TrackView_StartAutoScroll(view, x, y, &pane->rect, nullptr, KVTVAS_HORIZONTAL | KVTVAS_UPDATE);
}

int TempoBar_BpmText(LPWSTR out, int capacity, DWORD tempo, BOOL alwaysFraction) {
  // Rounding to three decimals first hides the error of whole microseconds: 461538 gives
  // 130.00013, which becomes 130 and prints without a fraction. A tempo of 0 counts as 0 BPM
  // instead of dividing by zero.
  const double bpm = tempo ? std::round(60'000'000.0 / tempo * 1000.0) / 1000.0 : 0;
  const double whole = std::round(bpm);
  if (!alwaysFraction && bpm == whole) return KvPrintF(out, capacity, u"$d", static_cast<int>(whole));
  return KvPrintF(out, capacity, u"$.3f", bpm);
}

int TempoBar_CreateDestroy(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

void TempoBar_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* area) {
  const int h = TempoBar_Cell().cy;
  const KvTarn_TempoMap* map = TempoBar_Map(view);
  // The bar takes space only if the map has a change and the area is high enough. With a 13 pixel
  // cell it needs 18 pixels and takes 17; otherwise the height is 0 and Paint returns at once.
  const int band = map && area->bottom - area->top >= h + 5 && TempoBar_Count(map) >= 1 ? h + 4 : 0;
  pane->width = std::max<int>(1, area->right - area->left);
  pane->height = band;
  pane->rect.left = area->left;
  pane->rect.top = area->top;
  // The area left for the following panes starts below the band.
  area->top += band;
}

DWORD TempoBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  // Cleared first, so a miss leaves -1 and no stale change from an earlier test.
  view->tempoHotEvent = -1;
  const KvTarn_TempoMap* map = TempoBar_Map(view);
  const int w = TempoBar_FlagWidth(), cell = TempoBar_Cell().cx;
  // Runs from the last change back, so where flags or labels overlap the later change wins. With a
  // 7 pixel cell, a flag at x 100 covers 100 to 109 and its label zone 110 to 151.
  for (LONG i = TempoBar_Count(map) - 1; i >= 0; --i) {
    const KvTarn_TempoEvent* e = TempoBar_Event(map, i);
    const int ex = TrackView_XAtTime(view, e->tick);
    if (ex > x) continue;
    if (x < ex + w) {
      view->tempoHotEvent = i;
      // The tip is written into the view's own buffer, and the state bit is set only when there is
      // text to show.
      const int n = TempoBar_EventTip(view->tipText, 256, e);
      if (n > 0) view->state |= KVTVS_TIPTEXT;
      return pane->id | kTempoBarOnFlag;
    }
    if (x < ex + w + kTempoBarLabelCells * cell) {
      view->tempoHotEvent = i;
      return pane->id | kTempoBarOnLabel;
    }
  }
  return 0;
}

DWORD TempoBar_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hitCode) {
  return (hitCode & 0xFF) == kTempoBarOnFlag ? kTempoBarCursorFlag : kTempoBarArrow;
}

void TempoBar_Help(tKVTRACKVIEW* view, tKVTVPANE*, int, int) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window, kTempoBarHelp, kTempoBarHelpCommand, nullptr);
}

void TempoBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT inter;
  if (pane->height <= 0 || !IntersectRect(&inter, &pane->rect, clip)) return;
  RECT r = pane->rect;
  TempoBar_Fill(dc, r, GetSysColor(COLOR_BTNFACE));
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  if (pane->flags & KVTVP_OVERLAYS) TrackView_PaintBarOverlays(view, pane, dc, clip);
  if (view->visibleLength != 0 && view->mapWidth != 0) TempoBar_PaintRuns(view, pane, dc, clip);
  // The side edges are drawn again because overlays and runs may have painted over them.
  DrawEdge(dc, &r, BDR_RAISEDINNER, BF_LEFT | BF_RIGHT);
}

LRESULT TempoBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  // The cast to short keeps the sign: with the mouse captured, coordinates left of or above the
  // window are negative.
  const int x = static_cast<short>(LOWORD(xy)), y = static_cast<short>(HIWORD(xy));
  const BOOL captured = !view->window || GetCapture() == view->window;
  switch (code) {
    case WM_LBUTTONDOWN: {
      const DWORD hit = TempoBar_HitTest(view, pane, x, y) & 0xFFFF;
      if (hit == kTempoBarOnFlag) {
        TempoBar_BeginDrag(view, x, y);
      } else if (pane->flags & kTempoBarHandsClicksOn) {
        return TimeBar_OnMouse(view, pane, code, keys, xy);
      } else {
        // With -1 here, the move handler does not start a drag, and the release goes to
        // TempoBar_Click.
        view->tempoDragEvent = -1;  // a click, never a drag
        view->dragMode = kTempoBarModePressed;
        view->mouseDown = POINT{x, y};
        view->pressCopy = POINT{x, y};
        if (view->window) SetCapture(view->window);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!captured) return 0;
      // The system's double-click distance serves as the threshold, so a slightly shaky click or
      // double-click does not move the change.
      if (view->dragMode == kTempoBarModePressed && view->tempoDragEvent >= 0 &&
          (std::abs(x - view->pressCopy.x) > GetSystemMetrics(SM_CXDOUBLECLK) ||
           std::abs(y - view->pressCopy.y) > GetSystemMetrics(SM_CYDOUBLECLK)))
        TempoBar_StartMove(view);
      if (view->dragMode == kTempoBarModeDragging) TempoBar_DragStep(view, pane, x, y, keys);
      return 0;
    case WM_LBUTTONUP:
      if (view->dragMode == kTempoBarModeDragging) {
        // Applies the release position itself, since DragStep may have passed over earlier moves.
        TempoBar_DragTo(view, pane, x, keys);
        TempoBar_EndDrag(view, FALSE);
      } else if (view->dragMode == kTempoBarModePressed) {
        TempoBar_Click(view, pane, x, y, keys);
      }
      view->tempoDragEvent = -1;
      TrackView_Invalidate(view, KVTVI_TEMPOBAR);
      // The mode is cleared before the capture is released: ReleaseCapture notifies the window at
      // once, and a cancel arriving then must not find a drag to roll back.
      view->dragMode = 0;
      TrackView_StopAutoScroll(view);
      TempoBar_Release(view);
      return 0;
    case WM_LBUTTONDBLCLK: {
      const DWORD hit = TempoBar_HitTest(view, pane, x, y) & 0xFFFF;
      // On the flag the edit is interactive and opens the dialog; on the label it is typed in
      // place.
      if (hit == kTempoBarOnFlag || hit == kTempoBarOnLabel)
        TempoBar_OnCommand(view, pane, KVCMD_TEMPO_BAR_EDIT, nullptr, view->tempoHotEvent, hit == kTempoBarOnFlag);
      return 0;
    }
    case KVTV_INPUT_CONTEXTMENU: TempoBar_ContextMenu(view, pane, view->menuPoint); return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // While the left button is down the capture belongs to its press or drag and is left as it
      // is.
      if (!(keys & MK_LBUTTON) && view->window) SetCapture(view->window);
      return 0;
    case WM_RBUTTONUP:
      TempoBar_Release(view);
      // Called for its side effect: it sets tempoHotEvent, from which the context menu takes its
      // change.
      TempoBar_HitTest(view, pane, x, y);
      TrackView_ShowContextMenu(view, x, y, pane->id, TRUE);
      return 0;
    case KVTV_INPUT_CANCEL:
      // Only a started drag has an undo step to roll back; a press that was merely armed is just
      // forgotten.
      if (view->dragMode == kTempoBarModeDragging) TempoBar_EndDrag(view, TRUE);
      view->tempoDragEvent = -1;
      view->dragMode = 0;
      TempoBar_Release(view);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      if (captured && view->dragMode == kTempoBarModeDragging) {
        // The view has scrolled under a still mouse: the same x is a new time.
        TempoBar_DragTo(view, pane, view->mouseDown.x, keys);
        TrackView_StartAutoScroll(view, view->mouseDown.x, view->mouseDown.y, &pane->rect, nullptr,
                                  KVTVAS_HORIZONTAL | KVTVAS_UPDATE);
      }
      else TrackView_StopAutoScroll(view);
      return 0;
    default: return 0;
  }
}

// Gives the text length, 0 when there is nothing to show. Only tempo and key are covered, so a
// change with just a time signature has no tip.
int TempoBar_EventTip(LPWSTR out, int capacity, const KvTarn_TempoEvent* e) {
  int n = 0;
  out[0] = 0;
  if (e->tempo && !TempoMapIsFixedTempo()) {
    WCHAR bpm[32];
    TempoBar_BpmText(bpm, 32, e->tempo, FALSE);
    n = KvPrintF(out, capacity, u"Tempo: %s BPM", bpm);
  }
  if (e->key && e->key != KVTEMPO_NOKEY) {
    WCHAR key[32];
    if (KeyToText(key, 32, e->key) > 0)
      n += KvPrintF(out + n, capacity - n, n ? u", Key: %s" : u"Key: %s", key);
  }
  return n;
}

const tKVTVPANEOPS g_kvTempoBarPane = {TempoBar_CreateDestroy, TempoBar_Layout, TempoBar_HitTest,
                                       TempoBar_OnInput,       TempoBar_Paint,  TempoBar_Cursor,
                                       nullptr,                nullptr,         TempoBar_Help};
