// A media file opened from the open list becomes new tracks after the last
// one of the current project: a track for its audio and one for its MIDI,
// each holding one event over the whole media from the start.
#include "dialogs/cratelog_notify.h"
#include "media/trackopen.h"
#include "midi4/miditrack.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "tracks/track.h"
#include "project/track_units.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/videoslots.h"
#include "shell/openlist.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

// The undo record of a track made by this step.
constexpr DWORD kUndoNewTrack = 11;

HRESULT NewTrack_BindMedia(tKVPROJECT* p, tKVTRACK* t, tKVMEDIA* media) {
  if (t->streamKind == KVSTREAM_MIDI) {
    KV_RETURN_IF_FAILED(Track_SetMedia(t, media, KVTRACKTYPE_ONESHOT, TRUE, FALSE));
    if (!t->midi) return E_UNEXPECTED;
    return MidiTrack_SetMediaData(t->midi, media);
  }
  // The file's own loop information decides between loop, one-shot and
  // tempo-mapped, as a file dropped on the view does.
  (void)p;
  return Track_SetMedia(t, media, Media_GetLoopType(media, nullptr), TRUE, TRUE);
}

// One event from 0 as long as the media plays on the track.
HRESULT NewTrack_AddWholeEvent(tKVPROJECT* p, tKVTRACK* t, tKVMEDIA* media) {
  tKVEVENT* e = nullptr;
  KV_RETURN_IF_FAILED(Event_Create(&e, p, t, 0, 0, 0));
  LONGLONG length = 0;
  Event_GetOffsetAndMediaLength(e, nullptr, &length);
  // A MIDI file's stream knows its length in time, by the project's tempo map.
  if (length <= 0 && t->streamKind == KVSTREAM_MIDI)
    if (const tKVMEDIASTREAM* s = Media_FindStreamN(media, KVSTREAM_MIDI, 0); s && s->length > 0)
      length = TempoMapTimeToTicks(Project_GetTempoMap(p), s->length);
  if (length <= 0) return KVERR_FILEOPEN;
  Event_SetLength(e, length);
  return S_OK;
}

HRESULT NewTrack_Add(tKVPROJECT* p, tKVMEDIA* media, DWORD streamKind) {
  WCHAR name[KVTRACK_NAMECHARS + 1];
  Track_NameFromMedia(media, name, KVTRACK_NAMECHARS + 1);
  tKVTRACK* t = nullptr;
  KV_RETURN_IF_FAILED(Project_CreateTrackAt(&t, p, streamKind, -1, name[0] ? name : nullptr));
  Undo_RecordTrack(p, t, kUndoNewTrack, 0);
  HRESULT hr = Track_Setup(p, t, TRUE);
  if (SUCCEEDED(hr)) hr = Track_CreateTreeNodeAt(t, -1);
  if (SUCCEEDED(hr)) hr = NewTrack_BindMedia(p, t, media);
  if (SUCCEEDED(hr)) hr = NewTrack_AddWholeEvent(p, t, media);
  // A loop (or a short one-shot) plays from its audio in memory, loaded in
  // the background as an opened project's tracks are.
  if (SUCCEEDED(hr) && streamKind == KVSTREAM_AUDIO) hr = Track_StartOpenJob(t, FALSE);
  // A stream waiting for its audio proxy is not usable yet, but the queued
  // open job still loads it: the track stays.
  if (hr == KVOPENJOB_E_NOAUDIO && (media->flags & KVMEDIA_PROXYPENDING)) hr = S_OK;
  // A track that cannot play its media is not left behind.
  if (FAILED(hr)) Project_RemoveTrack(p, t, FALSE);
  return hr;
}

}  // namespace

HRESULT OpenList_AddFileAsNewTrack(LPCWSTR path, const tKVOPENENTRY* entry) {
  tKVPROJECT* p = Project_GetCurrent();
  if (!p) return 1;
  if (!path || !path[0]) return E_INVALIDARG;
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(&p->mediaMap, path, &media, 0));
  // A local copy of a disc's file keeps the disc's path as its source.
  if (entry && lstrcmpW(entry->path, path) != 0) Media_SetSourcePath(media, entry->path);
  HRESULT hr = S_OK;
  int added = 0;
  // A video stream becomes the project's video (asking before it replaces
  // one); its other streams go on tracks.
  if (tKVMEDIASTREAM* video = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, 0)) {
    BOOL ask = TRUE, answer = FALSE;
    if (Project_SetVideoSource(p, media, 0, video, &ask, &answer, FALSE) == 0) ++added;
  }
  for (DWORD kind : {KVSTREAM_AUDIO, KVSTREAM_MIDI}) {
    if (!Media_FindStreamN(media, kind, 0)) continue;
    hr = NewTrack_Add(p, media, kind);
    if (FAILED(hr)) break;
    ++added;
  }
  if (added) Cratelog_NotifyMediaUsed(p, media);
  // The tracks hold their own uses of the media.
  MediaPool_ReleaseMedia(&p->mediaMap, media);
  if (FAILED(hr)) return hr;
  if (!added) return KVERR_FILEOPEN;
  Project_UpdateLength(p, TRUE);
  return S_OK;
}
