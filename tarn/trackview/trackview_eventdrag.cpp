// The primitives the event drags are built from: an offset drag's start
// with the limits of the event's media, moving the dragged events by a
// delta within limits, the drag's end, and the small queries of an event
// hit (deselection, tooltip, edge kind).
#include <algorithm>

#include <vector>

#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tracks/envelope_range.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kTvEvDragUndoOffset = 71;
constexpr LONGLONG kTvEvDragUnboundedLow = -(1LL << 62);
constexpr LONGLONG kTvEvDragUnboundedHigh = 1LL << 61;
constexpr LONGLONG kTvEvDragLoopLimit = 1LL << 61;
constexpr DWORD kTvEvDragUpdateEvents = 0x8;
constexpr DWORD kTvEvDragFadeHit = 0x300;
constexpr DWORD kTvEvDragSnapOffsetHit = 7;
constexpr int kTvEvDragTipChars = 256;

}  // namespace

int TrackView_BeginOffsetDrag(tKVTRACKVIEW* view) {
  tKVEVENT* event = view->editEvent;
  if (!view->editTrack || !event) return 0;
  view->dragDelta = 0;
  view->dragMin = kTvEvDragUnboundedLow;
  view->dragMax = kTvEvDragUnboundedHigh;
  view->pressMediaOffset = event->mediaOffset;
  if (Event_IsLooping(event)) {
    view->dragMin = -kTvEvDragLoopLimit;
    view->dragMax = kTvEvDragLoopLimit;
  } else {
    // The offset runs from 0 to where the event's end meets the media's
    // end: media exactly as long as the event leaves no room at all.
    LONGLONG before = 0, after = 0;
    Event_GetEdgeRoom(event, &before, &after);
    view->dragMin = -after;
    view->dragMax = before;
  }
  if (view->project) {
    Undo_Begin(view->project, kTvEvDragUndoOffset, u"Event Offset Change");
    Undo_RecordEvent(view->project, event, kUndoKindEvent, 0);
  }
  view->dragMax = std::max<LONGLONG>(view->dragMax, 0);
  view->dragMin = std::min<LONGLONG>(view->dragMin, 0);
  if (view->dragMin == 0 && view->dragMax == 0) {
    if (view->project) Undo_End(view->project, TRUE);
    return 0;
  }
  return 1;
}

LONGLONG TrackView_MoveDraggedEvents(tKVTRACKVIEW* view, LONGLONG delta, BOOL noSnap) {
  if (!noSnap) {
    const LONGLONG from = view->anchorTime - view->dragGrab;
    delta = TrackView_SnapTickToGrid(view, from + delta) - from;
  }
  delta = std::clamp(delta, view->dragMin, view->dragMax);
  if (delta == view->dragDelta) return delta;
  const LONGLONG step = delta - view->dragDelta;
  // Every start moves first and each track is sorted once afterwards: a
  // step of many events on a long track stays one pass per track.
  std::vector<tKVTRACK*> tracks;
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    for (tKVEVENT* event : view->dragSet) {
      if (!event) continue;
      event->start = std::max<LONGLONG>(0, event->start + step);
      if (event->track && (tracks.empty() || tracks.back() != event->track) &&
          std::find(tracks.begin(), tracks.end(), event->track) == tracks.end())
        tracks.push_back(event->track);
    }
    for (tKVTRACK* track : tracks) {
      Track_SortEvents(track);
      Track_MarkChanged(track, KVDIRTY_TRACKEVENTSMOVED);
      // Locked envelope points follow by the total delta (nothing without a begun follow).
      if (g_kvPrefs.lockEnvelopesToEvents) EnvEdit_ApplyFollow(track, delta);
    }
  }
  if (!tracks.empty() && view->project) Undo_MarkChanged(view->project);
  view->dragDelta = delta;
  return delta;
}

void TrackView_EndEventDrag(tKVTRACKVIEW* view, BOOL rollBack) {
  if (view->project) Undo_End(view->project, rollBack);
  TrackView_FreeBackBuffer(view);
}

void TrackView_DeselectEvent(tKVTRACKVIEW* view, tKVEVENT* event) {
  if (!event) return;
  auto& list = view->selectedEvents;
  list.erase(std::remove(list.begin(), list.end(), event), list.end());
  event->flags &= ~KVEVENTF_SELECTED;
  if (view->project) Project_SetDirty(view->project, kTvEvDragUpdateEvents);
}

int TrackView_EventTooltip(tKVTRACKVIEW* view, tKVEVENT* event, int, int, DWORD hitCode) {
  if (!event) return 0;
  // The fade curves' tooltips belong to the fade painter.
  if ((hitCode & kTvEvDragFadeHit) == kTvEvDragFadeHit) return 0;
  if (hitCode != kTvEvDragSnapOffsetHit) return 0;
  WCHAR time[KVTV_TIMETEXT_CHARS];
  TrackView_TicksToText(view, time, event->markerOffset, view->posFormat.format, 0);
  KvPrintF(view->tipText, kTvEvDragTipChars, u"Snap offset: %s", time);
  return 1;
}

int TrackView_EdgeKind(DWORD hitFlags) {
  switch (hitFlags) {
    case 1: return 2;
    case 2: return 1;
    case 4:
    case 5:
    case 6:
    case 7:
    case 768: return 3;
    default: break;
  }
  if (hitFlags & 0x2) return 1;
  if (hitFlags & 0x1) return 2;
  if (hitFlags & 0x4) return 3;
  if (hitFlags & 0x8) return 4;
  return 0;
}
