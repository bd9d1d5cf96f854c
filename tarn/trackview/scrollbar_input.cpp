// The scroll bars' mouse: a press on an arrow, page area or zoom button
// steps at once and repeats while held over it; the handle drags the zoom
// level, the thumb scrolls and its ends (time bar) zoom; the Zoom Tool
// button toggles the Zoom edit tool; double clicks zoom fully out.
#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "platform/window.h"
#include "trackview/busheader.h"
#include "trackview/scrollbar.h"

namespace {

constexpr int kSbIRepeatSlack = 10;      // pixels across the bar the pointer may stray
constexpr int kSbITimeArrowDivisor = 20;  // an arrow scrolls a twentieth of the visible length
constexpr int kSbITimePageDivisor = 2;
constexpr int kSbIHandleSpanH = 100;      // pixels of handle drag per whole level range
constexpr int kSbIHandleSpanV = 200;
// A bar this long or shorter along its axis ignores presses.
constexpr int kSbIMinBar = 9;
// The view's dragMode while a bar element is held; SbIEndPress sets it back to 0.
constexpr int kSbIDragHeld = 3;
constexpr DWORD kSbIUpdateTools = 0x4;
constexpr int kSbIFallbackRow = 16;

// Bits 16 to 19 of a hit code carry the pane slot, as in the KVSB_BASE values: 0xE0000 is pane 14.
// The repeat tick receives only the view, so it finds its pane this way.
tKVTVPANE* SbIHeldPane(tKVTRACKVIEW* view) { return view->panes[(view->hotCode >> 16) & 0xF]; }


// Scales a pointer distance to the bar's own units: 10 pixels on a 500 pixel track with a range of
// 1,000,000 are 20,000. long double keeps the product from overflowing, and the divisor is at
// least 1 for a track with no length.
LONGLONG SbIPixelsToRange(const tKVTVSCROLLBAR* bar, int pixels) {
  return std::llround(static_cast<long double>(pixels) * bar->range / std::max(1, bar->trackLength));
}

void SbIInvalidateBar(tKVTRACKVIEW* view, const tKVTVPANE* pane) {
  TrackView_Invalidate(view, ScrollBar_IsHorizontal(pane) ? KVTVI_HSCROLL : KVTVI_VSCROLL);
}

// The minimum visible length the thumb's ends leave.
LONGLONG SbIMinVisible(const tKVTRACKVIEW* view) {
  // Ten units per pixel of the event area, or eleven with absoluteTime: an 800 pixel area cannot
  // be narrowed below 8,000 or 8,800 units by dragging an end.
  const RECT& area = TrackView_EventRect(view);
  return static_cast<LONGLONG>(std::max<int>(1, area.right - area.left)) * (view->absoluteTime ? 11 : 10);
}

// The distance one arrow press scrolls a vertical bar. It follows the first visible row, with a
// fixed height when there is no such row or it has no height.
int SbIFirstRowHeight(const tKVTRACKVIEW* view, int index) {
  if (index == 2) {
    const tKVBUSAREA* area = view->busArea;
    return area && area->firstVisibleHeight > 0 ? area->firstVisibleHeight : kSbIFallbackRow;
  }
  if (view->firstRow >= 0 && static_cast<size_t>(view->firstRow) < view->rows.size()) {
    const RECT& r = view->rows[static_cast<size_t>(view->firstRow)].full;
    if (r.bottom > r.top) return r.bottom - r.top;
  }
  return kSbIFallbackRow;
}

// The vertical bars' offset and visible height to the rows or the bus area.
void SbISetVertical(tKVTRACKVIEW* view, int index, LONGLONG offset, LONGLONG visible) {
  if (index == 2)
    BusArea_SetScroll(view, static_cast<int>(offset), static_cast<int>(visible), 0);
  else
    TrackView_SetTrackHeight(view, static_cast<int>(offset), static_cast<int>(visible), 0);
}

// One step of the held element; FALSE when it changed nothing.
BOOL SbIStep(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  // Applies the amount that SbIPressStep stored in barStep or barTimeStep, so the first step and
  // the timed repeats share one path. The result decides whether a zoom press goes on.
  const int index = ScrollBar_Index(pane);
  tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  if (view->barHeld == KVSB_ZOOM_IN || view->barHeld == KVSB_ZOOM_OUT) {
    if (index == 0) return TrackView_Zoom(view, view->barStep, 0);
    if (index == 1) return TrackView_Zoom(view, 0, view->barStep);
    return TrackView_ZoomBusHeight(view, 0, view->barStep) != 0;
  }
  if (index == 0) return TrackView_ScrollBy(view, view->barTimeStep, 0);
  LONGLONG range = 0, start = 0, visible = 0;
  ScrollBar_Values(view, pane, &range, &start, &visible);
  (void)bar;
  if (index == 2) return BusArea_ScrollBy(view, view->barStep) != 0;
  // The upper limit is 0 when everything already fits. A step against either end leaves the target
  // equal to the start and reports FALSE.
  const LONGLONG target = std::clamp<LONGLONG>(start + view->barStep, 0, std::max<LONGLONG>(0, range - visible));
  if (target == start) return FALSE;
  SbISetVertical(view, index, target, visible);
  return TRUE;
}

// Whether the pointer is still over the held element (within a few pixels across the bar).
BOOL SbIOverHeld(tKVTRACKVIEW* view, tKVTVPANE* pane, POINT p) {
  // Tolerance applies only across the bar; along it the pointer must hit the very element that was
  // pressed.
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  const RECT& r = pane->rect;
  const bool across = horizontal ? (p.y >= r.top - kSbIRepeatSlack && p.y < r.top + pane->height + kSbIRepeatSlack)
                                 : (p.x >= r.left - kSbIRepeatSlack && p.x < r.left + pane->width + kSbIRepeatSlack);
  if (!across) return FALSE;
  // Each step moves the thumb, so it is placed anew before the test. That is what stops a held
  // page area once the thumb arrives under the pointer.
  ScrollBar_UpdateThumb(view, pane);
  const DWORD local =
      ScrollBar_HitAlong(ScrollBar_Of(view, pane), horizontal ? p.x : p.y, horizontal, (pane->flags & KVSB_PLAINTHUMB) != 0);
  return local == view->barHeld;
}

// The common end of a press, whether by release, cancel, lost capture or a zoom that cannot go
// further.
void SbIEndPress(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  TrackView_StopRepeatTimer(view);
  ScrollBar_Of(view, pane)->pressed = 0;
  // Must be cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; ScrollBar_Input
  // ignores that message only when barHeld is 0, and would otherwise enter this function again.
  view->barHeld = 0;
  view->barOver = FALSE;
  view->dragMode = 0;
  if (view->window && GetCapture() == view->window) ReleaseCapture();
  SbIInvalidateBar(view, pane);
}

void SbIRepeatTick(tKVTRACKVIEW* view) {
  tKVTVPANE* pane = SbIHeldPane(view);
  // Off the element the tick does nothing but the timer keeps running, so stepping resumes when
  // the pointer comes back.
  if (view->barHeld == 0 || !SbIOverHeld(view, pane, view->barLast)) return;
  const bool zoom = view->barHeld == KVSB_ZOOM_IN || view->barHeld == KVSB_ZOOM_OUT;
  if (!SbIStep(view, pane) && zoom) {
    // A zoom step that changes nothing ends the press.
    TrackView_StopRepeatTimer(view);
    // Only the pushed look and the timer end here. barHeld and the capture stay, so the button's
    // release still goes through SbIRelease.
    ScrollBar_Of(view, pane)->pressed = 0;
  }
  SbIInvalidateBar(view, pane);
}

// The first and the repeated zoom steps of a vertical bar.
int SbIVerticalZoomStep(const tKVTVSCROLLBAR* bar, bool levelOnly, bool zoomIn, bool first) {
  // Negative steps zoom in. The first step is a fifteenth of the level and at least 1, repeats a
  // fifth and at least 5: at level 60 that is 4, then 12; at level 10 it is 1, then 5. Level-only
  // bars use fixed amounts.
  if (levelOnly) return zoomIn ? -1 : (first ? 1 : 5);
  if (first) return (zoomIn ? -1 : 1) * std::max(1, bar->level / 15);
  return zoomIn ? std::min(-bar->level / 5, -5) : std::max(bar->level / 5, 5);
}

// Works out the step size once, applies it at once and then starts the timer, whose ticks reuse
// the stored amount.
void SbIPressStep(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD local) {
  const int index = ScrollBar_Index(pane);
  tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  const bool back = local == KVSB_ARROW_BACK || local == KVSB_PAGE_BACK;
  const bool zoom = local == KVSB_ZOOM_IN || local == KVSB_ZOOM_OUT;
  const bool levelOnly = (pane->flags & KVSB_LEVELONLY) != 0;
  if (zoom) {
    view->barStep = index == 0 ? (local == KVSB_ZOOM_IN ? -1 : 1)
                               : SbIVerticalZoomStep(bar, levelOnly, local == KVSB_ZOOM_IN, true);
  } else if (index == 0) {
    const LONGLONG divisor = (local == KVSB_ARROW_BACK || local == KVSB_ARROW_ON) ? kSbITimeArrowDivisor : kSbITimePageDivisor;
    // With 600,000 units visible an arrow moves 30,000 and a page 300,000.
    view->barTimeStep = (back ? -1 : 1) * (view->visibleLength / divisor);
  } else {
    LONGLONG range = 0, start = 0, visible = 0;
    ScrollBar_Values(view, pane, &range, &start, &visible);
    const bool arrow = local == KVSB_ARROW_BACK || local == KVSB_ARROW_ON;
    // An arrow moves by one row, a page by the whole visible height.
    const int amount = arrow ? SbIFirstRowHeight(view, index) : static_cast<int>(std::max<LONGLONG>(1, visible));
    view->barStep = back ? -amount : amount;
  }
  const BOOL changed = SbIStep(view, pane);
  // A zoom already at its limit drops the press before any timer starts. A scroll that moved
  // nothing still starts the timer.
  if (zoom && !changed) {
    SbIEndPress(view, pane);
    return;
  }
  // Switches a vertical bar to its repeat amount, fixed from here to the end of the press. The
  // time bar keeps its step of one level.
  if (zoom && index != 0) view->barStep = SbIVerticalZoomStep(bar, levelOnly, local == KVSB_ZOOM_IN, false);
  TrackView_StartRepeatTimer(view, SbIRepeatTick, KVSB_REPEAT_MS, 0);
}

void SbIPress(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  const int index = ScrollBar_Index(pane);
  tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  // The hit test below reads the thumb's position, so it has to match the view's current values
  // first.
  ScrollBar_UpdateThumb(view, pane);
  if (horizontal) {
    if (bar->range < 0 || pane->width <= kSbIMinBar) return;
  } else if (pane->height <= kSbIMinBar || (bar->range <= 0 && !(pane->flags & KVSB_LEVELONLY))) {
    return;
  }
  // The low 16 bits are the local code; the pane's base is masked off.
  const DWORD local = ScrollBar_HitTest(view, pane, x, y) & 0xFFFF;
  if (local == KVSB_NONE) return;
  // Held state, press values and capture are all set before the switch, because SbIPressStep reads
  // barHeld and may end the press straight away.
  view->barHeld = local;
  bar->pressed = local;
  view->barOver = TRUE;
  view->barPress = view->barLast = POINT{x, y};
  // Drags compute from these press-time values. A vertical bar gets its own start and length in
  // the thumb cases below.
  view->barPressStart = index == 0 ? view->visibleStart : 0;
  view->barPressLength = index == 0 ? view->visibleLength : 0;
  view->barPressLevel = bar->level;
  view->dragMode = kSbIDragHeld;
  if (view->window) SetCapture(view->window);
  switch (local) {
    case KVSB_ARROW_BACK:
    case KVSB_ARROW_ON:
    case KVSB_PAGE_BACK:
    case KVSB_PAGE_ON:
    case KVSB_ZOOM_IN:
    case KVSB_ZOOM_OUT: SbIPressStep(view, pane, local); break;
    case KVSB_HANDLE:
      // Shifts the origin so that SbIDragVertical yields the current level at the press point.
      // With level 30 of 100 the origin lies 60 pixels lower, and 60 * 100 / 200 is 30 again; 20
      // pixels up then gives 40.
      if (!horizontal && bar->maxLevel > 0) view->barPress.y = y + bar->level * kSbIHandleSpanV / bar->maxLevel;
      break;
    case KVSB_THUMB:
    case KVSB_THUMB_START:
    case KVSB_THUMB_END:
      if (!horizontal) {
        LONGLONG range = 0, start = 0, visible = 0;
        ScrollBar_Values(view, pane, &range, &start, &visible);
        view->barPressStart = start;
        view->barPressLength = visible;
      }
      break;
    default: break;
  }
  SbIInvalidateBar(view, pane);
}

// Sets a level from a handle drag, limited to the bar's levels. The time bar turns it into a
// visible length, the bus area has its own setter, and for the track rows the owner's hook, when
// present, replaces the view's own handling.
void SbISetLevel(tKVTRACKVIEW* view, tKVTVPANE* pane, int level) {
  const int index = ScrollBar_Index(pane);
  tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  level = std::clamp(level, 0, std::max(0, bar->maxLevel));
  if (index == 0) {
    if (level == view->zoomLevel) return;
    view->zoomLevel = level;
    if (pane->flags & KVSB_LEVELONLY) return;
    // The new length stays centred on the old centre.
    const LONGLONG length = TrackView_LengthForLevel(view, level);
    const LONGLONG centre = view->visibleStart + view->visibleLength / 2;
    // Showing 1,000 to 3,000 with a new length of 1,000 starts at 1,500. Near either end of the
    // project the limit wins over the centring.
    const LONGLONG start = std::clamp<LONGLONG>(centre - length / 2, 0, std::max<LONGLONG>(0, view->projectEnd - length));
    TrackView_SetVisibleRange(view, start, length, KVTVR_PROGRAMMATIC);
    return;
  }
  if (index == 2) {
    TrackView_SetBusHeightLevel(view, level);
  } else if (view->owner && view->owner->setHeightZoomLevel) {
    view->owner->setHeightZoomLevel(view, level);
  } else if (level != view->vZoomLevel) {
    view->vZoomLevel = level;
    if (pane->flags & KVSB_LEVELONLY)
      TrackView_InvalidateAll(view, 0);
    else
      TrackView_SetTrackHeight(view, view->vStart, TrackView_VerticalExtentForLevel(view, level), 4);
  }
}

// Measures from the press rather than the last move, so rounding does not build up and returning
// the pointer restores the original range.
void SbIDragTime(tKVTRACKVIEW* view, tKVTVPANE* pane, int dx) {
  const tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  const LONGLONG delta = SbIPixelsToRange(bar, dx);
  const LONGLONG range = bar->range, minimum = SbIMinVisible(view);
  const LONGLONG start0 = view->barPressStart, length0 = view->barPressLength, end0 = start0 + length0;
  switch (view->barHeld) {
    case KVSB_THUMB: {
      const LONGLONG start = std::clamp<LONGLONG>(start0 + delta, 0, std::max<LONGLONG>(0, range - length0));
      TrackView_SetVisibleRange(view, start, length0, 0);
      break;
    }
    case KVSB_THUMB_START: {
      // The end stays put while the start moves. With an end of 10,000 and a minimum of 8,000 the
      // start stops at 2,000, and never goes below 0.
      const LONGLONG start = std::max<LONGLONG>(0, std::min(start0 + delta, end0 - minimum));
      TrackView_SetVisibleRange(view, start, end0 - start, KVTVR_PROGRAMMATIC);
      break;
    }
    case KVSB_THUMB_END: {
      // The start stays put. The end stops at the range, except where the minimum length reaches
      // beyond it; then the minimum wins.
      const LONGLONG end = std::min(std::max(end0 + delta, start0 + minimum), std::max(range, start0 + minimum));
      TrackView_SetVisibleRange(view, start0, end - start0, KVTVR_PROGRAMMATIC);
      break;
    }
    case KVSB_HANDLE:
      SbISetLevel(view, pane, view->barPressLevel + dx * bar->maxLevel / kSbIHandleSpanH);
      break;
    default: break;
  }
}

// Takes the pointer's y and not a distance, because the handle works from the shifted origin set
// in SbIPress. Moving up raises the level.
void SbIDragVertical(tKVTRACKVIEW* view, tKVTVPANE* pane, int y) {
  const int index = ScrollBar_Index(pane);
  const tKVTVSCROLLBAR* bar = ScrollBar_Of(view, pane);
  if (view->barHeld == KVSB_HANDLE) {
    SbISetLevel(view, pane, (view->barPress.y - y) * bar->maxLevel / kSbIHandleSpanV);
    return;
  }
  const LONGLONG delta = SbIPixelsToRange(bar, y - view->barPress.y);
  const LONGLONG start0 = view->barPressStart, visible0 = view->barPressLength, range = bar->range;
  if (view->barHeld == KVSB_THUMB) {
    SbISetVertical(view, index, std::clamp<LONGLONG>(start0 + delta, 0, std::max<LONGLONG>(0, range - visible0)), visible0);
  } else if (view->barHeld == KVSB_THUMB_START) {
    const LONGLONG end = start0 + visible0;
    // Moves the top edge against a fixed bottom and leaves at least one unit visible.
    const LONGLONG start = std::clamp<LONGLONG>(start0 + delta, 0, std::max<LONGLONG>(0, end - 1));
    SbISetVertical(view, index, start, end - start);
  } else if (view->barHeld == KVSB_THUMB_END) {
    SbISetVertical(view, index, start0, std::clamp<LONGLONG>(visible0 + delta, 1, std::max<LONGLONG>(1, range - start0)));
  }
}

void SbIMove(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  // Kept for SbIRepeatTick, which is called without a pointer position.
  view->barLast = POINT{x, y};
  switch (view->barHeld) {
    case KVSB_HANDLE:
    case KVSB_THUMB:
    case KVSB_THUMB_START:
    case KVSB_THUMB_END:
      if (ScrollBar_IsHorizontal(pane))
        SbIDragTime(view, pane, x - view->barPress.x);
      else
        SbIDragVertical(view, pane, y);
      break;
    default: {
      // Any other element looks pushed only while the pointer is over it.
      const BOOL over = SbIOverHeld(view, pane, view->barLast);
      // Repaints only when the pointer crosses the element's edge, not on every move.
      if (over != view->barOver) {
        view->barOver = over;
        ScrollBar_Of(view, pane)->pressed = over ? view->barHeld : 0;
        SbIInvalidateBar(view, pane);
      }
      break;
    }
  }
}

void SbIToggleZoomTool(tKVTRACKVIEW* view) {
  if (view->tool == KVSB_ZOOM_TOOL) {
    TrackView_SetEditTool(view, view->rememberedTool);
  } else {
    // Stored before the switch so the next press of the button can go back to it.
    view->rememberedTool = view->tool;
    TrackView_SetEditTool(view, KVSB_ZOOM_TOOL);
  }
  Host_PostAppUpdate(kSbIUpdateTools);
}

void SbIRelease(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const DWORD held = view->barHeld;
  // Has to be worked out before SbIEndPress, which clears the barHeld value the test compares
  // with.
  const BOOL over = held != 0 && SbIOverHeld(view, pane, POINT{x, y});
  const BOOL horizontal = ScrollBar_IsHorizontal(pane);
  const bool zoomToolCorner = (pane->flags & KVSB_CORNER_MASK) == KVSB_CORNER_ZOOMTOOL;
  const bool hasEvents = view->tools[KVSB_ZOOM_TOOL] != nullptr;
  SbIEndPress(view, pane);
  if (held == KVSB_ZOOM_IN || held == KVSB_ZOOM_OUT || held == KVSB_HANDLE) TrackView_InvalidateAll(view, 0);
  // Letting go away from the element cancels a button; drags and steps have already taken effect
  // by then.
  if (!over) return;
  if (held == KVSB_CORNER && zoomToolCorner && hasEvents) {
    if (horizontal) {
      SbIToggleZoomTool(view);
    } else if (view->tool != KVSB_ZOOM_TOOL) {
      view->rememberedTool = view->tool;
      TrackView_SetEditTool(view, KVSB_ZOOM_TOOL);
      Host_PostAppUpdate(kSbIUpdateTools);
    }
  } else if (held == KVSB_EXTRA1 && !horizontal) {
    view->rememberedTool = view->tool;
    Host_PostAppUpdate(kSbIUpdateTools);
  }
}

// Windows sends a double click in place of the second button press, so every element without a
// double-click action treats it as another press. Otherwise rapid clicks on an arrow would lose
// every second one.
void SbIDoubleClick(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  const DWORD local = ScrollBar_HitTest(view, pane, x, y) & 0xFFFF;
  const int index = ScrollBar_Index(pane);
  if (local == KVSB_CORNER && (pane->flags & KVSB_CORNER_MASK) == KVSB_CORNER_ZOOMTOOL) {
    if (view->rememberedTool >= 0 && view->rememberedTool < KVTV_TOOLS) TrackView_SetEditTool(view, view->rememberedTool);
    TrackView_Zoom(view, KVTV_ZOOM_WHOLE, KVTV_ZOOM_WHOLE);
    return;
  }
  if (local != KVSB_THUMB) {
    SbIPress(view, pane, x, y);
    return;
  }
  if (index == 0) {
    // Falls through only when zooming out changed nothing; the view then goes to the time
    // selection, or to the start of the project if there is none.
    if (TrackView_Zoom(view, KVTV_ZOOM_WHOLE, 0)) return;
    LONGLONG start = 0, length = 0;
    TrackView_GetTimeSelection(view, &start, &length);
    if (length <= 0) {
      TrackView_SetVisibleRange(view, 0, view->visibleLength, KVTVR_PROGRAMMATIC);
      return;
    }
    const RECT& area = TrackView_EventRect(view);
    const int mapped = std::max(1, view->mapWidth);
    // The margin is the selection's share of the pixels outside the mapped width, half of it
    // placed before the start. For a length of 9,000, an area of 1,000 pixels and 900 mapped it is
    // 1,000, so the view starts 500 earlier.
    const LONGLONG margin = std::llround(static_cast<long double>(length) * ((area.right - area.left) - mapped) / mapped);
    TrackView_SetVisibleRange(view, std::max<LONGLONG>(0, start - margin / 2), length, KVTVR_PROGRAMMATIC);
    return;
  }
  if (index == 2) {
    tKVBUSAREA* area = view->busArea;
    const int before = area ? area->level : 0;
    TrackView_SetBusHeightLevel(view, 0);
    // When level 0 changed nothing the preset level is used, so repeated double clicks alternate
    // between the two.
    if (area && area->level == before) TrackView_SetBusHeightLevel(view, area->presetLevel);
    return;
  }
  if (!TrackView_Zoom(view, 0, KVTV_ZOOM_WHOLE)) TrackView_Zoom(view, 0, KVTV_ZOOM_PRESET);
}

}  // namespace

LRESULT ScrollBar_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM, LPARAM lParam) {
  // The signed casts matter while the mouse is captured: left of or above the window the
  // coordinates are negative.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (code) {
    case WM_LBUTTONDOWN:
      // barHeld guards each message: a new press needs it 0, while moves, releases and cancels
      // need it set, so stray ones have no effect.
      if (view->barHeld == 0) SbIPress(view, pane, x, y);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (view->barHeld == 0) SbIDoubleClick(view, pane, x, y);
      return 0;
    case WM_MOUSEMOVE:
      if (view->barHeld != 0) SbIMove(view, pane, x, y);
      return 0;
    case WM_LBUTTONUP:
      if (view->barHeld != 0) SbIRelease(view, pane, x, y);
      return 0;
    case KVTV_INPUT_CANCEL:
    case WM_CAPTURECHANGED:
      if (view->barHeld != 0) SbIEndPress(view, pane);
      return 0;
    default: return 0;
  }
}
