// Item lists of tracks and events, adding a track with its tree node, the
// solo switch, event range queries and the project length.
#include "project/tracklist_items.h"

#include <atomic>

#include "platform/threads/thread.h"
#include "project/tracklist.h"
#include "host/services.h"
#include "tarnk/engine/transport_flat.h"
#include "tracks/event.h"
#include "tracks/segments.h"
#include "tracks/tempomap.h"
#include "project/project_queries.h"
#include "tracks/tracktree.h"
#include "tracks/track_time.h"

namespace {

// Works on lists that mix tracks and events, telling them apart by a tag in the first four bytes
// of each item. Adding a track runs creation, setup and tree node in that order; deleting goes
// through the track list's removal and then recomputes the project length. The length update
// rebuilds audio segments, gathers the track ends and passes the result to the views and the
// transport when it runs for the current project on the GUI thread. This flag records whether a
// track view exists, and solo requests do nothing without one.
std::atomic<BOOL> g_trackViewPresent{FALSE};

// Requires a DWORD tag at the start of each item. A null entry yields 0, which the callers skip
// like an unknown tag.
DWORD Items_Tag(void* item) { return item ? *static_cast<DWORD*>(item) : 0; }

tKVTRACK* Items_Track(tKVPROJECT* p, LONG i) { return static_cast<tKVTRACK**>(p->tracks->items)[i]; }

// A length of KVGROOVEREGION_TOEND or more means open-ended, so start plus length is no real end
// for such an event.
bool Items_Bounded(const tKVEVENT* e) { return e->length < KVGROOVEREGION_TOEND; }

}  // namespace

// The track itself is inserted with list index -1; treeIndex places just its tree node. If setup
// or the node fails, the track is already in the list and *out still points to it.
HRESULT Project_AddTrack(tKVTRACK** out, tKVPROJECT* project, DWORD kind, tKVLIST* list, LONG treeIndex,
                         LPCWSTR name) {
  KV_RETURN_IF_FAILED(Project_CreateTrack(out, project, kind, list, -1, name));
  KV_RETURN_IF_FAILED(Track_Setup(project, *out, TRUE));
  return project->treeRoot ? Track_CreateTreeNodeAt(*out, treeIndex) : S_OK;
}

HRESULT Project_AddTrackAt(tKVTRACK** out, tKVPROJECT* project, DWORD kind, LONG treeIndex, LPCWSTR name) {
  return Project_AddTrack(out, project, kind, project ? project->tracks : nullptr, treeIndex, name);
}

HRESULT Project_DeleteItems(tKVPROJECT* project, tKVLIST* list) {
  if (!project || !list) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HRESULT hr = S_OK;
  // Stops at the first failure. Deletions made before it stand, and the length is still updated
  // for them.
  for (LONG i = 0; i < list->count && SUCCEEDED(hr); ++i) {
    void* item = static_cast<void**>(list->items)[i];
    if (Items_Tag(item) == KVTRACK_TAG) {
      auto* t = static_cast<tKVTRACK*>(item);
      if (t->treeNode) {
        TrackNode_Destroy(t->treeNode);
        // The track survives in the removed list, so it must not keep a pointer to the destroyed
        // node.
        t->treeNode = nullptr;
      }
      hr = Project_RemoveTrack(project, t, FALSE);
    } else if (Items_Tag(item) == KVEVENT_TAG) {
      hr = Project_DeleteEvent(project, static_cast<tKVEVENT*>(item), FALSE);
    }
  }
  // Released first because the length update rebuilds segments before it takes the lock itself.
  // Its result is not returned; the caller gets that of the deletions.
  projectLock.Unlock();
  Project_UpdateLength(project, TRUE);
  return hr;
}

HRESULT Project_SetItemFlags(tKVPROJECT* project, tKVLIST* list, DWORD value, DWORD mask) {
  if (!project || !list) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  for (LONG i = 0; i < list->count; ++i) {
    void* item = static_cast<void**>(list->items)[i];
    if (Items_Tag(item) == KVTRACK_TAG) Track_SetFlags(static_cast<tKVTRACK*>(item), value, mask);
    if (Items_Tag(item) == KVEVENT_TAG) Event_SetFlags(static_cast<tKVEVENT*>(item), value, mask);
  }
  projectLock.Unlock();
  return S_OK;
}

void Project_ClearAllEventMarks(tKVPROJECT* project) {
  ProjectLock projectLock(project, ProjectLock::kWrite);
  for (LONG i = 0; project->tracks && i < project->tracks->count; ++i) Track_ClearEventMarks(Items_Track(project, i));
  projectLock.Unlock();
}

// Slots are as wide as a pointer, matching the pointer-array reads of list items in the functions
// here.
HRESULT List_CreatePtrList(tKVLIST** out) { return KvList_CreateExZ(out, sizeof(void*), 16, 16, 0, 0, 0, 0); }

void Project_SetTrackViewPresent(BOOL present) { g_trackViewPresent = present; }

HRESULT Project_SoloTrackByIdText(LPCWSTR text) {
  if (!text) return E_INVALIDARG;
  tKVPROJECT* p = Project_GetCurrent();
  if (!p) return E_FAIL;
  // Decimal digits only, and no more than an id holds.
  ULONGLONG id = 0;
  int digits = 0;
  // The limit is tested before each digit, so the 64-bit value cannot overflow: 4294967296 is
  // still computed, then ends the loop and is ignored below. Parsing stops at the first other
  // character, so "12abc" means 12.
  for (; *text >= u'0' && *text <= u'9' && id <= 0xFFFFFFFFull; ++text, ++digits) id = id * 10 + (*text - u'0');
  if (!digits || id > 0xFFFFFFFFull) return S_OK;
  if (!g_trackViewPresent.load()) return S_OK;
  // The track is soloed and, should it have been muted, unmuted: a solo
  // asked for on the command line must be heard.
  if (tKVTRACK* t = Project_FindTrackById(p, static_cast<DWORD>(id))) {
    // The mask names both bits but the value holds solo alone, which is what clears mute.
    Track_SetFlags(t, KVTRACKF_SOLO, KVTRACKF_SOLO | KVTRACKF_MUTE);
    Project_UpdateEffectiveMutes(p);
  }
  return S_OK;
}

LONGLONG Track_GetEventsEnd(const tKVTRACK* track) {
  LONGLONG end = 0;
  for (LONG i = 0; track->events && i < track->events->count; ++i) {
    const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
    // Open-ended events are left out, since they would push the end out to their placeholder
    // length. A track without bounded events ends at 0.
    if (Items_Bounded(e) && Event_GetEnd(e) > end) end = Event_GetEnd(e);
  }
  return end;
}

LONG Track_FindEventInRange(tKVPROJECT*, tKVTRACK* track, LONG from, LONGLONG start, LONGLONG length, BOOL) {
  if (!track || !track->events) return -1;
  const LONGLONG end = length < 0 ? KVEVENT_UNBOUNDED : start + length;
  for (LONG i = from < 0 ? 0 : from; i < track->events->count; ++i) {
    const tKVEVENT* e = static_cast<tKVEVENT**>(track->events->items)[i];
    const LONGLONG eEnd = Items_Bounded(e) ? Event_GetEnd(e) : KVEVENT_UNBOUNDED;
    // Both ranges are half-open, so touching is no overlap: an event from 100 to 200 is missed by
    // a range starting at 200 but found by one from 150. Passing the last hit plus one as from
    // yields the next match.
    if (e->start < end && eEnd > start) return i;
  }
  return -1;
}

float Event_GetTotalPitch(const tKVEVENT* event) {
  return event->pitch + (event->track ? event->track->pitch : 0.0f);
}

HRESULT Project_UpdateLength(tKVPROJECT* project, BOOL rebuildAll) {
  if (!project || !project->tracks) return E_INVALIDARG;
  // 1 is a success code, so rebuilding goes on until a track fails. After that no more segments
  // are built, but the ends of the remaining tracks are still gathered.
  HRESULT hr = 1;
  bool audioRebuilt = false;
  LONGLONG end = 0;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = Items_Track(project, i);
    if (SUCCEEDED(hr) && (rebuildAll || (t->flags & KVTRACKF_CHANGED)) && t->streamKind == KVSTREAM_AUDIO) {
      const HRESULT built = TrackBuildSegments(t);
      if (FAILED(built)) hr = built;
      audioRebuilt = true;
    }
    t->trackEnd = Track_GetEventsEnd(t);
    if (t->trackEnd > end) end = t->trackEnd;
  }
  ProjectLock projectLock(project, ProjectLock::kWrite);
  // Holds the end of the tracks alone, while the length also covers the video: tracks ending at
  // 4000 and a video at 6000 give 4000 here and 6000 there.
  project->tracksEnd = end;
  const LONGLONG videoEnd = Project_GetVideoEndTicks(project);
  if (videoEnd > end) end = videoEnd;
  // Only the GUI thread touches the length the views and the transport see
  // (a process without a GUI thread counts as one).
  const DWORD gui = Host_GuiThreadId();
  if ((gui == 0 || gui == GetCurrentThreadId()) && project == Project_GetCurrent()) {
    // Read before the length is overwritten, since the transport test below needs the old value.
    const LONGLONG previousTime = project->lengthTime;
    if (project->lengthTicks != end) {
      project->lengthTicks = end;
      project->lengthTime = TempoMapTicksToTime(Project_GetTempoMap(project), end);
      Project_SetDirty(project, KVDIRTY_LENGTH);
    }
    const int64_t transportLength = Transport_GetLength();
    if (transportLength >= 0) {
      // Comparing with the larger of the two catches a shrinking project: if the length falls from
      // 500 to 300 while the transport holds 500, 300 differs from 500 and is sent.
      const LONGLONG larger = previousTime > transportLength ? previousTime : transportLength;
      if (project->lengthTime != larger) {
        Project_SetDirty(project, KVDIRTY_LENGTH);
        Transport_SetLength(project->lengthTime);
      }
    }
    if (audioRebuilt)
      for (LONG i = 0; i < project->tracks->count; ++i) {
        tKVTRACK* t = Items_Track(project, i);
        // Marks exactly the tracks that carry the changed flag in this pass and takes the mark
        // from the others, so it has to run before that flag is cleared below.
        t->flags = (t->flags & KVTRACKF_CHANGED) ? t->flags | KVTRACKF_REBUILT : t->flags & ~KVTRACKF_REBUILT;
      }
  }
  // Runs for any project and thread. It comes last because the rebuild test and the marks above
  // read the flag.
  for (LONG i = 0; i < project->tracks->count; ++i) Items_Track(project, i)->flags &= ~KVTRACKF_CHANGED;
  projectLock.Unlock();
  return hr;
}
