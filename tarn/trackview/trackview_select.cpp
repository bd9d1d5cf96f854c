// The edit cursor, the time selection, its history and the loop region.
// Every change goes through TrackView_SetCursorAndSelection so that the
// owner, the history, the loop and the repaint stay in step.
#include <algorithm>
#include <cmath>

#include "host/services.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr int kTvSelTimeSelectionTool = 3;
constexpr int kTvSelTimeSelectionTool2 = 5;
// Program update bit: the cursor or the selection changed.
constexpr DWORD kTvSelUpdateSelection = 0x4;

LONGLONG TvSel_Clamp(const tKVTRACKVIEW* view, LONGLONG t) { return std::clamp<LONGLONG>(t, 0, std::max<LONGLONG>(0, view->projectEnd)); }

// Cursor and end clamped to the timeline; the length follows the end.
void TvSel_ClampRange(const tKVTRACKVIEW* view, LONGLONG* cursor, LONGLONG* length) {
  *cursor = TvSel_Clamp(view, *cursor);
  LONGLONG end = *length > INT64_MAX - *cursor ? INT64_MAX : *cursor + *length;
  end = TvSel_Clamp(view, end);
  *length = end - *cursor;
}

bool TvSel_HasFocusOnEvents(const tKVTRACKVIEW* view) {
  return view->window && GetFocus() == view->window && view->focusPane == KVTV_PANE_EVENTS;
}

// Records the range before a change (the selection with a time-selection
// tool, else the loop region) unless it is empty or already remembered.
void TvSel_Remember(tKVTRACKVIEW* view, bool makeCurrent) {
  tKVTVHISTORY& h = view->history;
  LONGLONG start, length;
  if (TrackView_KeepsTimeSelection(view)) {
    start = view->cursor;
    length = view->selection;
  } else {
    start = view->loopStart;
    length = view->loopLength;
  }
  if (length == 0) return;
  for (int i = 0; i < h.count; ++i)
    if (h.start[i] == start && h.length[i] == length) return;
  h.count = std::min(h.count + 1, KVTV_HISTORY);
  if (makeCurrent) h.current = h.write;
  h.start[h.write] = start;
  h.length[h.write] = length;
  h.write = (h.write + 1) % KVTV_HISTORY;
}

// Invalidates only the strip a selection change uncovers, one pixel wider on each side.
void TvSel_RepaintSelection(tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
  int newLeft = std::max<int>(area.left, TrackView_XAtTime(view, lo));
  int newRight = std::min<int>(area.right, TrackView_XAtTimeCeil(view, hi + 1));
  if (newRight < newLeft) newRight = newLeft;
  const int oldLeft = view->paintedSelLeft;
  const int oldRight = view->paintedSelLeft + std::max(1, view->paintedSelWidth);
  int left, right;
  if (newLeft == oldLeft) {
    left = std::min(newRight, oldRight);
    right = std::max(newRight, oldRight);
  } else if (newRight == oldRight) {
    left = std::min(newLeft, oldLeft);
    right = std::max(newLeft, oldLeft);
  } else {
    left = std::min(newLeft, oldLeft);
    right = std::max(newRight, oldRight);
  }
  if (view->window) {
    RECT strip{left - 1, area.top, right + 1, area.bottom};
    InvalidateRect(view->window, &strip, FALSE);
  }
  TrackView_Invalidate(view, 0x8406);
  Host_PostAppUpdate(kTvSelUpdateSelection);
}

}  // namespace

BOOL TrackView_KeepsTimeSelection(const tKVTRACKVIEW* view) {
  return view->tool == kTvSelTimeSelectionTool || view->tool == kTvSelTimeSelectionTool2;
}

void TrackView_GetCurrentRange(const tKVTRACKVIEW* view, BOOL keepSelection, LONGLONG* start, LONGLONG* length,
                               BOOL check) {
  LONGLONG s = view->cursor, l = 0;
  if (keepSelection) {
    l = view->selection;
  } else if (view->cursor == view->loopStart) {
    l = view->loopLength;
  } else if (view->cursor == view->loopStart + view->loopLength) {
    l = -view->loopLength;
  }
  if (check && (view->state & KVTVS_LOOP) && view->cursor >= view->loopStart &&
      view->cursor <= view->loopStart + view->loopLength) {
    s = view->loopStart;
    l = view->loopLength;
  }
  *start = s;
  *length = l;
}

void TrackView_SetCursorAndSelection(tKVTRACKVIEW* view, LONGLONG cursor, LONGLONG length, DWORD flags) {
  TvSel_ClampRange(view, &cursor, &length);
  const BOOL keep = TrackView_KeepsTimeSelection(view);
  LONGLONG curStart, curLength;
  TrackView_GetCurrentRange(view, keep, &curStart, &curLength, FALSE);
  flags &= ~KVTVSEL_LOOPFOLLOWS;
  if (view->loopFollowsSelection) flags |= KVTVSEL_LOOPFOLLOWS;
  if (flags & KVTVSEL_EXTEND) {
    const LONGLONG end = TvSel_Clamp(view, curStart + curLength);
    length = end - cursor;
  }
  if (view->owner && view->owner->adjustSelection) {
    view->owner->adjustSelection(view, &cursor, &length);
    TvSel_ClampRange(view, &cursor, &length);
  }
  if (flags & KVTVSEL_MOVELOOP)
    TrackView_SetLoopRegion(view, cursor,
                            std::clamp<LONGLONG>(view->loopLength, 0, std::max<LONGLONG>(0, view->projectEnd - cursor)),
                            TRUE);
  const bool playing = (view->state & KVTVS_PLAYING) != 0;
  bool changed = true;
  if (cursor == view->cursor && length == view->selection) {
    if (!playing && keep) {
      if (!(view->state & KVTVS_SELDRAG) && view->owner && view->owner->selectionChanged)
        view->owner->selectionChanged(view, flags);
      return;
    }
    changed = false;
  }
  const LONGLONG previousLength = view->selection;
  const bool repaintSelection = length != previousLength || (length != 0 && changed);
  const bool caretDown = TvSel_HasFocusOnEvents(view);
  if (caretDown) TrackView_HideCaret(view);
  // History of the previous range.
  if (!(flags & KVTVSEL_NOHISTORY)) {
    if (!(flags & KVTVSEL_HISTORYIFPENDING)) {
      view->history.pending = 1;
      TvSel_Remember(view, true);
    } else if (view->history.pending) {
      TvSel_Remember(view, false);
      view->history.pending = 0;
    }
  }
  view->cursor = cursor;
  view->selection = keep ? length : 0;
  if (!keep && length != 0) TrackView_SetLoopRegion(view, cursor, length, TRUE);
  if (changed && view->owner && view->owner->selectionChanged) view->owner->selectionChanged(view, flags);
  if (keep && (flags & KVTVSEL_LOOPFOLLOWS) && (length != 0 || view->loopFollowsSelection == 2))
    TrackView_SetLoopRegion(view, cursor, length, previousLength == 0 && view->loopFollowsSelection <= 1);
  if (playing) {
    if (!(flags & KVTVSEL_SEEK)) {
      view->state |= KVTVS_USERSCROLLED;
    } else if (!(flags & KVTVSEL_SEEKUNLESSSCROLLED) || !(view->state & KVTVS_USERSCROLLED)) {
      view->state &= ~KVTVS_USERSCROLLED;
      view->state |= KVTVS_RECENTRE;
      if (view->queries && view->queries->seek) view->queries->seek(view, cursor);
    }
    view->following = 0;
    TrackView_Invalidate(view, 0x100404);
  }
  if (caretDown && !(playing && view->following)) TrackView_UpdateCaret(view);
  if (repaintSelection)
    TvSel_RepaintSelection(view);
  else
    TrackView_Invalidate(view, KVTVI_TIMEDISPLAY);
  if (view == TrackView_Main() && TrackView_Services().refreshTempoControls)
    TrackView_Services().refreshTempoControls(view);
}

void TrackView_SetCursor(tKVTRACKVIEW* view, LONGLONG time, DWORD flags) {
  TrackView_SetCursorAndSelection(view, time, 0, flags & ~0x8u);
}

void TrackView_SetSelection(tKVTRACKVIEW* view, LONGLONG cursor, LONGLONG length) {
  TrackView_SetCursorAndSelection(view, cursor, length, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
}

void TrackView_SetSelectionRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length) {
  if (length == 0)
    TrackView_SetCursorAndSelection(view, start, 0, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
  else
    TrackView_SetCursorAndSelection(view, start + length, -length, KVTVSEL_SEEK | KVTVSEL_LOOPFOLLOWS);
}

void TrackView_SetLoopRegion(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, BOOL barsOnly) {
  if (length < 0) {
    start += length;
    length = -length;
  }
  if (start == view->loopStart && length == view->loopLength) return;
  view->loopStart = start;
  view->loopLength = length;
  if (view->owner && view->owner->loopChanged) view->owner->loopChanged(view, 0);
  TrackView_Invalidate(view, barsOnly ? 0x5u : 0x8005u);
}

void TrackView_ToggleLoop(tKVTRACKVIEW* view) {
  view->state ^= KVTVS_LOOP;
  if (view->owner && view->owner->loopChanged) view->owner->loopChanged(view, 1);
  TrackView_Invalidate(view, KVTVI_ALL);
}

void TrackView_ClearSelectionHistory(tKVTRACKVIEW* view) { view->history = tKVTVHISTORY{}; }

void TrackView_PreviousSelection(tKVTRACKVIEW* view) {
  tKVTVHISTORY& h = view->history;
  if (h.count == 0) return;
  int b, c;
  if (h.pending) {
    c = std::min(h.count + 1, KVTV_HISTORY);
    const int d = (h.current + 1) % c;
    b = d - 1;
    if (h.count > 4 || h.count != d) b = d == h.write ? (b + c) % c : d;
  } else {
    b = h.current;
    c = h.count;
  }
  h.current = (b + c - 1) % c;
  if (h.length[b] != 0) TrackView_SetCursorAndSelection(view, h.start[b], h.length[b], 0xA1);
}

void TrackView_MoveCursorByPixels(tKVTRACKVIEW* view, int n, BOOL extend, BOOL seek) {
  const LONGLONG step = std::max<LONGLONG>(1, view->visibleLength / std::max(1, view->mapWidth));
  const LONGLONG target = TvSel_Clamp(view, TrackView_GetEditPos(view) + n * step);
  DWORD flags = 0x13;
  if (!extend) flags &= ~KVTVSEL_EXTEND;
  if (!seek) flags &= ~0x3u;
  TrackView_SetCursorAndSelection(view, target, 0, flags);
  TrackView_ScrollPage(view, 15);
}

void TrackView_MoveCursorBy(tKVTRACKVIEW* view, int n, BOOL extend, BOOL seek) {
  const LONGLONG from = extend ? view->cursor : TrackView_GetEditPos(view);
  LONGLONG origin = 0;
  const double grid = TrackView_GetGridAt(view, from, &origin);
  LONGLONG target;
  if (grid <= 1) {
    target = from + view->visibleLength * n / 1000;
  } else {
    const LONGLONG perPixel = std::max<LONGLONG>(1, view->visibleLength / std::max(1, view->mapWidth));
    const double steps = static_cast<double>(from + (n / 10) * perPixel - origin) / grid;
    target = origin + static_cast<LONGLONG>(grid * (n < 0 ? std::floor(steps) : std::ceil(steps)));
  }
  DWORD flags = 0x13;
  if (!extend) flags &= ~KVTVSEL_EXTEND;
  if (!seek) flags &= ~0x3u;
  TrackView_SetCursorAndSelection(view, TvSel_Clamp(view, target), 0, flags);
  TrackView_ScrollPage(view, 15);
}

void TrackView_GoToEdge(tKVTRACKVIEW* view, int direction, BOOL extend, BOOL wholeProject) {
  const DWORD flags = extend ? 0x11u : 0x1u;
  LONGLONG target;
  if (wholeProject) {
    target = direction < 0 ? 0 : view->projectEnd;
  } else if (view->selection != 0) {
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    const LONGLONG to = direction < 0 ? lo : hi;
    // Keeping the range: the cursor goes to the other end with the length turned round.
    if (!extend) {
      TrackView_SetCursorAndSelection(view, to, (to == lo ? hi : lo) - to, 0x1);
      TrackView_ScrollPage(view, 15);
      return;
    }
    target = to;
  } else if ((view->state & KVTVS_LOOP) && view->loopLength != 0) {
    target = direction < 0 ? view->loopStart : view->loopStart + view->loopLength;
  } else {
    target = direction < 0 ? view->visibleStart : view->visibleStart + view->visibleLength - 1;
  }
  TrackView_SetCursorAndSelection(view, target, 0, flags);
  TrackView_ScrollPage(view, 15);
}

void TrackView_SwapSelectionEnds(tKVTRACKVIEW* view) {
  LONGLONG start, length;
  TrackView_GetCurrentRange(view, TrackView_KeepsTimeSelection(view), &start, &length, FALSE);
  if (length == 0) return;
  TrackView_SetCursorAndSelection(view, start + length, -length, 0x1);
}

void TrackView_DoubleLoopSelection(tKVTRACKVIEW* view) {
  TrackView_SetCursorAndSelection(view, view->loopStart, 2 * view->loopLength, 0x21);
}

void TrackView_HalveLoopSelection(tKVTRACKVIEW* view) {
  if (view->loopLength < 4) return;
  TrackView_SetCursorAndSelection(view, view->loopStart, view->loopLength / 2, 0x21);
}

void TrackView_ShiftLoopSelectionLeft(tKVTRACKVIEW* view) {
  TrackView_SetCursorAndSelection(view, view->loopStart - view->loopLength, view->loopLength, 0x21);
}

void TrackView_ShiftLoopSelectionRight(tKVTRACKVIEW* view) {
  TrackView_SetCursorAndSelection(view, view->loopStart + view->loopLength, view->loopLength, 0x21);
}
