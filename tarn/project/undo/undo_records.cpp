// The record calls for events, groove regions, track-tree nodes, effects,
// stretch markers, markers, the project video, FX buses, grooves and MIDI
// ranges.
#include "project/groovepool.h"
#include "tracks/track.h"
#include "project/undo/undo.h"
#include "project/undo/undoapi.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/tracktree.h"

namespace {

// Turns an edit of a project object into short header records in the open undo step. Each record
// call first gets the journal from UndoApi_OpenStep, refuses kinds it does not handle, then
// appends a header made of a four-character tag, a sub-kind and an object id. Many calls go
// through UndoRec_Keyed, where the step's key sets stop the same object from being recorded twice.
// A track key holds the index in the low 24 bits and the kind above them: track 5 with kind 3
// gives 0x03000005.
DWORD UndoRec_TrackKey(const tKVTRACK* track, DWORD kind) { return (track->index & 0xFFFFFFu) | kind << 24; }

// Compares pointers only and returns the position that records store in place of the pointer. A
// null list, a null item or an absent item gives -1, which becomes 0xFFFFFFFF if cast to DWORD
// untested.
LONG UndoRec_PtrIndex(tKVLIST* list, const void* item) {
  if (!list || !item) return -1;
  auto* const* items = static_cast<void* const*>(list->items);
  for (LONG i = 0; i < list->count; ++i)
    if (items[i] == item) return i;
  return -1;
}

// Records one header keyed in `set` unless the key is there and not forced.
HRESULT UndoRec_Keyed(tKVPROJECT* project, tKVUNDOJOURNAL* j, KvUndoSet set, DWORD key, DWORD index, bool force,
                      tKVUNDORECORD r) {
  // UndoApi_AddKey must stay on the left: it then runs for forced calls too, so a later unforced
  // call for the same key is skipped. Force only lets a key that is already there get another
  // record.
  if (!UndoApi_AddKey(j, set, key, index) && !force) return S_OK;
  return UndoApi_Append(project, &r, 1);
}

}  // namespace

HRESULT Undo_RecordEvent(tKVPROJECT* project, tKVEVENT* event, DWORD kind, int force) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !event || !event->track) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  if (kind != kUndoKindEvent) return Undo_Fail(project, E_FAIL);
  // The record names the event by its place in the track's list, so the event must still be in
  // that list; one already taken out fails here.
  const LONG at = UndoRec_PtrIndex(event->track->events, event);
  if (at < 0) return Undo_Fail(project, E_INVALIDARG);
  tKVUNDORECORD r = UndoApi_Header("tkev", 0, event->track->index);
  r.args[0] = static_cast<DWORD>(at);
  // Events 0 and 1 of one track get a record each, because the position is the key's index. Event
  // 1 twice gets one record unless force is nonzero.
  return UndoRec_Keyed(project, j, kUndoSetEvent, UndoRec_TrackKey(event->track, kind), r.args[0], force != 0, r);
}

HRESULT Undo_RecordGrooveRegion(tKVPROJECT* project, tKVGROOVEREGION* region, DWORD kind, int force) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !region || !region->track) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  if (kind != kUndoKindGrooveRegion) return Undo_Fail(project, E_FAIL);
  const LONG at = UndoRec_PtrIndex(region->track->grooveRegions, region);
  if (at < 0) return Undo_Fail(project, E_INVALIDARG);
  tKVUNDORECORD r = UndoApi_Header("grev", 0, region->track->index);
  r.args[0] = static_cast<DWORD>(at);
  return UndoRec_Keyed(project, j, kUndoSetGrooveRegion, UndoRec_TrackKey(region->track, kind), r.args[0], force != 0,
                       r);
}

HRESULT Undo_RecordTrackNode(tKVPROJECT* project, tKVTRACKNODE* node, DWORD kind, int force) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !node || !node->parent) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  DWORD sub = 0;
  switch (kind) {
    // Sub-kind 2 marks an addition and 1 a removal, the same pair the FX bus and groove records
    // below use.
    case kUndoKindTrackAdded: sub = 2; break;
    case kUndoKindTrackRemoved: sub = 1; break;
    case kUndoKindTrackHeader: sub = 0; break;
    default: return Undo_Fail(project, E_FAIL);
  }
  tKVUNDORECORD r = UndoApi_Header("tvtk", sub, node->parent->id);
  // A node missing from its parent's children is stored as 0xFFFFFFFF, not refused. A removal has
  // to be recorded before the node is unlinked if its position is to be kept.
  r.args[0] = static_cast<DWORD>(UndoRec_PtrIndex(node->parent->children, node));
  // Only the exact value 1 forces a second record here, while events take any nonzero value. The
  // key uses the node's id, so it holds when siblings move.
  return UndoRec_Keyed(project, j, kUndoSetNode, (node->id & 0xFFFFFFu) | kind << 24, 0, force == 1, r);
}

HRESULT Undo_RecordTrackTree(tKVPROJECT* project, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  if (kind != kUndoKindTrackTree) return Undo_Fail(project, E_FAIL);
  // No key set is involved, so each call appends a record and marks the step as recorded by hand.
  j->recorded = 1;
  tKVUNDORECORD r = UndoApi_Header("tklo", 0, 0);
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordTrackFx(tKVPROJECT* project, tKVTRACK* track, DWORD effectIndex, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !track) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  if (kind != kUndoKindTrackEffect) return Undo_Fail(project, E_FAIL);
  tKVUNDORECORD r = UndoApi_Header("tkfx", 0, track->index);
  r.args[0] = effectIndex;
  return UndoRec_Keyed(project, j, kUndoSetTrackFx, UndoRec_TrackKey(track, kind), effectIndex, false, r);
}

HRESULT Undo_RecordStretchMarker(tKVPROJECT* project, tKVTRACK* track, const void* marker, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !track) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  tKVUNDORECORD r{};
  DWORD index = 0;
  switch (kind) {
    // The whole-list record ignores marker and leaves index at 0. The kind in the key keeps it
    // apart from the record of marker 0.
    case kUndoKindStretchMarkers: r = UndoApi_Header("tkml", 0, track->index); break;
    case kUndoKindStretchMarker: {
      const LONG at = UndoRec_PtrIndex(track->markers, marker);
      if (at < 0) return Undo_Fail(project, E_INVALIDARG);
      index = static_cast<DWORD>(at);
      r = UndoApi_Header("tkmk", 0, track->index);
      r.args[0] = index;
      break;
    }
    default: return Undo_Fail(project, E_FAIL);
  }
  // Keyed by track and marker, so every marker an edit changes is saved.
  return UndoRec_Keyed(project, j, kUndoSetStretchMarker, UndoRec_TrackKey(track, kind), index, false, r);
}

HRESULT Undo_RecordMarker(tKVPROJECT* project, const void* marker, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  struct Kind {
    DWORD kind;
    char fourcc[5];
    tKVLIST* list;
    bool single;
  };
  // Rows with single set need a marker that is in their list and use its position as id. The
  // others stand for the whole list, ignore marker and use id 0.
  const Kind kinds[] = {
      {kUndoKindMarkers, "mkls", project->markers, false},        {kUndoKindMarker, "mark", project->markers, true},
      {kUndoKindCommandMarkers, "cmls", project->commandMarkers, false}, {kUndoKindCommandMarker, "cmrk", project->commandMarkers, true},
      {kUndoKindCdMarkers, "dmls", project->cdMarkers, false},      {kUndoKindCdMarker, "dmrk", project->cdMarkers, true},
      {kUndoKindMarkers2, "tmls", project->markers2, false},      {kUndoKindMarker2, "tmrk", project->markers2, true},
  };
  for (const Kind& k : kinds) {
    if (k.kind != kind) continue;
    DWORD id = 0;
    if (k.single) {
      const LONG at = UndoRec_PtrIndex(k.list, marker);
      if (at < 0) return Undo_Fail(project, E_INVALIDARG);
      id = static_cast<DWORD>(at);
    }
    tKVUNDORECORD r{};
    r.fourcc = UndoFourCC(k.fourcc);
    r.objectId = id;
    return UndoRec_Keyed(project, j, kUndoSetMarker, kind, id, false, r);
  }
  return Undo_Fail(project, E_FAIL);
}

HRESULT Undo_RecordPreview(tKVPROJECT* project, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  if (kind != kUndoKindPreviewMarkers && kind != kUndoKindPreviewEnvelopes) return Undo_Fail(project, E_FAIL);
  tKVUNDORECORD r = kind == kUndoKindPreviewMarkers ? UndoApi_Header("prvm", 0, 0) : UndoApi_Header("prve", 0, 0);
  return UndoRec_Keyed(project, j, kUndoSetMarker, kind, 0, false, r);
}

HRESULT Undo_RecordMixerFx(tKVPROJECT* project, DWORD busType, DWORD busIndex, DWORD effect, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  if (kind != kUndoKindBusEffect && kind != kUndoKindBusEffects) return Undo_Fail(project, E_FAIL);
  tKVUNDORECORD r = kind == kUndoKindBusEffect ? UndoApi_Header("mxf ", 0, busIndex) : UndoApi_Header("mxfl", 0, busIndex);
  r.args[0] = busType;
  r.args[1] = effect;
  return UndoRec_Keyed(project, j, kUndoSetBusFx, (busIndex & 0xFFFFFFu) | kind << 24, effect, false, r);
}

HRESULT Undo_RecordFxBusEdit(tKVPROJECT* project, tKVTRACK* track, DWORD fxBusIndex, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  tKVUNDORECORD r[2]{};
  DWORD count = 1;
  if (track) {
    const DWORD index = track->index;
    switch (kind) {
      case kUndoKindTrackMixer: r[0] = UndoApi_Header("tkau", 0, index); break;
      case kUndoKindTrackEnvelopes: r[0] = UndoApi_Header("tkes", 0, index); break;
      case kUndoKindTrackMixerEnvelopes:
        r[0] = UndoApi_Header("tkau", 0, index);
        r[1] = UndoApi_Header("tkes", 0, index);
        count = 2;
        break;
      default: return Undo_Fail(project, E_FAIL);
    }
    // The index is raised by one so that track 0 gets key 1. Key 0 belongs to the bus branch
    // below, which tells buses apart by the key's index.
    if (!UndoApi_AddKey(j, kUndoSetFxBus, index + 1, 0)) return S_OK;
  } else {
    switch (kind) {
      case kUndoKindFxBusAdded: r[0] = UndoApi_Header("mxfc", 2, fxBusIndex); break;
      case kUndoKindFxBusRemoved: r[0] = UndoApi_Header("mxfc", 1, fxBusIndex); break;
      default: return Undo_Fail(project, E_FAIL);
    }
    if (!UndoApi_AddKey(j, kUndoSetFxBus, 0, fxBusIndex)) return S_OK;
  }
  return UndoApi_Append(project, r, count);
}

HRESULT Undo_RecordGroove(tKVPROJECT* project, DWORD kind, const tKVGROOVEREC* groove) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  const DWORD id = groove ? groove->id : 0;
  tKVUNDORECORD r{};
  switch (kind) {
    case kUndoKindGroove: r = UndoApi_Header("grv ", 0, id); break;
    case kUndoKindGroovePool:
      // The flag stands in for a key: once it is set, further pool calls succeed without a record.
      // The other kinds append on each call.
      if (j->groovePoolRecorded) return S_OK;
      j->groovePoolRecorded = 1;
      r = UndoApi_Header("grvp", 0, 0);
      break;
    case kUndoKindGrooveAdded: r = UndoApi_Header("grv ", 2, id); break;
    case kUndoKindGrooveRemoved: r = UndoApi_Header("grv ", 1, id); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  j->recorded = 1;
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordMidiEvents(tKVPROJECT* project, const DWORD words[6], DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !words) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  // Both tables are indexed by the distance from the first kind, so the range test must precede
  // the lookup. Distance 2 gives sub-kind 4 and last argument 3.
  static const DWORD kSub[] = {1, 2, 4, 0};
  static const DWORD kLast[] = {2, 1, 3, 0};
  if (kind < kUndoKindMidiEventsDeleted || kind > kUndoKindMidiEventsChanged) return Undo_Fail(project, E_FAIL);
  tKVUNDORECORD r = UndoApi_Header("mide", kSub[kind - kUndoKindMidiEventsDeleted], words[0]);
  // words[0] is already the object id, so the other five move down by one: words[5] lands in
  // args[4], which leaves args[5] for the table value.
  for (int i = 0; i < 5; ++i) r.args[i] = words[i + 1];
  r.args[5] = kLast[kind - kUndoKindMidiEventsDeleted];
  UndoApi_AddKey(j, kUndoSetMidiEvents, words[0], words[1]);  // kept for the recorded test only
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordMidiTrack(tKVPROJECT* project, const DWORD words[3], DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !words) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  static const DWORD kSub[] = {1, 2, 4, 0};
  static const DWORD kLast[] = {2, 1, 3, 0};
  if (kind < kUndoKindMidiBlockDeleted || kind > kUndoKindMidiBlockChanged) return Undo_Fail(project, E_FAIL);
  tKVUNDORECORD r = UndoApi_Header("midt", kSub[kind - 57], words[0]);
  r.args[0] = words[1];
  r.args[1] = words[2];
  r.args[2] = kLast[kind - 57];
  // The shift binds tighter than ^, so only kind and words[2] are shifted. With words[1] = 3 and
  // words[2] = 2 the index is 3 ^ 0x20000, or 0x20003.
  const bool fresh = UndoApi_AddKey(j, kUndoSetMidiTracks, words[0] ^ kind << 24, words[1] ^ words[2] << 16);
  // Kind 57 is appended even when its key is already there; the other kinds are dropped as
  // repeats.
  if (!fresh && kind != 57) return S_OK;
  return UndoApi_Append(project, &r, 1);
}
