// New tracks for a media file's streams: named after the file, placed at a
// row of the track tree, bound to the media with the type its loop
// information (or the user) chooses. Files opened or dropped come here.
#include <algorithm>

#include "dialogs/cratelog_notify.h"
#include "dialogs/meterloom/meterloom.h"
#include "docked/explorer_fileinfo.h"
#include "media/trackopen.h"
#include "midi4/miditrack.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "prefs/prefs.h"
#include "project/mediamaps.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/track_units.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "project/videoslots.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/event.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/trackdrop.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

// The project dirty bit of a track the wizard left a one-shot.
constexpr DWORD kDirtyOneShotMade = 0x20;

// The file name without its folder and extension.
void TrackDrop_TitleOf(LPCWSTR path, LPWSTR out, int capacity) {
  out[0] = 0;
  if (!path) return;
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  int n = 0;
  while (name[n]) ++n;
  for (int i = n - 1; i > 0; --i)
    if (name[i] == u'.') {
      n = i;
      break;
    }
  n = std::min(n, capacity - 1);
  for (int i = 0; i < n; ++i) out[i] = name[i];
  out[n] = 0;
}

int TrackDrop_RowCount(tKVPROJECT* project) { return project && project->tracks ? project->tracks->count : 0; }

// The node's slot in `parent` that puts it at flattened row `index`: the
// slot of the parent's child now at that row, -1 (append) otherwise.
LONG TrackDrop_SlotFor(tKVTRACKNODE* parent, tKVPROJECT* project, int index) {
  if (!parent || !parent->children || index < 0 || index >= TrackDrop_RowCount(project)) return -1;
  tKVTRACK* at = static_cast<tKVTRACK**>(project->tracks->items)[index];
  for (LONG i = 0; at && i < parent->children->count; ++i)
    if (static_cast<tKVTRACKNODE**>(parent->children->items)[i] == at->treeNode) return i;
  return -1;
}

// A stream waiting for its audio proxy is unavailable only until the
// track's open job has it: it still gets its track.
bool TrackDrop_Usable(const tKVMEDIA* media, const tKVMEDIASTREAM* s) {
  if (!s || (s->flags & KVMEDIASTREAMF_ERROR)) return false;
  return !(s->flags & KVMEDIASTREAMF_UNAVAILABLE) || (media->flags & KVMEDIA_PROXYPENDING);
}

}  // namespace

HRESULT TrackView_AddDroppedTrack(tKVTRACKVIEW* view, tKVPROJECT* project, DWORD streamKind, LPCWSTR path,
                                  tKVTRACKNODE* parent, int index, tKVTRACKNODE** out) {
  if (out) *out = nullptr;
  if (!project) return E_POINTER;
  if (streamKind == KVSTREAM_VIDEO) return E_FAIL;
  WCHAR name[KVTRACK_NAMECHARS + 1];
  TrackDrop_TitleOf(path, name, KVTRACK_NAMECHARS + 1);
  if (index > TrackDrop_RowCount(project)) index = -1;
  tKVTRACKNODE* under = parent ? parent : project->treeRoot;
  const LONG slot = TrackDrop_SlotFor(under, project, index);
  tKVTRACK* t = nullptr;
  KV_RETURN_IF_FAILED(Project_CreateTrackAt(&t, project, streamKind, index, name[0] ? name : nullptr));
  HRESULT hr = Track_Setup(project, t, TRUE);
  if (SUCCEEDED(hr)) hr = Track_CreateTreeNode(t, under, slot);
  if (FAILED(hr)) {
    Project_RemoveTrack(project, t, FALSE);
    return hr;
  }
  Undo_Begin(project, kUndoTypeAddTrack, u"DDSMakeDropTrack");
  Undo_RecordTrack(project, t, kUndoKindTrackAdded, 0);
  Undo_RecordTrackNode(project, t->treeNode, kUndoKindTrackAdded, 1);
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  if (view) {
    TrackView_LayoutRows(view);
    TrackList_SetFocusTrack(view, static_cast<int>(t->number) - 1, 0, TRUE);
    TrackView_UpdateProjectLength(view);
  }
  if (out) *out = t->treeNode;
  return S_OK;
}

HRESULT Track_SetupFromMedia(tKVMEDIA* media, DWORD streamIndex, tKVTRACK* track, DWORD addFlags) {
  if (!media || !track) return E_POINTER;
  if (track->streamKind == KVSTREAM_MIDI) {
    if (media->flags & KVMEDIA_OFFLINE) return KVERR_FILEOPEN;
    KV_RETURN_IF_FAILED(Track_SetMedia(track, media, KVTRACKTYPE_ONESHOT, TRUE, FALSE));
    if (!track->midi) return E_UNEXPECTED;
    return MidiTrack_SetMediaData(track->midi, media);
  }
  (void)streamIndex;
  BOOL guessed = FALSE;
  const DWORD suggested = Media_GetLoopType(media, &guessed);
  DWORD type = suggested;
  if (addFlags & KVTVADD_LOOP) type = KVTRACKTYPE_LOOP;
  else if (addFlags & KVTVADD_ONESHOT) type = KVTRACKTYPE_ONESHOT;
  if (addFlags & KVTVADD_METERLOOMED) type = KVTRACKTYPE_METERLOOMED;
  KV_RETURN_IF_FAILED(Track_SetMedia(track, media, type, TRUE, TRUE));
  HRESULT hr = Track_StartOpenJob(track, FALSE);
  // A stream waiting for its audio proxy is not usable yet, but the queued
  // open job still loads it: the track stays.
  if (hr == KVOPENJOB_E_NOAUDIO && (media->flags & KVMEDIA_PROXYPENDING)) hr = S_OK;
  if (FAILED(hr)) return hr;
  if (type == KVTRACKTYPE_METERLOOMED && (guessed || suggested != KVTRACKTYPE_METERLOOMED))
    return (addFlags & KVTVADD_METERLOOMED) ? KVTVSETUP_MAP_FORCED : KVTVSETUP_MAP_GUESSED;
  return hr;
}

HRESULT Track_AddWholeEvent(tKVPROJECT* p, tKVTRACK* t, tKVMEDIA* media) {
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

HRESULT TrackView_CreateTrackForStream(tKVPROJECT* p, tKVTRACKVIEW* view, tKVMEDIA* media, DWORD streamKind,
                                       DWORD streamIndex, tKVTRACKNODE* parent, int row, DWORD addFlags,
                                       BOOL wholeEvent, tKVTRACK** out) {
  if (out) *out = nullptr;
  if (!p || !media) return E_POINTER;
  tKVTRACKNODE* node = nullptr;
  KV_RETURN_IF_FAILED(TrackView_AddDroppedTrack(view, p, streamKind, media->path, parent, row, &node));
  tKVTRACK* t = node ? node->track : nullptr;
  if (!t) return E_UNEXPECTED;
  Cratelog_NotifyMediaUsed(p, media);
  HRESULT hr = Track_SetupFromMedia(media, streamIndex, t, addFlags);
  if (FAILED(hr)) {
    // A track that cannot play its media is not left behind.
    TrackNode_Destroy(t->treeNode);
    t->treeNode = nullptr;
    Project_RemoveTrack(p, t, FALSE);
    return hr;
  }
  if (hr == KVTVSETUP_MAP_GUESSED || hr == KVTVSETUP_MAP_FORCED) {
    // A long file is tempo-mapped by the wizard (asking first when the type
    // was only guessed); declined, cancelled or off, it plays as recorded.
    // Files opened rather than dropped are asked about too, before their
    // whole event is made in the type the track ends with.
    const BOOL guessed = hr == KVTVSETUP_MAP_GUESSED;
    hr = S_OK;
    HRESULT mapped = 1;
    HWND owner = view && view->window ? GetAncestor(view->window, GA_ROOT) : nullptr;
    if (g_kvPrefs.autoMeterloomWizard) mapped = Meterloom_RunForTrack(owner, t, guessed);
    if (mapped != S_OK) {
      Meterloom_MakeOneShot(t);
      Project_SetDirty(p, kDirtyOneShotMade);
      if (FAILED(mapped)) hr = mapped;
    }
  }
  if (wholeEvent && SUCCEEDED(hr)) {
    hr = Track_AddWholeEvent(p, t, media);
    // An empty MIDI file makes a track to record into; audio that cannot
    // play is not left behind.
    if (FAILED(hr) && streamKind == KVSTREAM_MIDI) hr = S_OK;
    if (FAILED(hr)) {
      TrackNode_Destroy(t->treeNode);
      t->treeNode = nullptr;
      Project_RemoveTrack(p, t, FALSE);
      return hr;
    }
  }
  if (view) {
    TrackView_UpdateProjectLength(view);
    if (SUCCEEDED(hr)) TrackList_ScrollRowIntoView(view, static_cast<int>(t->number) - 1, FALSE);
  }
  if (out) *out = t;
  return hr;
}

HRESULT TrackView_CreateTracksForMedia(tKVTRACKVIEW* view, tKVMEDIA* media, int row, DWORD mask, tKVTRACK** out) {
  if (out) *out = nullptr;
  tKVPROJECT* p = view ? view->project : Project_GetCurrent();
  if (!p || !media) return E_POINTER;
  if (mask == 0) mask = 7;
  // A file becomes tracks that play it whole from the start; after a video
  // stream its sound becomes a one-shot track.
  DWORD addFlags = 0;
  int added = 0;
  HRESULT hr = S_OK;
  for (DWORD kind : {KVMEDIASTREAM_VIDEO, KVMEDIASTREAM_AUDIO, KVSTREAM_MIDI}) {
    const DWORD bit = kind == KVMEDIASTREAM_AUDIO ? 1u : kind == KVMEDIASTREAM_VIDEO ? 2u : 4u;
    if (!(mask & bit)) continue;
    tKVMEDIASTREAM* s = Media_FindStreamN(media, kind, 0);
    if (!TrackDrop_Usable(media, s)) continue;
    if (kind == KVMEDIASTREAM_VIDEO) {
      BOOL ask = TRUE, answer = FALSE;
      if (Project_SetVideoSource(p, media, 0, s, &ask, &answer, FALSE) == 0) {
        addFlags = KVTVADD_ONESHOT;
        ++added;
      }
      continue;
    }
    tKVTRACK* t = nullptr;
    hr = TrackView_CreateTrackForStream(p, view, media, kind, 0, nullptr, row, addFlags, TRUE, &t);
    if (FAILED(hr)) break;
    ++added;
    if (out && !*out) *out = t;
    if (row >= 0) ++row;
  }
  if (FAILED(hr)) return hr;
  return added ? S_OK : 1;
}

namespace {

// The file's tracks at a row; the media stays in the project's pool only
// when something uses it.
HRESULT TrackDrop_AddFile(tKVTRACKVIEW* view, tKVPROJECT* p, LPCWSTR path, LPCWSTR name, int row, tKVTRACK** out) {
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_OpenMedia(&p->mediaMap, path, &media, 0));
  // A local copy of a disc's file keeps the disc's path as its name.
  if (name && name[0] && lstrcmpW(name, path) != 0) Media_SetSourcePath(media, name);
  const HRESULT hr = TrackView_CreateTracksForMedia(view, media, row, 0, out);
  // The tracks hold their own uses; without any the entry leaves the map.
  MediaPool_ReleaseMedia(&p->mediaMap, media);
  return hr;
}

}  // namespace

HRESULT TrackView_AddFileAsNewTrack(LPCWSTR path, LPCWSTR name) {
  if (!path || !path[0]) return E_INVALIDARG;
  tKVTRACKVIEW* view = TrackView_Main();
  tKVPROJECT* p = view && view->project ? view->project : Project_GetCurrent();
  if (!p) return 1;
  WCHAR target[KVMEDIA_PATHCHARS];
  if (Explorer_ResolveShortcut(path, target) == 1) path = target;
  const HRESULT hr = TrackDrop_AddFile(view && view->project == p ? view : nullptr, p, path, name, -1, nullptr);
  if (hr == S_OK) Project_UpdateLength(p, TRUE);
  return hr;
}

HRESULT TrackView_MakeNewTrackFromFile(tKVTRACKVIEW* view, tKVPROJECT* p, LPCWSTR path, int row, tKVTRACK** out) {
  if (out) *out = nullptr;
  if (!p || !path) return E_POINTER;
  Undo_Begin(p, kUndoTypeAddTrack, u"TrkDropFile_MakeNewTrackFromFile");
  Undo_RecordMedia(p, nullptr, kUndoKindMediaPool);
  const HRESULT hr = TrackDrop_AddFile(view, p, path, nullptr, row, out);
  if (hr == S_OK) Undo_MarkChanged(p);
  Undo_End(p, hr == S_OK ? 0 : 1);
  if (hr == S_OK) Project_UpdateLength(p, TRUE);
  return hr;
}

HRESULT TrackView_MakeNewTrackLikeTrack(tKVTRACKVIEW* view, tKVPROJECT* p, tKVTRACK* source, LPCWSTR path, int row,
                                        tKVTRACK** out) {
  if (out) *out = nullptr;
  const int focus = view ? view->focusTrack : -1;
  tKVTRACK* t = nullptr;
  const HRESULT hr = TrackView_MakeNewTrackFromFile(view, p, path, row, &t);
  if (hr != S_OK || !t) return hr;
  // A MIDI track plays through the source's output port. An audio track
  // takes nothing of a MIDI track's sequence object: that object is the
  // source's alone, and a copied pointer would be freed twice.
  if (source && t->streamKind == KVSTREAM_MIDI && source->streamKind == KVSTREAM_MIDI && source->midi)
    Track_SyncMidiPort(t, MidiTrack_GetPortIndex(source->midi));
  if (view && focus >= 0) TrackList_SetFocusTrack(view, focus, 0, FALSE);
  if (out) *out = t;
  return hr;
}
