// Record payloads of the track, event and tempo kinds: each writer saves the
// object's current state, each reader puts a saved state back. Readers run
// in the reverse order of the step's records against the same project state
// the records were written from.
#include "project/undo/undopayloads.h"

#include "project/payloads.h"
#include "project/tracklist.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"

namespace {

// Turns tracks, events and the tempo map into undo records and rebuilds them from those records. A
// table pairs a writer and a reader under each four-character code, and UndoPayload_Find hands out
// the pair. The two halves must agree: the stream holds the objects, while the header holds what
// is needed to place them, such as indices, counts and the sub-kind. Writers may therefore change
// the header, and readers take it as fixed.
constexpr DWORD kPayloadSubChanged = 0;
constexpr DWORD kPayloadSubRemoved = 1;

// The index is compared unsigned, so a -1 stored in a record is refused as too large. Callers must
// handle null.
tKVTRACK* Payload_TrackAt(tKVUNDOJOURNAL* j, DWORD index) {
  tKVLIST* tracks = j->project->tracks;
  if (!tracks || index >= static_cast<DWORD>(tracks->count)) return nullptr;
  return static_cast<tKVTRACK**>(tracks->items)[index];
}

// --- "tkls": a track's whole event list ---
HRESULT Payload_WriteEventList(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Payload_TrackAt(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  // The loop writes the events alone, so this count is the reader's only way to know where to
  // stop.
  h->args[0] = static_cast<DWORD>(t->events->count);
  for (LONG i = 0; i < t->events->count; ++i)
    KV_RETURN_IF_FAILED(Event_Persist(static_cast<tKVEVENT**>(t->events->items)[i], s, TRUE));
  return S_OK;
}

HRESULT Payload_ReadEventList(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Payload_TrackAt(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  // The present events go first; otherwise the saved ones would be added to them.
  Track_DeleteAllEvents(j->project, t);
  for (DWORD i = 0; i < h.args[0]; ++i)
    KV_RETURN_IF_FAILED(Event_CreateFromStream(s, TRUE, j->project, t, -1, nullptr));
  return S_OK;
}

// --- "tkev": one event, by index ---
HRESULT Payload_WriteEvent(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Payload_TrackAt(j, h->objectId);
  // The object id already names the track, so the event's index is in args[0].
  if (!t || h->args[0] >= static_cast<DWORD>(t->events->count)) return E_UNEXPECTED;
  return Event_Persist(static_cast<tKVEVENT**>(t->events->items)[h->args[0]], s, TRUE);
}

HRESULT Payload_ReadEvent(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Payload_TrackAt(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  return Event_CreateFromStream(s, TRUE, j->project, t, static_cast<LONG>(h.args[0]), nullptr);
}

// --- "trak", "trkm": a track changed (0), removed (1) or added (2) ---
HRESULT Payload_WriteTrack(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Payload_TrackAt(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  // A removed track is re-created whole; a changed one keeps its events,
  // which have records of their own.
  return Track_Persist(t, s, TRUE, h->subKind == kPayloadSubRemoved);
}

// Sub-kinds 0 and 1 read the stream, while 2 ignores it: undoing an added track only takes it out.
HRESULT Payload_ReadTrack(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVPROJECT* p = j->project;
  switch (h.subKind) {
    case kPayloadSubChanged: {
      tKVTRACK* t = Payload_TrackAt(j, h.objectId);
      if (!t) return E_UNEXPECTED;
      // A changed track is still in the project with its present effects, unlike a removed one, so
      // they are cleared before the saved state is read into it.
      if (t->streamKind == KVSTREAM_AUDIO) Track_ClearFxList(t);
      tKVTRACK* out = nullptr;
      // The last argument matches the one Payload_WriteTrack gave Track_Persist: FALSE here
      // because the events were not saved, TRUE for a removed track.
      return Track_CreateFromStream(s, TRUE, p, &out, static_cast<LONG>(h.objectId), TRUE, FALSE);
    }
    case kPayloadSubRemoved: {
      tKVTRACK* out = nullptr;
      // The index is not looked up first, because the track is gone. If the last of 4 tracks was
      // removed, index 3 is now past the 3 that remain and the lookup would refuse it.
      return Track_CreateFromStream(s, TRUE, p, &out, static_cast<LONG>(h.objectId), FALSE, TRUE);
    }
    case 2: {
      tKVTRACK* t = Payload_TrackAt(j, h.objectId);
      if (!t) return E_UNEXPECTED;
      return Project_RemoveTrack(p, t, FALSE);
    }
    default: return E_UNEXPECTED;
  }
}

// --- "tkhd": the track's header fields alone ---
HRESULT Payload_WriteTrackHeader(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Payload_TrackAt(j, h->objectId);
  return t ? Track_Persist(t, s, FALSE, FALSE) : E_UNEXPECTED;
}

HRESULT Payload_ReadTrackHeader(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  // The header fields are read into an existing track, so a missing one is an error here. The
  // first FALSE below matches the writer's.
  if (!Payload_TrackAt(j, h.objectId)) return E_UNEXPECTED;
  tKVTRACK* out = nullptr;
  return Track_CreateFromStream(s, FALSE, j->project, &out, static_cast<LONG>(h.objectId), TRUE, FALSE);
}

// --- "tels", "tevt", "tmhd": the tempo map ---
KvTarn_TempoEvent* Payload_TempoEvents(KvTarn_TempoMap* map) {
  // The list holds the events themselves and not pointers, unlike the track and event lists, so
  // its items can be indexed as an array.
  return map->events ? static_cast<KvTarn_TempoEvent*>(map->events->items) : nullptr;
}

HRESULT Payload_WriteTempoList(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  KvTarn_TempoMap* map = Project_GetTempoMap(j->project);
  const LONG n = map->events ? map->events->count : 0;
  // There is one tempo map per project and no index to store, so the object id carries the number
  // of events.
  h->objectId = static_cast<DWORD>(n);
  for (LONG i = 0; i < n; ++i) KV_RETURN_IF_FAILED(Payload_TempoEvents(map)[i].Persist(s, TRUE));
  return S_OK;
}

HRESULT Payload_ReadTempoList(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  KvTarn_TempoMap* map = Project_GetTempoMap(j->project);
  // The map may have no list yet. It is created even when the record holds zero events, so the
  // calls below can use it.
  if (!map->events)
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&map->events, sizeof(KvTarn_TempoEvent), 16, 16,
                                         KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0));
  KvList_DeleteList(map->events, 0, -1, FALSE);
  for (DWORD i = 0; i < h.objectId; ++i) KV_RETURN_IF_FAILED(KvTarn_TempoEvent::Create(s, map->events, -1));
  // Runs once after the last event is in place, and before the project is marked dirty, so what
  // refreshes on that mark finds a recalculated map.
  TempoMapRecalc(map);
  Project_SetDirty(j->project, KVDIRTY_TEMPOMAP);
  return S_OK;
}

HRESULT Payload_WriteTempoEvent(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  KvTarn_TempoMap* map = Project_GetTempoMap(j->project);
  // For this kind the object id is an event index, not a count as in the tempo list record.
  if (!map->events || h->objectId >= static_cast<DWORD>(map->events->count)) return E_UNEXPECTED;
  return Payload_TempoEvents(map)[h->objectId].Persist(s, TRUE);
}

HRESULT Payload_ReadTempoEvent(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  KvTarn_TempoMap* map = Project_GetTempoMap(j->project);
  if (!map->events || h.objectId >= static_cast<DWORD>(map->events->count)) return E_UNEXPECTED;
  // Passes the event's own index, where the list reader passes -1 for each event.
  KV_RETURN_IF_FAILED(KvTarn_TempoEvent::Create(s, map->events, static_cast<LONG>(h.objectId)));
  TempoMapRecalc(map);
  Project_SetDirty(j->project, KVDIRTY_TEMPOMAP);
  return S_OK;
}

HRESULT Payload_WriteTempoHeader(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  // FALSE must match the flag in Payload_ReadTempoHeader, which reads into the project's existing
  // map.
  return Project_GetTempoMap(j->project)->Persist(s, FALSE);
}

HRESULT Payload_ReadTempoHeader(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD&, ULONG) {
  KvTarn_TempoMap* map = Project_GetTempoMap(j->project);
  KV_RETURN_IF_FAILED(KvTarn_TempoMap::Create(s, FALSE, map));
  TempoMapRecalc(map);
  Project_SetDirty(j->project, KVDIRTY_TEMPOMAP);
  return S_OK;
}

// A new kind of this group needs a row here to be found. "trak" and "trkm" share their functions,
// so the sub-kind and not the code decides what happens.
const tKVUNDOKIND kBuiltInKinds[] = {
    {UndoFourCC("tkls"), Payload_WriteEventList, Payload_ReadEventList},
    {UndoFourCC("tkev"), Payload_WriteEvent, Payload_ReadEvent},
    {UndoFourCC("trak"), Payload_WriteTrack, Payload_ReadTrack},
    {UndoFourCC("trkm"), Payload_WriteTrack, Payload_ReadTrack},
    {UndoFourCC("tkhd"), Payload_WriteTrackHeader, Payload_ReadTrackHeader},
    {UndoFourCC("tels"), Payload_WriteTempoList, Payload_ReadTempoList},
    {UndoFourCC("tevt"), Payload_WriteTempoEvent, Payload_ReadTempoEvent},
    {UndoFourCC("tmhd"), Payload_WriteTempoHeader, Payload_ReadTempoHeader},
};

}  // namespace

// The first match wins, so a code in the table above hides the same code in the later groups. The
// result points into a static table for the kinds above, so it must not be freed.
const tKVUNDOKIND* UndoPayload_Find(DWORD fourcc) {
  for (const tKVUNDOKIND& k : kBuiltInKinds)
    if (k.fourcc == fourcc) return &k;
  if (const tKVUNDOKIND* k = UndoPayload_FindList(fourcc)) return k;
  if (const tKVUNDOKIND* k = UndoPayload_FindMixer(fourcc)) return k;
  return UndoPayload_FindPart(fourcc);
}
