// The event area's table until the edit tools and the row painter take it:
// the window colour, the time selection, the loop region's lines while loop
// playback is on and the cursor line. A press places the cursor.
#include <algorithm>

#include "trackview/trackview.h"

namespace {

// The loop region's edges, drawn over every time pane while loop playback is on.
constexpr COLORREF kTvEventLoopLine = RGB(0, 0, 255);

void TvEvent_Fill(HDC dc, const RECT& r, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void TvEvent_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const RECT& area = pane->rect;
  RECT fill;
  if (!IntersectRect(&fill, clip, &area)) return;
  TvEvent_Fill(dc, fill, GetSysColor(COLOR_WINDOW));
  if (view->selection != 0) {
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    RECT band{std::max<LONG>(area.left, TrackView_XAtTime(view, lo)), area.top,
              std::min<LONG>(area.right, TrackView_XAtTimeCeil(view, hi + 1)), area.bottom};
    if (band.right > band.left) InvertRect(dc, &band);
  }
  if ((view->state & KVTVS_LOOP) && view->loopLength != 0) {
    for (const LONGLONG t : {view->loopStart, view->loopStart + view->loopLength}) {
      const int x = TrackView_XAtTime(view, t);
      if (x >= area.left && x < area.right) TvEvent_Fill(dc, RECT{x, area.top, x + 1, area.bottom}, kTvEventLoopLine);
    }
  }
  const int cursorX = TrackView_XAtTime(view, view->cursor);
  if (cursorX >= area.left && cursorX < area.right)
    TvEvent_Fill(dc, RECT{cursorX, area.top, cursorX + 1, area.bottom}, GetSysColor(COLOR_WINDOWTEXT));
}

LRESULT TvEvent_Input(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM, LPARAM lParam) {
  if (code == WM_LBUTTONDOWN) {
    const int x = static_cast<short>(LOWORD(lParam));
    TrackView_SetCursor(view, TrackView_TimeAtX(view, x), KVTVSEL_SEEK);
  }
  return 0;
}

void TvEvent_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
  view->scrollRect = *remaining;
  view->barRect = *remaining;
  view->barRect.left = 0;
}

int TvEvent_Create(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

}  // namespace

const tKVTVPANEOPS g_kvTvInterimEventPane = {TvEvent_Create, TvEvent_Layout, nullptr, TvEvent_Input, TvEvent_Paint,
                                             nullptr,        nullptr,        nullptr, nullptr};
