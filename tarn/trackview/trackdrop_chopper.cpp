// A chopper selection dropped on the track view: over its own track's row a
// new event at the drop time plays that stretch of the media, replacing
// what it covers, as one undo step; over the track list or below the rows
// it becomes a new track of its own.
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kChopperDropDirty = 0x4;
constexpr int kChopperDropPathChars = 520;

HRESULT (*g_chopperWriter)(LPWSTR path, int capacity) = nullptr;
void (*g_chopperFocus)() = nullptr;

LONG ChopperDrop_IndexOf(const tKVTRACK* track, const tKVEVENT* event) {
  for (LONG i = 0; track->events && i < track->events->count; ++i)
    if (static_cast<tKVEVENT**>(track->events->items)[i] == event) return i;
  return -1;
}

}  // namespace

void TrackView_SetChopperWriter(HRESULT (*write)(LPWSTR path, int capacity)) { g_chopperWriter = write; }
void TrackView_SetChopperFocus(void (*focus)()) { g_chopperFocus = focus; }

bool TrackView_IsNewTrackZone(DWORD zone) { return zone == 5 || zone == 8 || zone == 9 || zone == 10; }

HRESULT TrackView_DropChopperSelection(tKVTRACKVIEW* view, const tKVCHOPPERDROP* item, LONGLONG time, DWORD zone) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || !item || !item->track || item->track->project != project || item->length <= 0 || zone == 0)
    return E_INVALIDARG;
  // A new track plays a file of its own: the chopper writes the selection.
  if (TrackView_IsNewTrackZone(zone)) {
    if (!g_chopperWriter) return E_NOTIMPL;
    WCHAR path[kChopperDropPathChars] = {};
    const HRESULT written = g_chopperWriter(path, kChopperDropPathChars);
    if (written != S_OK || !path[0]) return FAILED(written) ? written : S_FALSE;
    const HRESULT made = TrackView_MakeNewTrackLikeTrack(view, project, item->track, path, item->row, nullptr);
    // The musician goes on chopping.
    if (SUCCEEDED(made) && g_chopperFocus) g_chopperFocus();
    return made;
  }
  tKVTRACK* track = item->track;
  const LONGLONG at = time < 0 ? 0 : time;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUndoTypeAddEvent, u"tvDropOpDropChopper"));
  Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
  HRESULT hr;
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    // A one-shot track's piece comes as time and keeps it exactly.
    const BOOL inTime = Track_KeepsTimeLengths(track);
    const LONGLONG covered = inTime ? Track_TimeSpanToTicks(track, at, item->length) : item->length;
    tKVEVENT* e = nullptr;
    hr = covered > 0 ? Event_Create(&e, project, track, at, covered, item->offset) : E_INVALIDARG;
    if (SUCCEEDED(hr)) {
      if (inTime) e->length = item->length;
      Event_EditRange(project, track, at, at + covered, ChopperDrop_IndexOf(track, e), FALSE);
      Event_SetFlags(e, g_kvPrefs.noQuickfadesOnChopperEvents ? KVEVENTF_NOEDGEFADES : 0, KVEVENTF_NOEDGEFADES);
      Track_SortEvents(track);
      Undo_MarkChanged(project);
    }
  }
  Undo_End(project, FAILED(hr) ? 1 : 0);
  if (SUCCEEDED(hr)) {
    Project_SetDirty(project, kChopperDropDirty);
    TrackView_MarkForRepaint(view);
    if (view->window) TrackView_Invalidate(view, 0);
  }
  return hr;
}
