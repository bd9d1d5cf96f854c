// The view and its project: binding a project that becomes current, and the
// reaction to the two update words the frame hands over after each message.
#include <algorithm>

#include "host/services.h"
#include "project/project.h"
#include "project/project_queries.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

// Program update bit: snapping or the grid changed.
constexpr DWORD kTvBindUpdateGrid = 0x4000;
constexpr DWORD kTvBindUpdateTrackList = 0x1000;
// Word 1 (the program's word) bits.
constexpr DWORD kTvBindW1Tempo = 0x800;
constexpr DWORD kTvBindW1Format = 0x2;
constexpr DWORD kTvBindW1GrowEnd = 0x80;
constexpr DWORD kTvBindW1Peaks = 0x200;
constexpr DWORD kTvBindW1Layout = 0x10;
constexpr DWORD kTvBindW1DragIgnored = 0x1802;
// Word 2 (the project's word) bits.
constexpr DWORD kTvBindW2Length = 0x20800;
constexpr DWORD kTvBindW2LengthAlsoEnds = 0x800;
constexpr DWORD kTvBindW2Timeline = 0x2C40000;
constexpr DWORD kTvBindW2Rows = 0xA;
constexpr DWORD kTvBindW2Events = 0x44;
constexpr DWORD kTvBindW2Order = 0x100;
constexpr DWORD kTvBindW2Layout = 0x80;
constexpr DWORD kTvBindW2TimeBase = 0x200000;
constexpr DWORD kTvBindW2Colours = 0x3803000;
constexpr DWORD kTvBindW2DragIgnored = 0x10421000;
constexpr DWORD kTvBindW2PlayStates = 0x18000;
constexpr DWORD kTvBindW2Selection = 0x10002;
constexpr DWORD kTvBindW2ClearMarks = 0x1;
constexpr DWORD kTvBindW2Buses = 0x83000;
// Word 2 bits a trim drag may leave out, and those of event fields only.
constexpr DWORD kTvBindW2TrimIgnored = 0x4;
constexpr DWORD kTvBindW2EventFields = 0x60;
// The timeline of a new project: 16 measures of 4/4.
constexpr LONGLONG kTvBindDefaultLength = 16LL * 4 * KVTEMPO_TICKSPERQUARTER;

LONGLONG TvBind_DefaultLength() {
  const tKVTVSERVICES& s = TrackView_Services();
  return s.defaultProjectLength ? s.defaultProjectLength() : kTvBindDefaultLength;
}

void TvBind_RecomputeGrid(tKVTRACKVIEW* view) {
  TrackView_SetGridInterval(view, 0);
  Host_PostAppUpdate(kTvBindUpdateGrid);
}

}  // namespace

void TrackView_UpdateProjectLength(tKVTRACKVIEW* view) {
  LONGLONG end = TvBind_DefaultLength();
  if (view->project) {
    // A quarter of the project's length beyond its end keeps its last event off the edge.
    const LONGLONG length = std::max<LONGLONG>(0, Project_GetLengthTicks(view->project));
    end = std::max(end, length + length / 4);
  }
  end = std::max(end, view->contentEnd);
  TrackView_SetProjectLength(view, end);
  // The rows' content height is the vertical range.
  if (view->trackList) TrackList_RefreshScroll(view);
}

namespace {

// The bars' marker sources: the project's lists (none without a project).
void TvBind_SetSources(tKVTRACKVIEW* view, tKVPROJECT* project) {
  view->defaultSource = project ? project->adapters[0] : nullptr;
  view->paneSources[KVTV_PANE_TIMEMARKERS] = project ? project->adapters[1] : nullptr;
  view->paneSources[KVTV_PANE_COMMANDS] = project ? project->adapters[2] : nullptr;
  view->paneSources[KVTV_PANE_CDTRACKS] = project ? project->adapters[3] : nullptr;
  view->paneSources[KVTV_PANE_TEMPO] = project ? project->adapters[4] : nullptr;
  view->markerOwner = nullptr;
  view->hotMarker = view->dragMarker = nullptr;
  if (view->snapTimes) TrackView_RebuildMarkerBars(view);
}

}  // namespace

void TrackView_SetProject(tKVTRACKVIEW* view, tKVPROJECT* project) {
  view->project = project;
  TvBind_SetSources(view, project);
  view->focusTrack = 0;
  view->hotRow = -1;
  view->hotBusIndex = -1;
  TvBind_RecomputeGrid(view);
  TrackView_CollectSelectedEvents(view);
  TrackView_ClearSelectionHistory(view);
  if (view->window) TrackView_BindEnvelopeEditor(view, view->window);
  view->state &= ~0x80000u;
  TrackView_SetProjectLength(view, TvBind_DefaultLength());
  TrackView_UpdateProjectLength(view);
  TrackView_SetCursorAndSelection(view, 0, 0, KVTVSEL_SEEK | KVTVSEL_NOHISTORY);
  TrackView_ScrollPage(view, 15);
  LONGLONG start = 0, end = 0;
  if (project) Project_GetTimeSelection(project, &start, &end);
  TrackView_SetLoopRegion(view, start, end - start, FALSE);
  TrackView_DrawDragFeedback(view, nullptr, 0, nullptr, nullptr);
  TrackView_LayoutRows(view);
  TrackView_Invalidate(view, KVTVI_ALL);
}

namespace {

// The rows from the first visible one until one starts at the area's bottom.
void TvBind_InvalidateVisibleRows(tKVTRACKVIEW* view) {
  const RECT& area = TrackView_EventRect(view);
  for (size_t i = static_cast<size_t>(std::max(0, view->firstRow)); i < view->rows.size(); ++i) {
    const RECT& r = view->rows[i].full;
    if (r.top >= area.bottom) break;
    if (view->window && r.bottom > r.top) InvalidateRect(view->window, &r, FALSE);
  }
  view->aux |= KVTVA_REPAINT;
}

}  // namespace

void TrackView_RepaintForDrag(tKVTRACKVIEW* view, DWORD word1, DWORD word2) {
  const int mode = view->dragMode;
  const bool trim = mode == 6 || mode == 7 || mode == 25 || mode == 26 || mode == 27;
  const DWORD relevant2 = word2 & ~(kTvBindW2DragIgnored | (trim ? kTvBindW2TrimIgnored : 0u));
  const DWORD relevant1 = word1 & ~kTvBindW1DragIgnored;
  if (mode == 0 && (word1 & kTvBindW1GrowEnd) && (relevant2 & ~kTvBindW2Events) == 0 &&
      relevant1 == kTvBindW1GrowEnd)
    return;
  // During a move or a trim a change to event fields repaints the rows only.
  if ((mode == 4 || trim || mode == 30) && (relevant2 & ~kTvBindW2EventFields) == 0 && relevant1 == 0) {
    TvBind_InvalidateVisibleRows(view);
    return;
  }
  TrackView_Invalidate(view, 0);
}

void TrackView_OnUpdate(tKVTRACKVIEW* view, DWORD word1, DWORD word2) {
  if (!view) return;
  if (word1 & kTvBindW1Tempo) Host_PostAppUpdate(kTvBindUpdateTrackList);
  if (word2 & kTvBindW2PlayStates) {
    const BOOL changed = view->project && Project_UpdateEffectiveMutes(view->project);
    TrackView_Invalidate(view, changed ? KVTVI_ALL : 0x13FF);
  }
  if (word2 & kTvBindW2Selection) TrackView_CollectSelectedEvents(view);
  // Any change of the project may be an undo that put mix values back:
  // the headers' sliders show the tracks again, and rows may have come or gone.
  if ((word2 & ~kTvBindW2PlayStates) && view->trackList) {
    TrackHeader_ReloadAllSliders(view);
    TrackHeader_LoadAllPanControls(view);
    TrackList_RefreshScroll(view);
  }
  if ((word2 & kTvBindW2Length) && view->project) {
    Project_UpdateLength(view->project, (word2 & kTvBindW2LengthAlsoEnds) != 0);
    TrackView_MarkForRepaint(view);
  }
  if ((word2 & kTvBindW2ClearMarks) && view->project) Project_ClearAllEventMarks(view->project);
  if (word1 & kTvBindW1Format) {
    TvBind_RecomputeGrid(view);
    TrackView_Relayout(view);
  }
  if (word2 & kTvBindW2Timeline) {
    if ((word1 & kTvBindW1GrowEnd) && view->visibleLength != 0) {
      // The end grows to the next whole view past the project, never shrinks.
      const LONGLONG length = view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
      const LONGLONG grown = (length / view->visibleLength + 1) * view->visibleLength;
      if (grown > view->projectEnd) TrackView_SetProjectLength(view, grown);
    }
    TrackView_UpdateProjectLength(view);
    TrackView_Invalidate(view, KVTVI_TRACKLIST);
  } else if ((word2 & kTvBindW2Rows) || (word1 & kTvBindW1Peaks)) {
    TrackView_LayoutRows(view);
    TrackView_Invalidate(view, 0x3FF);
    Host_PostAppUpdate(kTvBindUpdateTrackList);
  } else if (word2 & (kTvBindW2Events | kTvBindW2Order)) {
    TrackView_RepaintForDrag(view, word1, word2);
  }
  if ((word2 & kTvBindW2Layout) || (word1 & kTvBindW1Layout)) {
    TrackView_Relayout(view);
    TrackView_InvalidateAll(view, 1);
  }
  if (word2 & kTvBindW2TimeBase) {
    if (view == TrackView_Main() && view->snapTimes) TrackView_RebuildMarkerBars(view);
    if (view->project) Project_UpdateLength(view->project, TRUE);
    TrackView_Relayout(view);
    TrackView_InvalidateAll(view, 1);
  }
  if (word2 & kTvBindW2Buses) TrackView_Invalidate(view, KVTVI_TRACKLIST);
  if ((word2 & kTvBindW2Colours) || (word1 & kTvBindW1Format)) {
    if (view->ext) view->ext->flags |= 1;
    TrackView_MarkForRepaint(view);
    TrackView_Invalidate(view, KVTVI_TRACKLIST);
  }
  if (word1 & (0x8 | 0x1000)) TrackView_Invalidate(view, 0x83FF);
  if (word1 & 0x14000) TrackView_Invalidate(view, KVTVI_ALL);
  if (word2 & 0x20000000) TrackView_Invalidate(view, KVTVI_ALL);
  if (word1 & 0x40000) TrackView_Invalidate(view, 0x5);
}

void TrackView_CollectSelectedEvents(tKVTRACKVIEW* view) {
  view->selectedEvents.clear();
  if (!view->project) return;
  ProjectLock projectLock(view->project, ProjectLock::kRead);
  tKVLIST* tracks = Project_GetTrackList(view->project);
  for (LONG t = 0; tracks && t < tracks->count; ++t) {
    const tKVTRACK* track = static_cast<tKVTRACK**>(tracks->items)[t];
    tKVLIST* events = track->events;
    for (LONG i = 0; events && i < events->count; ++i) {
      tKVEVENT* e = static_cast<tKVEVENT**>(events->items)[i];
      if (e->flags & KVEVENTF_SELECTED) view->selectedEvents.push_back(e);
    }
  }
}
