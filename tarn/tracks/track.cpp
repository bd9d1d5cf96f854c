/*
 * Builds, equips and tears down the tracks of a project. Track_Create makes the bare object with
 * its lists and id, Track_Setup then adds the audio or MIDI parts that streamKind asks for, and
 * Track_Destroy releases the results of both. MIDI objects come from factories handed to
 * Track_SetMidiFactory, so a MIDI track set up before that call gets none. Creation, setup and
 * teardown hold the project's write lock, while the read buffer has a lock of its own and is
 * allocated on first use.
 */
#include "tracks/track.h"

#include "host/engine.h"
#include "platform/com/unknown.h"
#include "tracks/listadapter.h"
#include "tracks/loopinfo.h"


#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/com/guid.h"
#include "project/projprefs.h"
#include "project/project.h"
#include "tracks/event.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/midiobject.h"
#include "tracks/tracktree.h"

namespace {

// Shared by all projects. Track ids start at 1, and 0 is never given out.
std::atomic<DWORD> g_trackNextId{1};
std::atomic<KvTrackMidiFactory> g_trackMidiFactory{nullptr};
std::atomic<KvMidiEventStreamFactory> g_midiEventStreamFactory{nullptr};

// Every node that shows the track forgets it (a restored node may show a
// track another node shows too).
void Track_UnbindNodes(tKVTRACKNODE* node, const tKVTRACK* track) {
  // Goes on into the children after a match, since several nodes can show the same track.
  if (node->track == track) node->track = nullptr;
  for (LONG i = 0; node->children && i < node->children->count; ++i)
    Track_UnbindNodes(static_cast<tKVTRACKNODE**>(node->children->items)[i], track);
}

// Setup and destruction can both run this on one track, so the pointers are cleared to keep a list
// from being destroyed twice.
void Track_DropSegments(tKVTRACK* track) {
  KvList_Destroy(track->segments);
  track->segments = nullptr;
  KvList_Destroy(track->engineList2);
  track->engineList2 = nullptr;
}

void Track_SetMixerDefaults(tKVTRACKMIXER& m) {
  m.tag = KVTRACKMIXER_TAG;
  m.outputBus = 0;
  // Only the choice of setting differs here: the volume is copied into the mixer, so a later
  // change of the preference doesn't reach this track.
  const int volumeSetting = ProjPrefs_GetDword(kPrefUsePreviewVolume) ? kPrefPreviewVolume : kPrefDefaultTrackVolume;
  m.volume = static_cast<float>(ProjPrefs_GetDouble(volumeSetting));
  for (int i = 0; i < 3; ++i) m.mix[i] = static_cast<float>(ProjPrefs_GetDouble(kPrefTrackMix1 + i));
  m.word = 0;
  for (tKVBUSSLOT& s : m.sends) s = tKVBUSSLOT{0x6u, {0, 0, 0}};
  for (tKVBUSSLOT& s : m.assigns) s = tKVBUSSLOT{0x1u, {0, 0, 0}};
  m.speakerWord = ProjPrefs_GetDword(kPrefTrackSpeakerWord);
  m.panType = ProjPrefs_GetDword(kPrefDefaultTrackPanType);
  m.stretchMode = ProjPrefs_GetDword(kPrefDefaultStretchMode);
  m.filterCount = 0;
  m.graphRebuild = 0;
  m.fxChangeCount = 0;
}

void Track_ResetLoop(tKVTRACK* track) {
  LoopInfo_InitDefaults(&track->loop.info);
  loop_SetNewID(&track->loop);
  loop_InitStretch2Params(&track->loop, KVTEMPO_TICKSPERQUARTER);
}

}  // namespace

// The two are stored one after the other, not as a pair, so register them before other threads
// start making tracks.
void Track_SetMidiFactory(KvTrackMidiFactory factory, KvMidiEventStreamFactory streams) {
  g_trackMidiFactory.store(factory);
  g_midiEventStreamFactory.store(streams);
}

// A missing factory is an error here, whereas Track_InitMidi treats it as success and leaves the
// track without a MIDI object.
HRESULT Track_NewMidiEventStream(IKvMidiEventStream** out) {
  *out = nullptr;
  const KvMidiEventStreamFactory factory = g_midiEventStreamFactory.load();
  return factory ? factory(out) : E_UNEXPECTED;
}

// Doesn't add the track to the project's track list: that is left to the caller, who receives the
// pointer. On failure *out stays null.
HRESULT Track_Create(tKVPROJECT* project, tKVTRACK** out, DWORD kind) {
  *out = nullptr;
  // Held to the end, so the track count used for the colour and the list searched for a free id
  // can't change midway.
  ProjectLock hold(project, ProjectLock::kWrite);
  auto* t = new (std::nothrow) tKVTRACK{};
  if (!t) return E_OUTOFMEMORY;
  t->tag = KVTRACK_TAG;
  EnvEdit_InitForTrackView(&t->envelopes, t);
  t->streamKind = kind;
  t->project = project;
  t->height = ProjPrefs_GetDword(kPrefDefaultTrackHeight);
  // Points at the track's own callback field, so a callback set later is still found by
  // Track_Destroy, which tests both the pointer and the field.
  t->destroyHook = &t->callback;
  t->mediaLength = KVTRACK_DEFAULTMEDIALENGTH;
  // Colours repeat after eight tracks: with 9 tracks present the new one gets 1.
  t->colour = static_cast<DWORD>(Project_GetTrackCount(project)) % 8;
  // Each list is created only if the one before succeeded, and the failure branch below releases
  // whatever exists.
  HRESULT hr = KvList_CreateExZ(&t->events, sizeof(void*), 16, 16, 0, 0, 0, 0);
  if (SUCCEEDED(hr)) hr = KvList_CreateExZ(&t->grooveRegions, sizeof(void*), 16, 16, 0, 0, 0, 0);
  if (SUCCEEDED(hr)) hr = MarkerList_Create(&t->markers);
  t->markerAdapters[0] = tKVLISTADAPTER{&g_kvTrackMarkerAdapterOps, t, KVADAPTER_MARKERS, project};
  t->markerAdapters[1] = tKVLISTADAPTER{&g_kvTrackMarkerAdapterOps, t, KVADAPTER_TEMPOEVENTS, project};
  if (FAILED(hr)) {
    KvList_Destroy(t->events);
    KvList_Destroy(t->grooveRegions);
    MarkerList_Destroy(t->markers);
    delete t;
    return hr;
  }
  Track_AssignId(project, t);
  *out = t;
  return S_OK;
}

// Draws ids until one is nonzero and unused by another track in the project. If the counter stands
// at 5 and the list holds ids 5 and 6, the track gets 7. Without a project only 0 is ruled out.
void Track_AssignId(tKVPROJECT* project, tKVTRACK* track) {
  for (;;) {
    const DWORD id = g_trackNextId.fetch_add(1);
    // The counter wraps to 0 after 0xFFFFFFFF.
    if (id == 0) continue;
    bool taken = false;
    tKVLIST* list = project ? project->tracks : nullptr;
    for (LONG i = 0; list && i < list->count && !taken; ++i) {
      const auto* other = static_cast<tKVTRACK**>(list->items)[i];
      // The track may already be in the list, so its own old id doesn't count as taken.
      taken = other != track && other->id == id;
    }
    if (!taken) {
      track->id = id;
      return;
    }
  }
}

// Can run again on the same track: the list and the lock are made only once.
HRESULT Track_InitAudio(tKVTRACK* track) {
  if (!track->pendingReads) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&track->pendingReads, sizeof(DWORD), 16, 16, KVLIST_INPLACE, 0, 0, 0));
  }
  // A critical section must not be initialised twice. The flag also tells Track_GetReadBuffer and
  // Track_Destroy whether the lock exists.
  if (!track->bufferLockReady) {
    InitializeCriticalSection(&track->bufferLock);
    track->bufferLockReady = TRUE;
  }
  // The read buffer waits for the first read (Track_GetReadBuffer): most
  // tracks of a project never need it, and made here it cost every open of
  // a 64-track project 16 MB of fresh memory.
  track->sharedAudio = nullptr;
  track->audioReady = 1;
  return S_OK;
}

// Returns null before Track_InitAudio has run or when memory is short; in the second case the next
// call tries again. The track owns the buffer and frees it in Track_Destroy, so callers must not.
void* Track_GetReadBuffer(tKVTRACK* track) {
  if (!track->bufferLockReady) return nullptr;
  EnterCriticalSection(&track->bufferLock);
  // Tested and filled under the lock, or two first readers could each allocate a buffer and one
  // would leak.
  if (!track->readBuffer) track->readBuffer = ::operator new(KVTRACK_READBUFFERBYTES, std::nothrow);
  void* buffer = track->readBuffer;
  LeaveCriticalSection(&track->bufferLock);
  return buffer;
}

HRESULT Track_InitMidi(tKVPROJECT* project, tKVTRACK* track, DWORD flag) {
  if (track->midi) return S_OK;
  const KvTrackMidiFactory factory = g_trackMidiFactory.load();
  if (!factory) return S_OK;  // no MIDI engine: the track plays nothing yet
  // A zero flag passes 1. Otherwise the project's own loadedFromEarlier counts, or 0 when there is
  // no project.
  const DWORD earlier = flag ? (project ? project->loadedFromEarlier : 0) : 1;
  KV_RETURN_IF_FAILED(factory(project, earlier, &track->midi));
  if (track->midi) track->midi->SetTrack(track);
  // Media data is loaded only into a MIDI object that has none yet, so existing notes aren't
  // replaced.
  if (track->midi && track->media && Media_FindStreamN(track->media, KVSTREAM_MIDI, 0) &&
      !MidiTrack_HasData(track->midi))
    return MidiTrack_SetMediaData(track->midi, track->media);
  return S_OK;
}

HRESULT Track_AddDefaultEffects(tKVPROJECT* project, tKVTRACK* track, BOOL flag) {
  if (!track->mixer.effects || !flag) return S_OK;
  for (int i = 0; i < 4; ++i) {
    WCHAR text[64];
    ProjPrefs_GetString(kPrefInsertEffect1 + i, text, 64);
    CLSID clsid{};
    // An empty, unreadable or null class id skips just that slot. A failure to add a valid effect
    // ends the loop and is returned.
    if (!text[0] || FAILED(CLSIDFromString(text, &clsid)) || clsid == CLSID{}) continue;
    KV_RETURN_IF_FAILED(Track_AddFxByClsid(project, track, clsid));
  }
  return S_OK;
}

// Any other stream kind is refused before the lock is taken or the segments are dropped. After a
// later failure the track stays partly set up, and the caller still has to destroy it.
HRESULT Track_Setup(tKVPROJECT* project, tKVTRACK* track, BOOL withDefaults) {
  if (track->streamKind != KVSTREAM_AUDIO && track->streamKind != KVSTREAM_MIDI) return E_UNEXPECTED;
  ProjectLock hold(project, ProjectLock::kWrite);
  Track_DropSegments(track);
  // The empty-list test keeps a second setup from adding another default region.
  if (withDefaults && project && track->grooveRegions && !track->grooveRegions->count) {
    // A new track plays the project's default groove from its start.
    if (tKVGROOVEREC* groove = Project_GetDefaultGroove(project)) {
      auto* region = new (std::nothrow) tKVGROOVEREGION{};
      if (!region) return E_OUTOFMEMORY;
      region->tag = KVGROOVEREGION_TAG;
      region->track = track;
      region->length = KVGROOVEREGION_TOEND;
      region->factor = 1.0f;
      region->groove = groove;
      region->id = Project_NextObjectId(project, 0);
      // Once inserted, the region belongs to the list and is deleted in Track_Destroy. Until then
      // a failure has to delete it here.
      const HRESULT hr = KvList_InsertPtr(track->grooveRegions, -1, region);
      if (FAILED(hr)) {
        delete region;
        return hr;
      }
    }
  }
  // The flag is inverted: Track_InitMidi gets 0 for a new track with defaults. A MIDI track ends
  // here, without the mixer, effect and loop setup below.
  if (track->streamKind == KVSTREAM_MIDI) return Track_InitMidi(project, track, withDefaults ? 0 : 1);
  Track_SetMixerDefaults(track->mixer);
  KV_RETURN_IF_FAILED(Track_InitAudio(track));
  // Old effects go first, so setting up a track again doesn't pile the default effects on top of
  // them.
  Track_ClearFxList(track);
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  KV_RETURN_IF_FAILED(Track_AddDefaultEffects(project, track, withDefaults));
  Track_ResetLoop(track);
  track->mixer.stretchMode = ProjPrefs_GetDword(kPrefDefaultStretchMode);
  return S_OK;
}

void Track_DeleteAllEvents(tKVPROJECT* project, tKVTRACK* track) {
  if (!track->events) return;
  ProjectLock hold(project, ProjectLock::kWrite);
  // Runs from the end, so removing an entry doesn't shift those still to be visited. The event is
  // freed before its entry goes, because the list holds only the pointer.
  for (LONG i = track->events->count - 1; i >= 0; --i) {
    Event_Free(static_cast<tKVEVENT**>(track->events->items)[i]);
    KvList_DeleteList(track->events, i, 1, FALSE);
  }
  track->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(project, KVDIRTY_TRACKCONTENTS);
}

// Accepts null. The write lock is taken again inside Track_DeleteAllEvents, so it has to allow
// nesting on one thread.
void Track_Destroy(tKVPROJECT* project, tKVTRACK* track) {
  if (!track) return;
  ProjectLock hold(project, ProjectLock::kWrite);
  // The callback runs first, while the track is still whole and can be read.
  if (track->destroyHook && *track->destroyHook) (*track->destroyHook)(track);
  if (track->grooveRegions) {
    for (LONG i = 0; i < track->grooveRegions->count; ++i)
      delete static_cast<tKVGROOVEREGION**>(track->grooveRegions->items)[i];
    KvList_Destroy(track->grooveRegions);
  }
  Track_DeleteAllEvents(project, track);
  KvList_Destroy(track->events);
  std::free(track->globalBlocks[0]);
  track->globalBlocks[0] = nullptr;
  Track_FreeGdiObjects(track);
  EnvEdit_FreeEnvelopes(&track->envelopes);
  MarkerList_Destroy(track->markers);
  Track_DropSegments(track);
  if (track->streamKind == KVSTREAM_AUDIO) {
    Track_ReleaseFxGraph(track);
    Track_ClearFxList(track);
    if (track->pendingReads) {
      KvList_SetThreadOwner(track->pendingReads, 0);
      KvList_Destroy(track->pendingReads);
    }
    ::operator delete(track->readBuffer);
    PlatComClear(track->sharedAudio);
    // An audio track that never reached Track_InitAudio has no lock to delete.
    if (track->bufferLockReady) DeleteCriticalSection(&track->bufferLock);
  } else if (track->midi) {
    // Others may still hold a reference to the MIDI object, so it is stopped and cut loose from
    // the track before the release.
    track->midi->StopPlay();
    track->midi->SetTrack(nullptr);
    PlatComClear(track->midi);
  }
  // The audio of a loop track belongs to its media; the stretch data is the track's.
  if (track->type == KVTRACKTYPE_LOOP) {
    loop_FreeStretchInfo(&track->loop.stretch);
    loop_FreeStretchInfo2(&track->loop.stretch2);
    loop_DestroyFadeSegments(&track->loop);
  } else {
    loop_Free(&track->loop);
  }
  // The node may show another track by now, so it is cleared only if it still points here. The
  // walk over the tree then catches any other nodes.
  if (track->treeNode && track->treeNode->track == track) track->treeNode->track = nullptr;
  if (project && project->treeRoot) Track_UnbindNodes(project->treeRoot, track);
  // Comes after the loop teardown, since a loop track's audio belongs to this media.
  if (project && track->media) MediaPool_ReleaseMedia(&project->mediaMap, track->media);
  delete[] track->name;
  delete track;
}
