// The horizontal view (a visible range on the timeline), its zoom ladder,
// scrolling by blits, the wheel, and the vertical view's fallback.
#include <algorithm>
#include <cstdlib>

#include "playback/suspend.h"
#include "trackview/trackview.h"

namespace {

// Lengths are 11 times wider in absolute time (100-ns units).
LONGLONG TvZoom_Factor(const tKVTRACKVIEW* view) { return view->absoluteTime ? 11 : 1; }
// Project ends are held to this, half the positive 64-bit range, so that adding a shorter length
// to the end still fits in a LONGLONG.
constexpr LONGLONG kTvZoomMaxEnd = 1LL << 62;
// The largest meaningful ladder level: beyond it 2r(n) passes 62 bits.
constexpr int kTvZoomTopLevel = 120;

// Reads projectEnd and visibleLength, so it has to run after a new range is stored. When the whole
// project is visible the two lengths are equal and so are the two levels.
void TvZoom_Levels(tKVTRACKVIEW* view) {
  view->maxZoomLevel = TrackView_LevelForLength(view, view->projectEnd);
  view->zoomLevel = TrackView_LevelForLength(view, view->visibleLength);
}

// Expects operands of zero or more. The zero test also keeps the next line from dividing by zero,
// and the limit is checked by division because the product itself could overflow.
LONGLONG TvZoom_SaturatingMul(LONGLONG a, LONGLONG b) {
  if (a == 0 || b == 0) return 0;
  if (a > INT64_MAX / b) return INT64_MAX;
  return a * b;
}

}  // namespace

// Works in doubled units so the half steps stay whole numbers. With a mapWidth of 1000 and factor
// 1, levels 0 to 3 give 1000, 1500, 2000 and 3000, each cut to projectEnd. A negative level
// answers the same as level 0.
LONGLONG TrackView_LengthForLevel(const tKVTRACKVIEW* view, int level) {
  // 2r(n) = ((n mod 2) + 2) << (n div 2); deep levels saturate instead of overflowing.
  LONGLONG twice = 2;
  if (level >= 0) {
    // Capping the shift at 60 keeps the largest value, 3 << 60, inside a signed 64-bit integer.
    const int shift = std::min(level / 2, kTvZoomTopLevel / 2);
    const LONGLONG base = (level % 2) + 2;
    twice = shift >= 61 ? INT64_MAX : base << shift;
  }
  const LONGLONG scaled = TvZoom_SaturatingMul(TvZoom_SaturatingMul(std::max(1, view->mapWidth), TvZoom_Factor(view)), twice);
  // A saturated product is not halved, so it stays above projectEnd and the result is the whole
  // project.
  return std::min(view->projectEnd, scaled == INT64_MAX ? INT64_MAX : scaled / 2);
}

// The inverse of TrackView_LengthForLevel, rounding down between two levels. With a mapWidth of
// 1000, length 3000 gives c = 6; one halving leaves 3 and level 2, and the remaining 3 adds the
// half step, so the answer is 3. Length 2500 gives c = 5, then 2, so level 2.
int TrackView_LevelForLength(const tKVTRACKVIEW* view, LONGLONG length) {
  const long double unit = static_cast<long double>(std::max(1, view->mapWidth)) * TvZoom_Factor(view);
  const long double ratio = static_cast<long double>(length) / unit * 2 + 0.5L;
  // Converting a floating value beyond the 64-bit range to an integer is undefined, so it is
  // caught before the cast.
  LONGLONG c = ratio >= 9.2e18L ? INT64_MAX : static_cast<LONGLONG>(ratio);
  if (c < 2) return 0;
  int level = 0;
  while (c > 3) {
    c /= 2;
    level += 2;
  }
  if (c > 2) level += 1;
  // The project's own length usually falls between two levels, so it takes the one above. With an
  // end of 2500 and a mapWidth of 1000, level 2 is 2000, and the end gets level 3, whose 3000 is
  // cut back to 2500.
  if (length == view->projectEnd) level += 1;
  return level;
}

// The horizontal scrolls and zooms here end in this function. It clamps the request, updates the
// follow-playback state, lets the owner adjust the range, moves the existing pixels if it can,
// then stores the range and what derives from it. The view's fields must hold the old range until
// the blit has been worked out.
void TrackView_SetVisibleRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, DWORD flags) {
  if (start <= 0) start = 0;
  if (length <= 0) length = 0;
  if (view->projectEnd <= 0) {
    start = 0;
    length = 0;
  } else {
    // At least one unit (11 in absolute time) falls on a pixel, except that a shorter project is
    // shown whole: with a mapWidth of 800 and an end of 500, the length becomes 500.
    const LONGLONG minimum = static_cast<LONGLONG>(std::max(1, view->mapWidth)) * TvZoom_Factor(view);
    length = std::clamp(length, std::min(minimum, view->projectEnd), view->projectEnd);
    // A range reaching past the end slides back rather than shrinking. Comparing with projectEnd -
    // length avoids the sum start + length, which could overflow for a huge start.
    if (start > view->projectEnd - length) start = std::max<LONGLONG>(0, view->projectEnd - length);
  }
  // A programmatic change gives up the return after playback only when it alters the length. A
  // change without the flag counts as the user's: the first one marks the view as scrolled and
  // drops the return, and later ones leave the state alone until the mark is cleared.
  if (flags & KVTVR_PROGRAMMATIC) {
    if (length != view->visibleLength) view->state &= ~KVTVS_RETURNAFTERPLAY;
  } else if (!(view->state & KVTVS_USERSCROLLED)) {
    view->state |= KVTVS_USERSCROLLED;
    view->state &= ~KVTVS_RETURNAFTERPLAY;
    if (!(view->state & KVTVS_CARET) && view->focusPane == KVTV_PANE_EVENTS) TrackView_UpdateCaret(view);
  }
  // The comparison comes before the owner's adjustment and after the state changes above, so a
  // request that moves nothing can still count as a user scroll.
  if ((flags & KVTVR_EARLYOUT) && start == view->visibleStart && length == view->visibleLength) {
    TrackView_UpdateCaret(view);
    return;
  }
  // The owner may change both values through the pointers, and they are not clamped again
  // afterwards.
  if (view->owner && view->owner->adjustVisible) view->owner->adjustVisible(view, &start, &length);
  const LONGLONG oldStart = view->visibleStart;
  const LONGLONG oldLength = view->visibleLength;
  DWORD repaint = 0x43FF;
  const tKVTVSERVICES& s = TrackView_Services();
  const bool smooth = s.smoothScroll ? s.smoothScroll() != FALSE : true;
  // Pixels can be reused only if the scale is unchanged and the old and new ranges overlap.
  // Without a smoothScroll service, blitting is on.
  if (view->window && !(view->state & KVTVS_NOBLIT) && smooth && length == oldLength && length != 0 &&
      std::llabs(start - oldStart) < length) {
    // Subtracting two absolute pixel positions, instead of converting the difference, keeps
    // rounding errors from adding up over many small scrolls. Moving the start back gives a
    // positive dx, so the content shifts right.
    const LONGLONG dx = TrackView_TicksToPixels(view, oldStart) - TrackView_TicksToPixels(view, start);
    const RECT& area = TrackView_EventRect(view);
    // A shift of nine tenths of the area or more leaves too little to reuse: in an area 1000
    // pixels wide, 899 is blitted and 900 is repainted.
    if (dx != 0 && std::llabs(dx) * 10 < static_cast<LONGLONG>(area.right - area.left) * 9) {
      const int shift = static_cast<int>(dx);
      ScrollWindowEx(view->window, shift, 0, &view->scrollRect, &view->scrollRect, nullptr, nullptr, SW_INVALIDATE);
      // The second modulo keeps the phase in 0..4095 for leftward shifts as well: phase 10 with a
      // shift of -30 gives -20, then 4076.
      view->scrollPhase = ((view->scrollPhase + shift) % 4096 + 4096) % 4096;
      // The play line's pixels moved with the blit, so its remembered position must follow them;
      // once outside the event area it is marked gone.
      if (view->playLineX > KVTV_LINE_GONE) {
        view->playLineX += shift;
        if (view->playLineX < area.left || view->playLineX >= area.right) view->playLineX = KVTV_LINE_GONE;
      }
      view->paintedSelLeft += shift;
      repaint = 0xC3FF;
    }
  }
  view->visibleStart = start;
  view->visibleLength = length;
  // The levels are recomputed from the length actually granted, replacing a level that a zoom set
  // beforehand.
  TvZoom_Levels(view);
  view->backLayoutChanged = TRUE;
  view->ticksPerPixel = static_cast<double>(length) / std::max(1, view->mapWidth);
  const int snapPixels = s.snapWidthPixels ? s.snapWidthPixels() : 8;
  // The snap width in pixels turned into time at the new scale: 8 pixels with a length of 100000
  // over 1000 pixels gives 800.
  view->snapTolerance =
      static_cast<LONGLONG>(static_cast<double>(length) * snapPixels / std::max(1, view->mapWidth) + 0.5);
  TrackView_UpdateCaret(view);
  TrackView_Invalidate(view, repaint);
}

// Places the edit position without changing the length. Bit 1 puts it at the left edge, bit 2 at
// the right edge and neither in the middle; bit 4 adds a margin of a tenth. Mode 15 has those bits
// set too, so it is handled first.
void TrackView_ScrollPage(tKVTRACKVIEW* view, int mode) {
  const LONGLONG length = view->visibleLength;
  if (length == 0) return;
  const LONGLONG base = TrackView_GetEditPos(view);
  LONGLONG start;
  if (mode == 15) {
    if (base >= view->visibleStart && base <= view->visibleStart + length - 1) return;
    // The position lands a tenth inside the edge it was beyond. With length 1000 and the view at
    // 0, position 1500 gives start 600, which puts it at 900 in the view.
    start = base > view->visibleStart ? base + length / 10 - length : std::max<LONGLONG>(0, base - length / 10);
    // Without KVTVR_PROGRAMMATIC this jump takes the user-scroll branch of
    // TrackView_SetVisibleRange.
    TrackView_SetVisibleRange(view, start, length, KVTVR_EARLYOUT);
    return;
  }
  const LONGLONG margin = (mode & 4) ? length / 10 : 0;
  if (mode & 1)
    start = base - margin;
  else if (mode & 2)
    start = base - length + margin;
  else
    start = base - length / 2;
  TrackView_SetVisibleRange(view, std::max<LONGLONG>(0, start), length, KVTVR_PROGRAMMATIC | KVTVR_EARLYOUT);
}

void TrackView_EnsureCursorVisible(tKVTRACKVIEW* view, BOOL centre) { TrackView_ScrollPage(view, centre ? 0 : 15); }

// Clamps before comparing, so a scroll against either end answers FALSE and does not mark the view
// as scrolled by the user. The time scroll passes no flags and so does count as the user's.
BOOL TrackView_ScrollBy(tKVTRACKVIEW* view, LONGLONG dt, int dv) {
  BOOL moved = FALSE;
  if (dt != 0) {
    const LONGLONG last = std::max<LONGLONG>(0, view->projectEnd - view->visibleLength);
    const LONGLONG start = std::clamp<LONGLONG>(view->visibleStart + dt, 0, last);
    if (start != view->visibleStart) {
      TrackView_SetVisibleRange(view, start, view->visibleLength, 0);
      moved = TRUE;
    }
  }
  if (dv != 0) {
    const int start = std::clamp(view->vStart + dv, 0, std::max(0, view->vStartMax));
    if (start != view->vStart) {
      TrackView_SetTrackHeight(view, start, view->vExtent, 0);
      moved = TRUE;
    }
  }
  return moved;
}

// dh is either one of the special KVTV_ZOOM values or a relative step, where a positive step shows
// more time. The sum is formed in 64 bits so that a large dh cannot overflow before the clamp.
BOOL TrackView_ZoomTime(tKVTRACKVIEW* view, int dh) {
  BOOL changed = FALSE;
  if (dh != 0) {
    int target;
    if (dh == KVTV_ZOOM_WHOLE)
      target = view->maxZoomLevel;
    else if (dh == KVTV_ZOOM_ONETICK)
      target = 0;
    else if (dh == KVTV_ZOOM_PRESET)
      target = std::min(TrackView_Services().presetZoomLevel ? TrackView_Services().presetZoomLevel() : 16,
                        view->maxZoomLevel);
    else
      target = static_cast<int>(std::clamp<LONGLONG>(static_cast<LONGLONG>(view->zoomLevel) + dh, 0, view->maxZoomLevel));
    if (target != view->zoomLevel) {
      view->zoomLevel = target;
      const RECT& area = TrackView_EventRect(view);
      // The length is at least the event area's width in units, and TrackView_SetVisibleRange may
      // still change it and then recompute zoomLevel.
      const LONGLONG length = std::max<LONGLONG>(TrackView_LengthForLevel(view, target), area.right - area.left);
      const LONGLONG start = std::clamp<LONGLONG>(TrackView_GetEditPos(view) - length / 2, 0, std::max<LONGLONG>(0, view->projectEnd));
      TrackView_SetVisibleRange(view, start, length, KVTVR_PROGRAMMATIC);
      changed = TRUE;
    }
  }
  return changed;
}

BOOL TrackView_Zoom(tKVTRACKVIEW* view, int dh, int dv) {
  // An owner with rows of its own steps their heights itself.
  if (view->owner && view->owner->zoom) return view->owner->zoom(view, dh, dv) ? TRUE : FALSE;
  BOOL changed = TrackView_ZoomTime(view, dh);
  // Vertical levels run the other way from the ladder of lengths: a higher level means taller rows
  // and a smaller extent. That is why dv is subtracted and KVTV_ZOOM_WHOLE maps to 0.
  if (dv != 0) {
    int target;
    if (dv == KVTV_ZOOM_WHOLE)
      target = 0;
    else if (dv == KVTV_ZOOM_ONETICK)
      target = view->vZoomMax;
    else if (dv == KVTV_ZOOM_PRESET)
      target = view->vZoomPreset;
    else
      target = static_cast<int>(std::clamp<LONGLONG>(static_cast<LONGLONG>(view->vZoomLevel) - dv, 0, view->vZoomMax));
    if (target != view->vZoomLevel) {
      view->vZoomLevel = target;
      // With flag 0x40 the new level is kept and only repainted. Otherwise
      // TrackView_SetTrackHeight applies the extent and derives the level again from what was
      // granted.
      if (view->panes[KVTV_PANE_VSCROLL]->flags & 0x40)
        TrackView_Invalidate(view, KVTVI_PANE10);
      else
        TrackView_SetTrackHeight(view, view->vStart, TrackView_VerticalExtentForLevel(view, target), 5);
      changed = TRUE;
    }
  }
  return changed;
}

namespace {
// Applies a new length centred on the edit position.
void TvZoom_ApplyCentred(tKVTRACKVIEW* view, LONGLONG length) {
  length = std::max<LONGLONG>(length, view->mapWidth);
  const LONGLONG start = std::max<LONGLONG>(0, TrackView_GetEditPos(view) - length / 2);
  TrackView_SetVisibleRange(view, start, length, KVTVR_PROGRAMMATIC);
  // The start above used the requested length. If clamping changed that length, this second call
  // centres again with the real one; otherwise its early-out flag makes it stop without a repaint.
  TrackView_ScrollPage(view, 0);
}
}  // namespace

// Without Shift or Ctrl this moves one level along the time ladder, and with Shift alone it zooms
// vertically. With Ctrl it zooms to the selection first and falls back to fixed lengths.
void TrackView_ZoomStep(tKVTRACKVIEW* view, BOOL zoomIn, BOOL shift, BOOL ctrl, BOOL alt) {
  const int a = zoomIn ? -1 : 1;
  if (!shift && !ctrl) {
    if (alt && zoomIn && !(view->aux & KVTVA_ZOOMOUTKEYS)) return;
    TvZoom_ApplyCentred(view, TrackView_LengthForLevel(view, view->zoomLevel + a));
    return;
  }
  if (shift && !ctrl) {
    if (view->owner && view->owner->verticalZoomKey)
      view->owner->verticalZoomKey(view, a);
    else
      TrackView_Zoom(view, 0, a);
    return;
  }
  // TrackView_ZoomToRange answers FALSE when the range is already shown, so repeating the key goes
  // on to the fixed lengths below.
  if (view->selection != 0 && TrackView_ZoomToRange(view, FALSE)) return;
  // Zooming in alternates between 10 units and 1 unit a pixel. With a mapWidth of 1000, a visible
  // length up to 11000 goes to 1000 and a longer one to 10000; zooming out shows the whole
  // project.
  LONGLONG length;
  if (zoomIn)
    length = view->visibleLength <= 11LL * view->mapWidth ? view->mapWidth : 10LL * view->mapWidth;
  else
    length = view->projectEnd;
  TvZoom_ApplyCentred(view, length);
}

void TrackView_OnWheel(tKVTRACKVIEW* view, WPARAM wParam, LPARAM) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
  // A wheel notch is 120. Smaller deltas do nothing and remainders are dropped, so 300 counts as
  // two steps.
  const int n = std::abs(delta) / 120;
  if (n == 0) return;
  // Towards the user (a negative delta) counts as positive steps.
  const int steps = delta < 0 ? n : -n;
  const bool shift = (LOWORD(wParam) & MK_SHIFT) != 0;
  const bool ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
  // The key flags in wParam do not include Alt, so its state is read separately.
  const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  if (shift && ctrl) {
    TrackView_MoveCursorByPixels(view, steps, FALSE, FALSE);
  } else if (shift) {
    TrackView_ScrollBy(view, steps * (view->visibleLength / 10), 0);
  } else if (ctrl) {
    TrackView_ScrollBy(view, 0, steps * std::max(1, view->vWheelStep));
  } else {
    if (alt && steps < 0 && !(view->aux & KVTVA_ZOOMOUTKEYS)) return;
    TvZoom_ApplyCentred(view, TrackView_LengthForLevel(view, view->zoomLevel + steps));
  }
}

BOOL TrackView_ZoomToRange(tKVTRACKVIEW* view, BOOL useLoop) {
  LONGLONG start, length;
  if (useLoop) {
    start = view->loopStart;
    length = view->loopLength;
  } else {
    TrackView_GetCurrentRange(view, TrackView_KeepsTimeSelection(view), &start, &length, TRUE);
  }
  // A range running backwards is turned round: start 5000 with length -2000 becomes start 3000
  // with length 2000.
  if (length < 0) {
    start += length;
    length = -length;
  }
  // The owner is tried on copies first. If it would alter the range, an exact fit is impossible,
  // and the view is scrolled to the selection instead of zoomed.
  if (view != TrackView_Main() && view->owner && view->owner->adjustVisible) {
    LONGLONG s = start, l = length;
    view->owner->adjustVisible(view, &s, &l);
    if (s != start || l != length) return TrackView_ShowSelection(view);
  }
  if (length == 0) return FALSE;
  const RECT& area = TrackView_EventRect(view);
  const LONGLONG reserve = area.right - area.left - view->mapWidth;
  // The event area's pixels beyond mapWidth are split in two and half go before the range. With an
  // area of 1050, a mapWidth of 1000 and length 20000, the view starts 500 early.
  const LONGLONG newStart = std::max<LONGLONG>(0, start - reserve * length / std::max(1, view->mapWidth) / 2);
  if (newStart == view->visibleStart && length == view->visibleLength) return FALSE;
  TrackView_SetVisibleRange(view, newStart, length, KVTVR_PROGRAMMATIC);
  return TRUE;
}

BOOL TrackView_ShowSelection(tKVTRACKVIEW* view) {
  if (view->visibleLength == 0 || view->selection == 0) return FALSE;
  const LONGLONG size = std::llabs(view->selection);
  LONGLONG start;
  if (size >= view->visibleLength) {
    // A longer selection cannot fit, so the view shows its part next to the edit position: a tenth
    // in from the left for a forward selection, from the right for a backward one.
    // TrackView_ScrollPage returns nothing, so the start is compared before and after.
    if (size != view->visibleLength) {
      const LONGLONG before = view->visibleStart;
      TrackView_ScrollPage(view, view->selection > 0 ? 5 : 6);
      return before != view->visibleStart;
    }
    const RECT& area = TrackView_EventRect(view);
    const LONGLONG reserve = area.right - area.left - view->mapWidth;
    start = std::max<LONGLONG>(0, view->cursor - reserve * size / std::max(1, view->mapWidth) / 2);
  } else {
    start = std::max<LONGLONG>(0, view->cursor - (view->visibleLength - size) / 2);
  }
  if (start == view->visibleStart) return FALSE;
  TrackView_SetVisibleRange(view, start, view->visibleLength, KVTVR_PROGRAMMATIC);
  return TRUE;
}

void TrackView_SetProjectLength(tKVTRACKVIEW* view, LONGLONG end) {
  end = std::clamp<LONGLONG>(end, 0, kTvZoomMaxEnd);
  if (end == view->projectEnd) return;
  LONGLONG start = view->visibleStart, length = view->visibleLength;
  if (end != 0) {
    // Tested against the old projectEnd, so it must run before the new one is stored. A view that
    // showed nothing, as with an empty project, opens on the whole project.
    if (length != 0 && length <= view->projectEnd) {
      // A view at 800 with length 400 moves to 600 when the end drops to 1000. If the length alone
      // exceeds the end, TrackView_SetVisibleRange cuts it.
      if (start + length > end) start = length > end ? 0 : end - length;
    } else {
      start = 0;
      length = end;
    }
  } else {
    start = 0;
    length = 0;
  }
  // Stored before the range is set, because TrackView_SetVisibleRange clamps against it.
  view->projectEnd = end;
  // The transport's seeks and loop checks stop at the main view's end.
  if (view == TrackView_Main()) PlayCtl_SetViewTimelineEnd(end);
  TrackView_SetVisibleRange(view, start, length, KVTVR_PROGRAMMATIC);
}

// Mode 0 scrolls programmatically, so the user-scrolled mark cleared here stays cleared.
void TrackView_CenterOnCursor(tKVTRACKVIEW* view) {
  view->state &= ~KVTVS_USERSCROLLED;
  view->state |= KVTVS_RECENTRE;
  TrackView_HideCaret(view);
  TrackView_ScrollPage(view, 0);
}

// A row is 512 units high and level 0 draws it 21 pixels tall, one pixel more for each level. With
// a mapHeight of 420, an extent of 10240 is 20 rows of 21 pixels, so level 0; 5120 is 10 rows of
// 42, so level 21.
int TrackView_VerticalLevelForExtent(const tKVTRACKVIEW* view, int extent) {
  if (extent == 0) return 0;
  const LONGLONG level = static_cast<LONGLONG>(view->mapHeight) * 512 / extent - 21;
  return static_cast<int>(std::clamp<LONGLONG>(level, 0, std::max(0, view->mapHeight - 21)));
}

// Dividing first gives an extent of whole rows: a mapHeight of 400 at level 0 holds 19 rows, so
// 9728.
int TrackView_VerticalExtentForLevel(const tKVTRACKVIEW* view, int level) {
  return view->mapHeight / (level + 21) * 512;
}

// An owner with its own setTrackHeights takes over completely, and none of the fields below are
// then set here.
void TrackView_SetTrackHeight(tKVTRACKVIEW* view, int start, int extent, DWORD flags) {
  start = std::max(0, start);
  extent = std::max(0, extent);
  if (view->owner && view->owner->setTrackHeights) {
    view->owner->setTrackHeights(view, start, extent, flags);
    return;
  }
  if (view->totalRowHeight == 0) {
    start = 0;
    extent = 0;
  } else {
    const RECT& area = TrackView_EventRect(view);
    // The inner minimum keeps the lower bound from exceeding totalRowHeight, which std::clamp
    // requires.
    extent = std::clamp(extent, std::min<int>(area.bottom - area.top, view->totalRowHeight), view->totalRowHeight);
    start = std::max(0, std::min(start, view->totalRowHeight - extent));
  }
  // With 30 tracks and an extent of 5120, 10 rows fit, so the first row can be at most 21.
  const int lastRow = std::max(0, view->trackCount - extent / 512 + 1);
  view->firstRow = std::clamp(start / 512, 0, lastRow);
  // Under flag 0x40 the level belongs to TrackView_Zoom and must not be overwritten from the
  // extent.
  if (!(view->panes[KVTV_PANE_VSCROLL]->flags & 0x40)) view->vZoomLevel = TrackView_VerticalLevelForExtent(view, extent);
  view->vStart = start;
  view->vExtent = extent;
  view->unitsPerPixel = static_cast<double>(extent) / std::max(1, view->mapHeight);
  view->backLayoutChanged = TRUE;
  TrackView_LayoutRows(view);
  TrackView_UpdateCaret(view);
  TrackView_Invalidate(view, 0x7800);
}
