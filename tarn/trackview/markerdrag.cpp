// A marker dragged on its bar after the press (trackview_bardrag.cpp sets
// the limits and opens the undo step): each step moves the marker, a
// region's start or its end to the snapped time under the mouse, or for a
// tempo-changing drag matches the tempo; the end sorts the list and closes
// the step, rolled back when the drag was cancelled.
#include "trackview/markerdrag.h"

#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"
#include "trackview/markerripple.h"
#include "trackview/tempomatch.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "project/undo/undotypes.h"

namespace {

constexpr DWORD kMkDragInvalidateBars = 1023;
constexpr DWORD kMkDragDirtyMarkers = 0x80;

// A tempo-changing drag holds one step of its own from its first change to
// its end, so that its many matches undo together and nothing before it folds in.
bool g_mkDragTempoStep = false;

int MkDrag_ByPosition(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG x = static_cast<const _kvtarnmarker*>(a)->position, y = static_cast<const _kvtarnmarker*>(b)->position;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The marker's start in ticks.
LONGLONG MkDrag_StartTicks(const tKVTRACKVIEW* view, const _kvtarnmarker* m) {
  if (!(m->flags & KVMARKER_ABSOLUTETIME) || !view->project) return m->position;
  return TempoMapTimeToTicks(Project_GetTempoMap(view->project), m->position);
}

// Moves what the drag holds so that it stands at `target` (ticks); true when it moved.
bool MkDrag_Apply(tKVTRACKVIEW* view, _kvtarnmarker* m, LONGLONG target) {
  const LONGLONG start = MkDrag_StartTicks(view, m);
  if (m->flags & KVMARKER_DRAGGEDEND) {
    if (m->flags & KVMARKER_DRAGALT) {
      const LONGLONG delta = target - (start + m->length);
      if (delta) TrackView_MoveMarkerBy(m, view->project, delta);
      return delta != 0;
    }
    const LONGLONG length = std::max<LONGLONG>(0, target - start);
    if (length == m->length) return false;
    m->length = length;
    return true;
  }
  const LONGLONG delta = target - start;
  if (!delta) return false;
  TrackView_MoveMarkerBy(m, view->project, delta);
  // A region dragged by its start keeps its end unless it moves whole.
  if ((m->flags & KVMARKER_REGION) && !(m->flags & KVMARKER_DRAGALT)) m->length = std::max<LONGLONG>(0, m->length - delta);
  return true;
}

// The tempo before the dropped tick changes so that the tick falls on the
// marker's own time: the marker keeps its time and follows the mouse.
void MkDrag_MatchTempo(tKVTRACKVIEW* view, _kvtarnmarker* m, LONGLONG target) {
  if (!view->project) return;
  if (!g_mkDragTempoStep && SUCCEEDED(Undo_Begin(view->project, kUndoTypeModifyTempoKeyChange, nullptr))) {
    g_mkDragTempoStep = true;
    Undo_RecordTempo(view->project, 0, kUndoKindTempoHeader);
    Undo_RecordTempo(view->project, 0, kUndoKindTempoEvents);
  }
  if (SUCCEEDED(Tempo_Match(view->project, view, target, m->position, FALSE, FALSE, FALSE, 0, nullptr)) &&
      g_mkDragTempoStep)
    Undo_MarkChanged(view->project);
}

}  // namespace

void MarkerDrag_Step(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, BOOL noSnap) {
  _kvtarnmarker* m = view->dragMarker;
  if (!m) return;
  x = std::clamp<int>(x, pane->rect.left, pane->rect.right);
  const LONGLONG time = TrackView_TimeAtX(view, x) - view->barDragGrab;
  LONGLONG offset = std::clamp(time - view->barDragAnchor, view->barDragMin, view->barDragMax);
  if (!noSnap) {
    // Time markers that keep their time snap to the ruler's marks, not the grid.
    const BOOL rulerMarks = (m->flags & KVMARKER_ABSOLUTETIME) && !(m->flags & KVMARKER_DRAGTEMPO);
    offset = TrackView_SnapTimeRuler(view, view->barDragAnchor + offset, rulerMarks) - view->barDragAnchor;
    offset = std::clamp(offset, view->barDragMin, view->barDragMax);
  }
  if (offset == view->barDragOffset) return;
  const LONGLONG target = view->barDragAnchor + offset;
  if (m->flags & KVMARKER_DRAGTEMPO) MkDrag_MatchTempo(view, m, target);
  else if (MkDrag_Apply(view, m, target) && view->project) Undo_MarkChanged(view->project);
  view->barDragOffset = offset;
  TrackView_Invalidate(view, kMkDragInvalidateBars);
}

void MarkerDrag_End(tKVTRACKVIEW* view, int pane, BOOL cancelled) {
  _kvtarnmarker* m = view->dragMarker;
  if (!m) return;
  const bool tempo = (m->flags & KVMARKER_DRAGTEMPO) != 0;
  m->flags &= ~KVMARKER_DRAGFLAGS;
  if (!cancelled)
    if (tKVLIST* list = TrackView_CallPaneTimeScale(view, pane)) KvList_Sort(list, 0, MkDrag_ByPosition);
  view->dragMarker = nullptr;
  view->hotMarker = nullptr;
  // A cancelled drag rolls its step back: the undo journal puts the list back as it was.
  if (view->project && (!tempo || g_mkDragTempoStep)) Undo_End(view->project, cancelled ? 1 : 0);
  g_mkDragTempoStep = false;
  if (view->project) Project_SetDirty(view->project, kMkDragDirtyMarkers);
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kMkDragInvalidateBars);
}

void MarkerDrag_Click(tKVTRACKVIEW* view, DWORD hitCode, DWORD keys) {
  _kvtarnmarker* m = view->dragMarker;
  if (!m) return;
  const bool tempo = (m->flags & KVMARKER_DRAGTEMPO) != 0;
  m->flags &= ~KVMARKER_DRAGFLAGS;
  LONGLONG at = MkDrag_StartTicks(view, m);
  if ((hitCode & 0xFFFF) == KVTVH_REGIONEND) at += m->length;
  view->dragMarker = nullptr;
  // The press's step recorded the list but changed nothing: it leaves no entry.
  if (view->project && !tempo) Undo_End(view->project, 0);
  DWORD flags = KVTVSEL_SEEK;
  if (keys & MK_CONTROL) flags |= KVMARKERDRAG_CURSOR_CTRL;
  if (keys & MK_SHIFT) flags |= KVMARKERDRAG_CURSOR_SHIFT;
  TrackView_SetCursor(view, at, flags);
}
