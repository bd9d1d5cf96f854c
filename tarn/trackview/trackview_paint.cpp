// Painting: one WM_PAINT draws the event area and then the other panes into
// an off-screen bitmap no larger than the invalid rectangle; every change
// repaints through TrackView_Invalidate, whose flags name the areas. While
// the busy overlay is up the view can freeze its image in a back buffer.
#include <algorithm>

#include "trackview/trackview.h"

namespace {

// Turns area flags into invalid rectangles and paints the view when Windows asks for it. Without a
// back buffer, TrackView_Paint composes the event area and then the panes in a temporary bitmap
// and copies the result. With a back buffer for the whole client it refreshes that buffer and
// copies it, or, in fast draw, copies it unchanged and adds the playback line.
// TrackView_BeginFastDraw must fill the buffer before it sets the fast draw state. Drag feedback
// bypasses all this and is drawn straight on the window.
constexpr int kTvPaintWholeClient = 5;
// The window that shows drag feedback now (one in the program).
HWND g_tvPaintFeedbackWindow;

void TvPaint_InvalidatePane(tKVTRACKVIEW* view, int index) {
  const tKVTVPANE* pane = view->panes[index];
  if (pane->height <= 0 || pane->width <= 0) return;
  // FALSE asks for no background erase, which would flicker before the new image is copied over.
  InvalidateRect(view->window, &pane->rect, FALSE);
}

void TvPaint_FillButtonFace(HDC dc, const RECT& r) {
  // DrawEdge takes a rectangle it may change, so it gets a copy. With no edge and BF_MIDDLE it
  // just fills the inside.
  RECT copy = r;
  DrawEdge(dc, &copy, 0, BF_MIDDLE);
}

// The event area: the active tool's paint and, while playing, the playback line.
void TvPaint_EventArea(tKVTRACKVIEW* view, HDC dc, const RECT& clip) {
  HGDIOBJ oldFont = view->font ? SelectObject(dc, view->font) : nullptr;
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  // In fast draw the tool is not asked to paint, as its image is already in the frozen buffer; the
  // playback line below is still drawn.
  if (!(view->state & KVTVS_FASTDRAW) && events->ops && events->ops->paint) events->ops->paint(view, events, dc, &clip);
  if ((view->state & KVTVS_PLAYING) && view->playLineX >= events->rect.left && view->playLineX < events->rect.right)
    PatBlt(dc, view->playLineX, events->rect.top, 1, events->rect.bottom - events->rect.top, DSTINVERT);
  if (oldFont) SelectObject(dc, oldFont);
}

void TvPaint_OtherPanes(tKVTRACKVIEW* view, HDC dc) {
  for (int i = 1; i < KVTV_PANES; ++i) {
    tKVTVPANE* pane = view->panes[i];
    if (pane->height <= 0 || !pane->ops || !pane->ops->paint) continue;
    // Each pane's clip is undone before the next; otherwise the clips would intersect and later
    // panes would come out empty.
    const int saved = SaveDC(dc);
    if (IntersectClipRect(dc, pane->rect.left, pane->rect.top, pane->rect.right, pane->rect.bottom) != NULLREGION) {
      RECT box;
      GetClipBox(dc, &box);
      pane->ops->paint(view, pane, dc, &box);
    }
    RestoreDC(dc, saved);
  }
}

// The event area clipped to its rectangle and to `bounds`.
void TvPaint_ClippedEventArea(tKVTRACKVIEW* view, HDC dc, const RECT& bounds) {
  const RECT& area = TrackView_EventRect(view);
  RECT clip;
  if (!IntersectRect(&clip, &area, &bounds)) return;
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  TvPaint_EventArea(view, dc, clip);
  RestoreDC(dc, saved);
}

// Notes where the selection is drawn in this paint. Without a selection that is the cursor's x
// with width 0.
void TvPaint_RecordSelection(tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  view->paintedSelLeft = TrackView_XAtTime(view, view->cursor);
  view->paintedSelWidth = 0;
  if (view->selection != 0) {
    // A selection may run backwards from the cursor: cursor 500 with selection -200 gives 300 to
    // 500.
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    view->paintedSelLeft = std::max<int>(area.left, TrackView_XAtTime(view, lo));
    // The right edge is that of the tick after the last one, rounded up, so the final tick is
    // covered as well, and it is held to the event area.
    view->paintedSelWidth = std::min<int>(TrackView_XAtTimeCeil(view, hi + 1), area.right) - view->paintedSelLeft;
  }
}

// Undoes what TrackView_DrawDragFeedback drew, under the same clip. The callback gets 0 as its
// last argument to erase and 1 to draw. The state is cleared even when the window is gone.
void TvPaint_EraseFeedback(tKVTRACKVIEW* view) {
  if (view->feedbackId == 0) return;
  if (view->window) {
    HDC dc = GetDC(view->window);
    const int saved = SaveDC(dc);
    if (view->feedbackHasClip)
      IntersectClipRect(dc, view->feedbackClip.left, view->feedbackClip.top, view->feedbackClip.right,
                        view->feedbackClip.bottom);
    if (view->feedbackDraw) {
      view->feedbackDraw(view, dc, &view->feedbackRect, 0);
    } else {
      const RECT& r = view->feedbackRect;
      const RECT bars[4] = {{r.left, r.top, r.right, r.top + 2},
                            {r.left, r.bottom - 2, r.right, r.bottom},
                            {r.left, r.top, r.left + 2, r.bottom},
                            {r.right - 2, r.top, r.right, r.bottom}};
      // A system colour brush belongs to Windows and must not be deleted here.
      HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
      for (const RECT& bar : bars) FillRect(dc, &bar, face);
    }
    RestoreDC(dc, saved);
    ReleaseDC(view->window, dc);
  }
  view->feedbackId = 0;
  view->feedbackDraw = nullptr;
  view->feedbackHasClip = FALSE;
  if (g_tvPaintFeedbackWindow == view->window) g_tvPaintFeedbackWindow = nullptr;
}

}  // namespace

// Sets the repaint flag without invalidating any part of the window.
void TrackView_MarkForRepaint(tKVTRACKVIEW* view) { view->aux |= KVTVA_REPAINT; }

void TrackView_Invalidate(tKVTRACKVIEW* view, DWORD flags) {
  // Set before the window test, so the request is remembered even when there is no window yet.
  view->aux |= KVTVA_REPAINT;
  if (!view->window) return;
  // Only the low word is compared, so flags above it do not keep the whole client from being
  // chosen.
  if ((flags & 0xFFFF) == KVTVI_ALL) {
    InvalidateRect(view->window, nullptr, FALSE);
  } else {
    // The event area and the buses are repainted unless the caller opts out, so any other flag
    // alone invalidates them too.
    if (!(flags & KVTVI_NOEVENTS)) {
      TvPaint_InvalidatePane(view, KVTV_PANE_EVENTS);
      TvPaint_InvalidatePane(view, KVTV_PANE_BUSES);
    }
    if (flags & KVTVI_MARKERBARS)
      for (int i : {KVTV_PANE_MARKERS, KVTV_PANE_TIMEMARKERS, 12, 13}) TvPaint_InvalidatePane(view, i);
    if (flags & KVTVI_TEMPOBAR) {
      TvPaint_InvalidatePane(view, KVTV_PANE_TEMPO);
      if (view->ext)
        for (const RECT& r : view->ext->tempoControls)
          if (!IsRectEmpty(&r)) InvalidateRect(view->window, &r, FALSE);
    }
    if (flags & KVTVI_RULERS) {
      TvPaint_InvalidatePane(view, KVTV_PANE_RULER1);
      TvPaint_InvalidatePane(view, KVTV_PANE_RULER2);
    }
    if (flags & KVTVI_BUSES) TvPaint_InvalidatePane(view, KVTV_PANE_BUSES);
    if (flags & KVTVI_VIDEO) TvPaint_InvalidatePane(view, KVTV_PANE_VIDEO);
    if (flags & KVTVI_TIMEDISPLAY) TvPaint_InvalidatePane(view, KVTV_PANE_TIMEDISPLAY);
    if (flags & KVTVI_PANE10) TvPaint_InvalidatePane(view, 10);
    if (flags & KVTVI_TRACKLIST) TvPaint_InvalidatePane(view, KVTV_PANE_TRACKLIST);
    if (flags & KVTVI_VSCROLL) {
      TvPaint_InvalidatePane(view, KVTV_PANE_VSCROLL);
      TvPaint_InvalidatePane(view, KVTV_PANE_BUSSCROLL);
    }
    if (flags & KVTVI_HSCROLL) TvPaint_InvalidatePane(view, KVTV_PANE_HSCROLL);
  }
  // UpdateWindow sends WM_PAINT at once, so painting is finished before this returns.
  if (flags & KVTVI_NOW) UpdateWindow(view->window);
}

void TrackView_InvalidateAll(tKVTRACKVIEW* view, int now) {
  if (view) TrackView_Invalidate(view, now ? (KVTVI_ALL | KVTVI_NOW) : KVTVI_ALL);
}

void TrackView_Paint(tKVTRACKVIEW* view, HDC dc, const RECT* update, BOOL offscreen) {
  RECT box{};
  GetClipBox(dc, &box);
  RECT paint = box;
  // A null or empty update rectangle means the whole clip box; one that misses the clip box ends
  // the paint.
  if (update && !IsRectEmpty(update) && !IntersectRect(&paint, update, &box)) return;
  if (IsRectEmpty(&paint)) return;
  TvPaint_RecordSelection(view);
  const RECT& area = TrackView_EventRect(view);
  const bool eventsVisible = RectVisible(dc, &area) != FALSE;
  if (view->state & KVTVS_FASTDRAW) {
    if (view->backDC) {
      // The buffer may be smaller than the window, so the area is filled first and the part it
      // does not reach is not left stale.
      TvPaint_FillButtonFace(dc, paint);
      BitBlt(dc, 0, 0, view->backWidth, view->backHeight, view->backDC, 0, 0, SRCCOPY);
      if (eventsVisible) TvPaint_ClippedEventArea(view, dc, paint);
      return;
    }
    // Purpose 0 means no buffer has been prepared. The state bit must be cleared first, or
    // TrackView_BeginFastDraw would return early; its forced redraw then does the painting. After
    // a failed attempt the purpose is no longer 0, so painting goes on below instead of trying
    // again.
    if (view->backPurpose == 0) {
      view->state &= ~KVTVS_FASTDRAW;
      TrackView_BeginFastDraw(view);
      return;
    }
  }
  if (view->backDC && view->backPurpose == kTvPaintWholeClient) {
    // The buffer is repainted in full, whatever the invalid rectangle, because fast draw later
    // shows it as a whole.
    TvPaint_ClippedEventArea(view, view->backDC, RECT{0, 0, view->backWidth, view->backHeight});
    TvPaint_OtherPanes(view, view->backDC);
    BitBlt(dc, 0, 0, view->backWidth, view->backHeight, view->backDC, 0, 0, SRCCOPY);
    // Fills what lies beyond the buffer in two strips that do not overlap. With a buffer of 800 x
    // 600 and a paint area reaching 1000 x 700, the first covers x 800 to 1000, and the second
    // ends at x 800 and covers y 600 to 700.
    if (paint.right > view->backWidth) TvPaint_FillButtonFace(dc, RECT{view->backWidth, paint.top, paint.right, paint.bottom});
    if (paint.bottom > view->backHeight)
      TvPaint_FillButtonFace(dc, RECT{paint.left, view->backHeight, std::min<LONG>(paint.right, view->backWidth), paint.bottom});
    return;
  }
  HDC target = dc;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  // Aligned to 8 pixels so that patterns stay in phase.
  const int left = paint.left & ~7, top = paint.top & ~7;
  if (offscreen) {
    memory = CreateCompatibleDC(dc);
    // The bitmap starts at the aligned corner: with paint.left 13, left is 8 and the bitmap is 5
    // pixels wider than the painted area. If it cannot be made, painting goes directly to dc.
    bitmap = memory ? CreateCompatibleBitmap(dc, paint.right - left, paint.bottom - top) : nullptr;
    if (bitmap) {
      oldBitmap = SelectObject(memory, bitmap);
      // Moves the origin so that painters keep using client coordinates; x equal to left lands on
      // pixel 0.
      SetWindowOrgEx(memory, left, top, nullptr);
      target = memory;
    } else if (memory) {
      DeleteDC(memory);
      memory = nullptr;
    }
  }
  // Valid only while the painters run, and cleared before the memory DC is deleted.
  view->painterDC = target;
  if (eventsVisible) TvPaint_ClippedEventArea(view, target, RECT{left, top, paint.right, paint.bottom});
  TvPaint_OtherPanes(view, target);
  view->painterDC = nullptr;
  if (memory) {
    // Copies just the requested rectangle; the extra pixels from the alignment stay behind.
    BitBlt(dc, paint.left, paint.top, paint.right - paint.left, paint.bottom - paint.top, memory, paint.left, paint.top,
           SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
}

// Makes the buffer fit the whole client or the event area, depending on purpose. On FALSE there is
// no buffer, as an old one of another size has already been freed.
BOOL TrackView_PrepareBackBuffer(tKVTRACKVIEW* view, int purpose) {
  const RECT cover = purpose == kTvPaintWholeClient ? RECT{0, 0, view->clientWidth, view->clientHeight}
                                                    : TrackView_EventRect(view);
  const int width = cover.right - cover.left, height = cover.bottom - cover.top;
  // Set even if the allocation fails, which is how TrackView_Paint tells a failed attempt from
  // none.
  view->backPurpose = purpose;
  if (view->backDC && view->backWidth == width && view->backHeight == height) return TRUE;
  if (view->backDC) {
    // The DC's first bitmap goes back in before ours is deleted, as a selected bitmap cannot be
    // freed.
    SelectObject(view->backDC, view->backOldBitmap);
    DeleteObject(view->backBitmap);
    DeleteDC(view->backDC);
    view->backDC = nullptr;
    view->backBitmap = nullptr;
  }
  if (!view->window || width <= 0 || height <= 0) return FALSE;
  HDC screen = GetDC(view->window);
  view->backDC = CreateCompatibleDC(screen);
  view->backBitmap = view->backDC ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  ReleaseDC(view->window, screen);
  if (!view->backBitmap) {
    if (view->backDC) DeleteDC(view->backDC);
    view->backDC = nullptr;
    return FALSE;
  }
  view->backOldBitmap = static_cast<HBITMAP>(SelectObject(view->backDC, view->backBitmap));
  view->backWidth = width;
  view->backHeight = height;
  view->backLayoutChanged = TRUE;
  PatBlt(view->backDC, 0, 0, width, height, BLACKNESS);
  if (view->font) SelectObject(view->backDC, view->font);
  // Comes after the fill, which uses plain bitmap coordinates. From here client coordinates work:
  // if the cover starts at x 40, client x 40 is pixel 0.
  SetViewportOrgEx(view->backDC, -cover.left, -cover.top, nullptr);
  return TRUE;
}

void TrackView_FreeBackBuffer(tKVTRACKVIEW* view) {
  // Reset even without a buffer, so that a later fast draw paint may prepare one again.
  view->backPurpose = 0;
  if (!view->backDC) return;
  SelectObject(view->backDC, view->backOldBitmap);
  DeleteObject(view->backBitmap);
  DeleteDC(view->backDC);
  view->backDC = nullptr;
  view->backBitmap = nullptr;
  view->backOldBitmap = nullptr;
  view->backWidth = view->backHeight = 0;
}

void TrackView_BeginFastDraw(tKVTRACKVIEW* view) {
  if (!view) return;
  view->state |= KVTVS_USERSCROLLED;
  if (view->state & KVTVS_FASTDRAW) return;
  TrackView_PrepareBackBuffer(view, kTvPaintWholeClient);
  // This must paint now, while the fast draw bit is still clear, since it fills the new buffer
  // with the current image. With the bit already set the tool's paint would be skipped and the
  // frozen event area would lack its content.
  if (view->window) RedrawWindow(view->window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  view->state |= KVTVS_FASTDRAW;
}

void TrackView_DropBackBuffer(tKVTRACKVIEW* view) {
  if (!view) return;
  // A buffer made without fast draw is kept; only the frozen one is freed. The view is then
  // repainted in full.
  if (view->state & KVTVS_FASTDRAW) TrackView_FreeBackBuffer(view);
  view->state &= ~KVTVS_FASTDRAW;
  TrackView_Invalidate(view, KVTVI_ALL);
}

void TrackView_DrawDragFeedback(tKVTRACKVIEW* view, const RECT* rect, DWORD id,
                                void (*draw)(tKVTRACKVIEW*, HDC, const RECT*, int), const RECT* clip) {
  if (!rect) id = 0;
  // The same id means nothing to do, even if the rectangle differs, so a caller moving the
  // feedback must pass a new id. A null rectangle counts as id 0, which just erases.
  if (id == view->feedbackId) return;
  TvPaint_EraseFeedback(view);
  if (id == 0 || !view->window) return;
  view->feedbackId = id;
  // The rectangle and clip are copied because erasing needs them later, when the caller's own may
  // be gone. The callback must stay valid until then.
  view->feedbackRect = *rect;
  view->feedbackDraw = draw;
  view->feedbackHasClip = clip != nullptr;
  if (clip) view->feedbackClip = *clip;
  HDC dc = GetDC(view->window);
  const int saved = SaveDC(dc);
  if (clip) IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
  RECT r = *rect;
  if (draw)
    draw(view, dc, &r, 1);
  else
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  RestoreDC(dc, saved);
  ReleaseDC(view->window, dc);
  g_tvPaintFeedbackWindow = view->window;
}

void TrackView_Refresh(tKVTRACKVIEW* view) {
  if (!view || !view->window) return;
  // This only marks the window as invalid, so the repaint comes later and sees the layout made by
  // the next call.
  TrackView_Invalidate(view, KVTVI_ALL);
  TrackView_Relayout(view);
}
