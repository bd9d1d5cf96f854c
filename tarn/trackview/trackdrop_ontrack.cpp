// Drops onto an existing track: a file dropped on a track's name replaces
// the track's media; a groove file applies its groove to the track from
// the drop time, or to the whole track when dropped on the track list.
#include "project/groovepool.h"
#include "project/groovepool_edits.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/track_units.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "shell/openlist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/groove_region.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/trackdrop.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kUndoGrooveDrop = 903;
constexpr DWORD kGrooveDropProjectDirty = 0x20000;
constexpr DWORD kGrooveDropRepaint = 0x1000;

const tKVOPENENTRY* GrooveDrop_Entry(tKVLIST* files) {
  for (LONG i = 0; i < OpenList_Count(files); ++i)
    if (const tKVOPENENTRY* entry = OpenList_At(files, i); entry && entry->kind == KVOPEN_KIND_GROOVE) return entry;
  return nullptr;
}

// The groove named after the file: one of that name in the pool is
// reloaded from the file once the user agrees, else the file joins the pool.
HRESULT GrooveDrop_Groove(tKVPROJECT* project, LPCWSTR path, tKVGROOVEREC** out) {
  *out = nullptr;
  WCHAR name[KVGROOVE_NAMECHARS];
  Path_GetTitle(name, path, KVGROOVE_NAMECHARS);
  tKVGROOVEREC* existing = nullptr;
  KV_RETURN_IF_FAILED(GroovePool_ConfirmReplace(project, name, &existing));
  if (!existing) return GroovePool_Acquire(path, project, out);
  Undo_RecordGroove(project, kUndoKindGroove, existing);
  KV_RETURN_IF_FAILED(Groove_SetSourceFile(existing, path));
  *out = existing;
  return S_OK;
}

HRESULT GrooveDrop_Apply(tKVTRACKVIEW* view, tKVLIST* files, const tKVDROPGROOVE* at) {
  tKVPROJECT* project = view->project;
  const tKVOPENENTRY* entry = GrooveDrop_Entry(files);
  if (!project || !entry) return E_INVALIDARG;
  tKVTRACK* track = at->track;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUndoGrooveDrop, nullptr));
  tKVGROOVEREC* groove = nullptr;
  HRESULT hr = GrooveDrop_Groove(project, entry->path, &groove);
  if (SUCCEEDED(hr)) {
    Undo_RecordTrack(project, track, kUndoKindGrooveRegions, 0);
    if (at->wholeTrack) {
      Track_DeleteAllGrooveRegions(project, track, TRUE);
      tKVGROOVEREGION* added = nullptr;
      hr = Track_AddGrooveRegion(&added, project, track, 0, KVGROOVEREGION_OPENEND, groove, FALSE);
    } else {
      hr = Track_SetGrooveAt(project, track, groove, at->time < 0 ? 0 : at->time);
    }
  }
  if (SUCCEEDED(hr)) {
    Undo_MarkChanged(project);
    track->flags |= KVTRACKF_CHANGED;
    Project_SetDirty(project, kGrooveDropProjectDirty);
  }
  Undo_End(project, FAILED(hr) ? 1 : 0);
  if (SUCCEEDED(hr) && view->window) TrackView_Invalidate(view, kGrooveDropRepaint);
  return hr;
}

}  // namespace

HRESULT TrackView_ReplaceTrackMedia(tKVTRACKVIEW* view, tKVTRACK* track, LPCWSTR path) {
  tKVPROJECT* project = view ? view->project : nullptr;
  if (!project || !track || !path || track->project != project) return E_INVALIDARG;
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(Project_GetMediaMap(project), path, &media, 0));
  if (!media) return E_FAIL;
  const HRESULT hr = media == track->media ? S_FALSE : Track_ReplaceMedia(track, media, FALSE);
  MediaPool_ReleaseMedia(Project_GetMediaMap(project), media);
  if (hr == S_OK) {
    Project_UpdateLength(project, TRUE);
    TrackView_UpdateProjectLength(view);
    if (view->window) InvalidateRect(view->window, nullptr, FALSE);
  }
  return hr;
}

LRESULT TrackView_DropGroove(tKVTRACKVIEW* view, tKVLIST* files, const tKVDROPGROOVE* at, int phase) {
  // A Meterloomed track follows its own tempo map: no groove applies there.
  const bool takes = view && at && at->track && at->track->type != KVTRACKTYPE_METERLOOMED;
  switch (phase) {
    case KVTVDROP_OVER: return takes ? KVTVDROP_ACCEPT : KVTVDROP_REFUSE;
    case KVTVDROP_LEAVE: return KVTVDROP_REFUSE;
    case KVTVDROP_DROP: return takes && SUCCEEDED(GrooveDrop_Apply(view, files, at)) ? 1 : 0;
    default: return 0;
  }
}
