// Drags that start on the marker bars: the loop region (whole, start or
// end) and a marker or a region's end, with the limits that keep them on
// the timeline; and the loop ends set from the edit position.
#include <algorithm>
#include <iterator>

#include "project/project.h"
#include "project/undo/undo.h"
#include "tracks/listadapter.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/trackview.h"

namespace {

// Selection flags of a loop drag: the loop follows quietly, or with history too.
constexpr DWORD kTvDragSelQuiet = 0x20;
constexpr DWORD kTvDragSelLoud = 0x60;
constexpr DWORD kTvDragInvalidateLoop = 0x8011;
constexpr DWORD kTvDragInvalidateBars = 20;
constexpr DWORD kTvDragSelFromCursor = 33;
// Undo types of a marker drag, and the list kinds recorded.
constexpr DWORD kTvDragUndoRegions = 8;
constexpr DWORD kTvDragUndoTimeMarkers = 16;
constexpr DWORD kTvDragUndoCommands = 84;
constexpr DWORD kTvDragUndoCdTracks = 88;
constexpr DWORD kTvDragUndoMarkers = 7;

// Mode 1 counts only while a selection exists; modes 2 and 4 follow without one.
bool TvDrag_SelectionFollows(const tKVTRACKVIEW* view) {
  return view->loopFollowsSelection == 2 || view->loopFollowsSelection == 4 ||
         (view->loopFollowsSelection == 1 && view->selection != 0);
}

// Unlike the drag's test above, mode 4 does not count here, so in that mode the loop ends are set
// directly.
bool TvDrag_FollowsOnSet(const tKVTRACKVIEW* view) {
  return view->loopFollowsSelection == 2 || (view->loopFollowsSelection == 1 && view->selection != 0);
}

// The limits are offsets from the anchor, not timeline positions. With a loop from 100 to 140 on a
// timeline of 200, the start may move by -100 to 40, the end by -40 to 60 and the whole loop by
// -100 to 60.
void TvDrag_LoopLimits(tKVTRACKVIEW* view) {
  const LONGLONG end = TrackView_TimelineEnd(view);
  const LONGLONG start = view->loopStart, length = view->loopLength;
  switch (view->barDragCode) {
    case KVTVH_LOOPSTART:
      view->barDragAnchor = start;
      view->barDragMin = -start;
      view->barDragMax = length;
      break;
    case KVTVH_LOOPEND:
      view->barDragAnchor = start + length;
      view->barDragMin = -length;
      view->barDragMax = end - start - length;
      break;
    default:
      view->barDragAnchor = start;
      view->barDragMin = -start;
      view->barDragMax = end - start - length;
      break;
  }
  // Zero must stay inside the range, since std::clamp needs its lower bound not above its upper
  // one. A loop from 90 to 110 on a timeline of 100 would otherwise get an upper limit of -10.
  view->barDragMin = std::min<LONGLONG>(view->barDragMin, 0);
  view->barDragMax = std::max<LONGLONG>(view->barDragMax, 0);
}

LONGLONG TvDrag_EditPosition(const tKVTRACKVIEW* view) {
  return (view->state & KVTVS_PLAYING) ? view->playPosition : view->cursor;
}

// The region flag is tested first, so a region gets the region type whatever bar it lies on.
DWORD TvDrag_UndoType(tKVTRACKVIEW* view, int pane, const _kvtarnmarker* marker) {
  if (marker->flags & KVMARKER_REGION) return kTvDragUndoRegions;
  switch (TrackView_BarListKind(view, pane)) {
    case 2: return kTvDragUndoTimeMarkers;
    case 3: return kTvDragUndoCommands;
    case 5: return kTvDragUndoCdTracks;
    default: return kTvDragUndoMarkers;
  }
}

void TvDrag_RecordList(tKVTRACKVIEW* view, int pane) {
  // Stretch markers belong to the focus track, so the track is recorded instead of a marker list.
  if (TrackView_ShowsFocusTrackMarkers(view, pane)) {
    tKVLISTADAPTER* owner = view->markerOwner;
    Undo_RecordTrack(view->project, static_cast<tKVTRACK*>(owner->target), kUndoKindStretchMarkers, 0);
    return;
  }
  static constexpr DWORD kKinds[] = {kUndoKindMarkers, 0, kUndoKindMarkers2, kUndoKindCommandMarkers, 0,
                                     kUndoKindCdMarkers};
  // The bar's whole list, so that a drag's sorting undoes too.
  const int kind = TrackView_BarListKind(view, pane);
  // The table is indexed by list kind; its zero entries, and kinds outside it, record nothing.
  if (kind >= 0 && kind < static_cast<int>(std::size(kKinds)) && kKinds[kind])
    Undo_RecordMarker(view->project, nullptr, kKinds[kind]);
}

}  // namespace

LONGLONG TrackView_TimelineEnd(const tKVTRACKVIEW* view) { return std::max<LONGLONG>(0, view->projectEnd); }

void TrackView_BeginBarLoopDrag(tKVTRACKVIEW* view, int x, int, DWORD hitCode) {
  if (view->window) SetCapture(view->window);
  view->dragMode = 1;
  // Decided once at the press and kept as a state bit, so TrackView_LoopDragTo treats every step
  // of one drag alike.
  if (TvDrag_SelectionFollows(view)) view->state |= KVTVS_SELFOLLOWSLOOP;
  else view->state &= ~KVTVS_SELFOLLOWSLOOP;
  // Must be set before the limits are taken, which switch on it.
  view->barDragCode = hitCode & 0xFFFF;
  TvDrag_LoopLimits(view);
  // Keeping the distance from pointer to anchor stops the edge from jumping at the first move.
  // Anchor 960 pressed at 970 gives 10, so a pointer at 1000 means an offset of 30.
  view->barDragGrab = TrackView_TimeAtX(view, x) - view->barDragAnchor;
  view->barDragOffset = 0;
}

LONGLONG TrackView_LoopDragTo(tKVTRACKVIEW* view, LONGLONG time, BOOL noSnap, BOOL quiet) {
  LONGLONG offset = time - view->barDragGrab - view->barDragAnchor;
  // An empty region turns round when one of its ends is dragged past the other.
  if (view->loopLength == 0) {
    const double half = view->gridInterval / 2;
    if (view->barDragCode == KVTVH_LOOPSTART && offset > half) {
      view->barDragCode = KVTVH_LOOPEND;
      TvDrag_LoopLimits(view);
    } else if (view->barDragCode == KVTVH_LOOPEND && offset < -half) {
      view->barDragCode = KVTVH_LOOPSTART;
      TvDrag_LoopLimits(view);
    }
  }
  offset = std::clamp(offset, view->barDragMin, view->barDragMax);
  if (!noSnap) {
    // The position is snapped, not the offset, because grid lines are fixed on the timeline. With
    // anchor 100 and offset 130, a snap from 230 to 240 gives offset 140.
    offset = TrackView_SnapTickToGrid(view, view->barDragAnchor + offset) - view->barDragAnchor;
    // The nearest grid line may lie beyond a limit, so the limit wins over the grid.
    offset = std::clamp(offset, view->barDragMin, view->barDragMax);
  }
  const LONGLONG end = TrackView_TimelineEnd(view);
  LONGLONG start = view->loopStart, length = view->loopLength;
  const LONGLONG target = view->barDragAnchor + offset;
  switch (view->barDragCode) {
    case KVTVH_LOOPSTART: {
      // The loop's end stays put and the length takes up the change: dragging the start of 100 to
      // 140 to 120 leaves a length of 20.
      const LONGLONG loopEnd = start + length;
      start = std::clamp<LONGLONG>(target, 0, std::max<LONGLONG>(0, loopEnd));
      length = loopEnd - start;
      break;
    }
    case KVTVH_LOOPEND:
      length = std::clamp<LONGLONG>(target, start, std::max(start, end)) - start;
      break;
    default:
      // The length is kept; a loop longer than the timeline is held at 0.
      start = std::clamp<LONGLONG>(target, 0, std::max<LONGLONG>(0, end - length));
      break;
  }
  if (start != view->loopStart || length != view->loopLength) {
    view->loopStart = start;
    view->loopLength = length;
    TrackView_Invalidate(view, kTvDragInvalidateLoop);
    if (view->state & KVTVS_SELFOLLOWSLOOP) {
      // A negative selection has the cursor at its right end. Dragging the loop's end keeps it so:
      // start 100 and length 40 become cursor 140 and selection -40.
      const bool backwards = view->barDragCode == KVTVH_LOOPEND && view->selection < 0;
      const DWORD flags = quiet ? kTvDragSelQuiet : kTvDragSelLoud;
      if (backwards) TrackView_SetCursorAndSelection(view, start + length, -length, flags);
      else TrackView_SetCursorAndSelection(view, start, length, flags);
    } else {
      if (view->owner && view->owner->loopChanged) view->owner->loopChanged(view, 0);
      TrackView_Invalidate(view, kTvDragInvalidateBars);
    }
  }
  view->barDragOffset = offset;
  return offset;
}

void TrackView_SetLoopStartHere(tKVTRACKVIEW* view) {
  if (TvDrag_FollowsOnSet(view)) {
    if (!(view->state & KVTVS_PLAYING)) return;
    // The right end of the selection whichever way it runs; with no selection the result is empty
    // at the play position.
    const LONGLONG hi = view->selection != 0 ? std::max(view->cursor, view->cursor + view->selection) : view->playPosition;
    TrackView_SetCursorAndSelection(view, view->playPosition, hi - view->playPosition, kTvDragSelLoud);
    return;
  }
  const LONGLONG p = TvDrag_EditPosition(view);
  const LONGLONG loopEnd = view->loopStart + view->loopLength;
  // A loop end at or after the position stays; otherwise the loop moves whole. For 100 to 140,
  // position 120 gives length 20, while 200 keeps 40.
  LONGLONG length = loopEnd >= p ? loopEnd - p : view->loopLength;
  length = std::clamp<LONGLONG>(length, 0, std::max<LONGLONG>(0, TrackView_TimelineEnd(view) - p));
  TrackView_SetLoopRegion(view, p, length, TRUE);
}

void TrackView_SetLoopEndHere(tKVTRACKVIEW* view) {
  if (TvDrag_FollowsOnSet(view)) {
    if (!(view->state & KVTVS_PLAYING)) return;
    TrackView_SetCursorAndSelection(view, view->cursor, view->playPosition - view->cursor, kTvDragSelFromCursor);
    return;
  }
  const LONGLONG p = TvDrag_EditPosition(view);
  // The mirror case: for a loop from 100 to 140, position 120 keeps start 100, while 60 moves the
  // loop to 20 to 60. At 30 the start would be -10, so it is held at 0 and the length shrinks to
  // 30.
  LONGLONG start = view->loopStart > p ? p - view->loopLength : view->loopStart;
  start = std::clamp<LONGLONG>(start, 0, std::min(p, TrackView_TimelineEnd(view)));
  TrackView_SetLoopRegion(view, start, p - start, TRUE);
}

void TrackView_BeginMarkerDrag(tKVTRACKVIEW* view, int pane, _kvtarnmarker* marker, int x, int, BOOL endFlag) {
  if (!marker) return;
  if (view->window) SetCapture(view->window);
  view->dragMarker = marker;
  const bool absolute = (marker->flags & KVMARKER_ABSOLUTETIME) != 0;
  const KvTarn_TempoMap* map = view->project ? Project_GetTempoMap(view->project) : nullptr;
  const LONGLONG end = TrackView_TimelineEnd(view);
  const bool alt = GetKeyState(VK_MENU) < 0;
  // Limits and grab distance are in ticks, so a position held as absolute time is converted first.
  LONGLONG anchor = absolute && map ? TempoMapTimeToTicks(map, marker->position) : marker->position;
  LONGLONG lo = -anchor, hi = end - anchor;
  bool tempoDrag = false;
  marker->flags &= ~KVMARKER_DRAGFLAGS;
  if ((marker->flags & KVMARKER_REGION) && endFlag) {
    anchor += marker->length;
    lo = -anchor;
    hi = end - anchor;
    marker->flags |= KVMARKER_DRAGGEDEND;
    // Alt lifts the limit at the region's other end. For a region from 100 to 140 the end may move
    // left by 40, or with Alt by 140.
    if (alt) marker->flags |= KVMARKER_DRAGALT;
    else lo = -marker->length;  // the end cannot pass the start
  } else if (marker->flags & KVMARKER_REGION) {
    marker->flags |= KVMARKER_DRAGGED;
    if (alt) marker->flags |= KVMARKER_DRAGALT;
    else hi = marker->length;
  } else if (absolute && alt && map) {
    // The marker adjusts the tempo between the tempo changes around it.
    marker->flags |= KVMARKER_DRAGTEMPO;
    tempoDrag = true;
    // The nearest tempo changes strictly before and after the marker bound it; one at its own tick
    // is ignored. With changes at 960 and 1920, a marker at 1200 may move by -240 to 720.
    LONGLONG before = 0, after = end;
    const LONG count = map->events ? map->events->count : 0;
    for (LONG i = 0; i < count; ++i) {
      const BYTE* item = static_cast<const BYTE*>(map->events->items) + static_cast<size_t>(i) * map->events->itemSize;
      const LONGLONG tick = reinterpret_cast<const KvTarn_TempoEvent*>(item)->tick;
      if (tick < anchor) before = std::max(before, tick);
      else if (tick > anchor) after = std::min(after, tick);
    }
    lo = before - anchor;
    hi = after - anchor;
  } else {
    marker->flags |= KVMARKER_DRAGGED;
  }
  view->barDragAnchor = anchor;
  view->barDragMin = lo;
  view->barDragMax = hi;
  view->barDragGrab = TrackView_TimeAtX(view, x) - anchor;
  view->barDragOffset = 0;
  // The list is recorded at the press, before any step moves the marker and before it is known
  // whether this is a click or a drag. A tempo drag opens no undo step here.
  if (!tempoDrag && view->project) {
    Undo_Begin(view->project, TvDrag_UndoType(view, pane, marker), nullptr);
    TvDrag_RecordList(view, pane);
  }
}
