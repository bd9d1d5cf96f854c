// Time selections dragged on the bars and in the event area (by the grid
// or from marker to marker), and the jump from marker to marker.
#include <algorithm>

#include "tarnk/core/startup/timebase.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kTvSelDragQuiet = 0x20;
constexpr DWORD kTvSelDragMove = 0x60;
constexpr DWORD kTvSelDragDone = 0x61;
constexpr DWORD kTvSelDragCollapse = 0x21;
// A second backward jump this soon goes one marker further back.
constexpr DWORD kTvSelDragJumpBackMillis = 1000;

DWORD TvSelDrag_Now() {
  const tKVTVSERVICES& s = TrackView_Services();
  return s.millisec ? s.millisec() : KvGetMillisec();
}

LONGLONG TvSelDrag_End(const tKVTRACKVIEW* view) { return std::max<LONGLONG>(0, view->projectEnd); }

LONGLONG TvSelDrag_MarkerBefore(tKVTRACKVIEW* view, LONGLONG time) {
  return TrackView_StepSnapTime(view, time + 1, -1, nullptr);
}

LONGLONG TvSelDrag_MarkerAfter(tKVTRACKVIEW* view, LONGLONG time) {
  return TrackView_StepSnapTime(view, time, 1, nullptr);
}

void TvSelDrag_SetRange(tKVTRACKVIEW* view, LONGLONG a, LONGLONG b, DWORD flags) {
  const LONGLONG lo = std::min(a, b), hi = std::max(a, b);
  TrackView_SetCursorAndSelection(view, lo, hi - lo, flags);
}

}  // namespace

void TrackView_BeginSelectionAt(tKVTRACKVIEW* view, BOOL byMarkers, int x, DWORD hitCode) {
  view->state |= KVTVS_SELDRAG;
  if (byMarkers) view->state |= KVTVS_SELDRAGGRID;
  else view->state &= ~KVTVS_SELDRAGGRID;
  view->savedLoopStart = view->loopStart;
  view->savedLoopLength = view->loopLength;
  const LONGLONG time = TrackView_TimeAtX(view, x);
  if (byMarkers) {
    view->anchorTime = time;
    TvSelDrag_SetRange(view, TvSelDrag_MarkerBefore(view, time), TvSelDrag_MarkerAfter(view, time), kTvSelDragQuiet);
    return;
  }
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
  switch (hitCode & 0xFFFF) {
    case KVTVH_SELSTART: view->anchorTime = hi; break;
    case KVTVH_SELEND: view->anchorTime = lo; break;
    default:
      view->anchorTime = std::clamp<LONGLONG>(TrackView_SnapSelectionEdge(view, nullptr, time), 0, TvSelDrag_End(view));
      TrackView_SetCursorAndSelection(view, view->anchorTime, 0, kTvSelDragQuiet);
      break;
  }
}

void TrackView_DragSelectionTo(tKVTRACKVIEW* view, int x, int, BOOL finished) {
  const DWORD flags = finished ? kTvSelDragDone : kTvSelDragMove;
  const LONGLONG time = TrackView_TimeAtX(view, x);
  if (view->state & KVTVS_SELDRAGGRID) {
    // Both ends snap outwards to the markers around them.
    const bool right = time >= view->anchorTime;
    const LONGLONG anchor = right ? TvSelDrag_MarkerBefore(view, view->anchorTime) : TvSelDrag_MarkerAfter(view, view->anchorTime);
    const LONGLONG end = right ? TvSelDrag_MarkerAfter(view, time) : TvSelDrag_MarkerBefore(view, time);
    TvSelDrag_SetRange(view, anchor, end, flags);
    return;
  }
  LONGLONG t = GetKeyState(VK_SHIFT) < 0 ? time : TrackView_SnapSelectionEdge(view, nullptr, time);
  t = std::clamp<LONGLONG>(t, 0, TvSelDrag_End(view));
  TrackView_SetCursorAndSelection(view, t, view->anchorTime - t, flags);
}

void TrackView_EndSelectionDrag(tKVTRACKVIEW* view, int x, int y) {
  view->state &= ~KVTVS_SELDRAG;
  TrackView_DragSelectionTo(view, x, y, TRUE);
  view->state &= ~KVTVS_SELDRAGGRID;
}

void TrackView_FinishSelectionDrag(tKVTRACKVIEW* view, BOOL cancelled) {
  TrackView_StopAutoScroll(view);
  if (cancelled) {
    TrackView_CollapseSelection(view);
    return;
  }
  view->state &= ~KVTVS_SELDRAG;
  TrackView_SetCursorAndSelection(view, view->cursor, view->selection, kTvSelDragDone);
  view->state &= ~KVTVS_SELDRAGGRID;
}

void TrackView_CollapseSelection(tKVTRACKVIEW* view) {
  view->state &= ~(KVTVS_SELDRAG | KVTVS_SELDRAGGRID);
  TrackView_SetCursorAndSelection(view, view->cursor, 0, kTvSelDragCollapse);
  if (view->loopFollowsSelection == 1) TrackView_SetLoopRegion(view, view->savedLoopStart, view->loopLength, TRUE);
}

void TrackView_JumpToMarker(tKVTRACKVIEW* view, int direction, BOOL extend) {
  const LONGLONG from = TrackView_GetEditPos(view);
  const bool playing = (view->state & KVTVS_PLAYING) != 0;
  int steps = direction < 0 ? -1 : 1;
  if (playing && direction < 0) {
    const DWORD now = TvSelDrag_Now();
    if (view->lastJumpBackMillis != 0 && now - view->lastJumpBackMillis < kTvSelDragJumpBackMillis) steps = -2;
    view->lastJumpBackMillis = now;
  }
  const LONGLONG to = TrackView_StepSnapTime(view, from, steps, nullptr);
  if (playing) {
    if (view->queries && view->queries->seek) view->queries->seek(view, to);
    return;
  }
  TrackView_SetCursor(view, to, extend ? KVTVSEL_EXTEND : 0);
  TrackView_ScrollPage(view, 15);
}
