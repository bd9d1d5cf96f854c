// The playback line and following: the transport side reports the play
// position on the GUI thread and the view moves its line, page by page or
// smoothly, and goes back to where it was when playback stops untouched.
#include <algorithm>

#include "trackview/trackview.h"

namespace {

// Erases (or draws: the same inversion) the line at x over the event area.
void TvFollow_InvertLine(tKVTRACKVIEW* view, int x) {
  // Inverting the same x twice brings the pixels back, so a drawn line is erased by one more call
  // with the x kept in playLineX. An x outside the event area draws nothing.
  const RECT& area = TrackView_EventRect(view);
  if (!view->window || x < area.left || x >= area.right) return;
  HDC dc = GetDC(view->window);
  PatBlt(dc, x, area.top, 1, area.bottom - area.top, DSTINVERT);
  const tKVTVPANE* buses = view->panes[KVTV_PANE_BUSES];
  if (buses->height > 6) PatBlt(dc, x, buses->rect.top + 6, 1, buses->height - 6, DSTINVERT);
  ReleaseDC(view->window, dc);
}

bool TvFollow_Visible(const tKVTRACKVIEW* view, int x) {
  const RECT& area = TrackView_EventRect(view);
  return x >= area.left && x < area.right;
}

// Scrolls so that the line lands `landing` pixels from the left edge.
void TvFollow_ScrollTo(tKVTRACKVIEW* view, int landing) {
  // Works from view->playPosition, so the caller stores the new position first.
  const LONGLONG start = view->playPosition - TrackView_PixelsToTicks(view, landing);
  TrackView_SetVisibleRange(view, start, view->visibleLength, KVTVR_PROGRAMMATIC);
}

}  // namespace

void TrackView_PlaybackStarted(tKVTRACKVIEW* view, LONGLONG position) {
  TrackView_HideCaret(view);
  // Start and cursor are kept for TrackView_PlaybackStopped, which compares them with the current
  // ones to decide whether the view goes back.
  view->savedStart = view->visibleStart;
  view->savedCursor = view->cursor;
  view->state &= ~(KVTVS_ARROWKEY | KVTVS_USERSCROLLED);
  view->state |= KVTVS_PLAYING | KVTVS_RETURNAFTERPLAY | KVTVS_RECENTRE;
  const tKVTVSERVICES& s = TrackView_Services();
  if (s.smoothFollow && s.smoothFollow())
    view->state |= KVTVS_SMOOTHFOLLOW;
  else
    view->state &= ~KVTVS_SMOOTHFOLLOW;
  view->followOffset = 0;
  view->playLineX = KVTV_LINE_GONE;
  if (view->queries && view->queries->playState) view->queries->playState(view, 1);
  // A negative position does not scroll. The range leaves out its end: with a start of 1000 and a
  // length of 500, position 1499 keeps the view and 1500 is asked for as the new start.
  if (position >= 0 && (position < view->visibleStart || position >= view->visibleStart + view->visibleLength))
    TrackView_SetVisibleRange(view, position, view->visibleLength, KVTVR_PROGRAMMATIC | KVTVR_EARLYOUT);
}

void TrackView_SetPlayPosition(tKVTRACKVIEW* view, LONGLONG position, BOOL noScroll) {
  view->following = 1;
  // The same position is skipped only while a line is on screen; with the line gone the call goes
  // on, so that it is drawn again.
  if (position == view->playPosition && view->playLineX > KVTV_LINE_GONE) return;
  view->playPosition = position;
  if (!(view->state & KVTVS_PLAYING)) {
    view->playLineX = KVTV_LINE_GONE;
    return;
  }
  int x = TrackView_XAtTime(view, position);
  if (x == view->playLineX) return;
  const int oldX = view->playLineX;
  const RECT& area = TrackView_EventRect(view);
  const int w = area.right - area.left;
  const int h = w / 2;
  // With left at 0, a width of 1000 and a mapWidth of 900, r is 100: smooth following counts x as
  // outside beyond 900, while paging turns the page beyond 950 and lands the line at 100.
  const int r = w - view->mapWidth;
  const tKVTVSERVICES& s = TrackView_Services();
  const bool follow = (s.followPlayback ? s.followPlayback() != FALSE : true) &&
                      (!(view->state & KVTVS_USERSCROLLED) || (view->state & KVTVS_FASTDRAW)) && !noScroll;
  bool scrolled = false;
  // The old line goes before the view moves, so no copy of it is carried along by a blit.
  TvFollow_InvertLine(view, oldX);
  view->playLineX = KVTV_LINE_GONE;
  if (follow) {
    if (view->state & KVTVS_SMOOTHFOLLOW) {
      const bool outside = x < area.left || x > area.right - r;
      // The line first runs freely across the view. At the edge its distance from the centre
      // becomes the offset: x 901 with h 500 gives 401 and a landing of 901, so the first scroll
      // leaves the line in place. An offset beyond half the width drops to 0, which centres the
      // line at once.
      if (view->state & KVTVS_RECENTRE) {
        if (outside) {
          view->state &= ~KVTVS_RECENTRE;
          int offset = x - area.left - h;
          if (offset > h || offset < -h) offset = 0;
          view->followOffset = offset;
          TvFollow_ScrollTo(view, h + view->followOffset);
          scrolled = true;
        }
      } else {
        // One pixel of the offset goes on each update that gets here, so the line drifts to the
        // centre instead of jumping.
        if (view->followOffset > 0) --view->followOffset;
        if (view->followOffset < 0) ++view->followOffset;
        if (x != area.left + h + view->followOffset) {
          TvFollow_ScrollTo(view, h + view->followOffset);
          scrolled = true;
        }
      }
    } else if (x < area.left || x > area.right - r / 2) {
      TvFollow_ScrollTo(view, x < area.left ? view->mapWidth : r);
      scrolled = true;
    }
  }
  if (scrolled) {
    x = TrackView_XAtTime(view, position);
    if (view->window) {
      MSG pending;
      if (!PeekMessageW(&pending, nullptr, 0, 0, PM_NOREMOVE)) UpdateWindow(view->window);
    }
  }
  if (TvFollow_Visible(view, x)) {
    TvFollow_InvertLine(view, x);
    view->playLineX = x;
  }
  if (!noScroll && s.refreshTempoControls) s.refreshTempoControls(view);
}

void TrackView_PlaybackStopped(tKVTRACKVIEW* view) {
  TvFollow_InvertLine(view, view->playLineX);
  view->playLineX = KVTV_LINE_GONE;
  view->state &= ~(KVTVS_PLAYING | KVTVS_ARROWKEY);
  // Going back needs a view that moved, a cursor that did not, and no scroll by the user: a start
  // of 0 that following took to 48000 returns to 0.
  const bool untouched = view->visibleStart != view->savedStart && view->cursor == view->savedCursor &&
                         (view->state & KVTVS_RETURNAFTERPLAY) && !(view->state & KVTVS_USERSCROLLED);
  if (untouched)
    TrackView_SetVisibleRange(view, view->savedStart, view->visibleLength, KVTVR_PROGRAMMATIC | KVTVR_EARLYOUT);
  else
    TrackView_ScrollPage(view, 15);
  if (view->queries && view->queries->playState) view->queries->playState(view, 0);
  TrackView_Invalidate(view, KVTVI_TIMEDISPLAY | KVTVI_NOEVENTS);
  TrackView_UpdateCaret(view);
}
