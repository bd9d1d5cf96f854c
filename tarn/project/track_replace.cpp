// Replacing the media a track plays, as an undo step or as a plain re-bind.
#include <string_view>

#include "project/appupdate.h"
#include "project/track_units.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"

namespace {

constexpr DWORD kReplaceMediaStep = 896;

// One use of the media in the project's pool; a media the pool does not
// hold yet is handed to it.
bool ReplaceMedia_TakeUse(tKVMEDIAMAP* map, tKVMEDIA* media) {
  if (MediaPool_AddUse(map, media) >= 0) return true;
  return SUCCEEDED(MediaPool_Insert(map, media)) && MediaPool_AddUse(map, media) >= 0;
}

}  // namespace

void Track_NameFromMedia(const tKVMEDIA* media, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return;
  out[0] = 0;
  if (!media) return;
  LPCWSTR name = KvGetFileNamePtrW(media->path);
  WCHAR bare[KVMEDIA_PATHCHARS];
  int n = 0;
  for (; name[n] && n < KVMEDIA_PATHCHARS - 1; ++n) bare[n] = name[n];
  bare[n] = 0;
  for (int i = n - 1; i > 0; --i)
    if (bare[i] == u'.') {
      bare[i] = 0;
      break;
    }
  if (!KvPrepareName(bare, out, capacity)) out[0] = 0;
}

HRESULT Track_ReplaceMediaWithUndo(tKVTRACK* track, tKVMEDIA* media, DWORD type, BOOL rename, BOOL asStep) {
  if (!track || !track->project || !media) return E_INVALIDARG;
  tKVPROJECT* p = track->project;
  tKVMEDIAMAP* map = Project_GetMediaMap(p);
  // A preview may be playing the old media; the transport must not read the
  // track while it changes.
  bool suspended = false;
  if (Host_IsPreviewing())
    Host_StopPreview(0);
  else
    suspended = Host_IsTransportBusy() && SUCCEEDED(Transport_SuspendEx());
  ProjectLock projectLock(p, ProjectLock::kWrite);
  if (asStep && FAILED(Undo_Begin(p, kReplaceMediaStep, nullptr))) asStep = FALSE;
  if (asStep) {
    Undo_RecordTrack(p, track, kUndoKindTrackEvents, 0);
    Undo_RecordTrack(p, track, kUndoKindTrack, 0);
    Undo_RecordMedia(p, nullptr, kUndoKindMediaPool);
  }
  // The caller's use keeps the media alive until the track holds its own.
  const bool pooled = ReplaceMedia_TakeUse(map, media);
  const DWORD oldType = track->type;
  HRESULT hr = pooled ? Track_BindMedia(track, media, type) : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    if (oldType != type) Track_ConvertEventUnits(track, oldType, type);
    Track_UpdateEventOffsets(track);
    if (rename) {
      WCHAR name[KVTRACK_NAMECHARS + 1];
      Track_NameFromMedia(media, name, KVTRACK_NAMECHARS + 1);
      if (name[0]) Track_SetName(p, track, name);
    }
    track->flags |= KVTRACKF_CHANGED;
    Host_PostAppUpdate(KVAPPUPDATE_EVENTORDER);
  }
  if (asStep) {
    if (SUCCEEDED(hr)) Undo_MarkChanged(p);
    Undo_End(p, FAILED(hr) ? 1 : 0);
  }
  if (pooled) MediaPool_ReleaseMedia(map, media);
  MediaPool_PurgeUnused(map);
  projectLock.Unlock();
  if (suspended) Transport_ResumeEx(0);
  return hr;
}

HRESULT Track_ReplaceMedia(tKVTRACK* track, tKVMEDIA* media, BOOL reload) {
  if (!track || !track->project || !media) return E_INVALIDARG;
  if (!Media_FindStreamN(media, track->streamKind, 0)) return KVERR_UNSUPPORTEDMEDIATYPE;
  tKVPROJECT* p = track->project;
  tKVMEDIAMAP* map = Project_GetMediaMap(p);
  // A track still named after its old file follows the new one.
  WCHAR oldName[KVTRACK_NAMECHARS + 1];
  Track_NameFromMedia(track->media, oldName, KVTRACK_NAMECHARS + 1);
  const bool named = oldName[0] && track->name && std::u16string_view(track->name) == oldName;
  if (!ReplaceMedia_TakeUse(map, media)) return E_OUTOFMEMORY;
  HRESULT hr;
  if (reload) {
    hr = Track_BindMedia(track, media, track->type);
    if (SUCCEEDED(hr) && named) {
      WCHAR name[KVTRACK_NAMECHARS + 1];
      Track_NameFromMedia(media, name, KVTRACK_NAMECHARS + 1);
      if (name[0]) Track_SetName(p, track, name);
    }
  } else {
    DWORD type = track->type;
    if (track->streamKind == KVSTREAM_AUDIO) type = Media_GetLoopType(media, nullptr);
    hr = Track_ReplaceMediaWithUndo(track, media, type, named ? TRUE : FALSE, TRUE);
  }
  MediaPool_ReleaseMedia(map, media);
  return hr;
}
