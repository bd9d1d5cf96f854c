// Record payloads of a track's parts (mixer state, loop, envelopes,
// effects, stretch markers, groove regions), the project's marker lists, the
// project header and the groove pool; and the two record forms no edit
// writes, which are refused.
#include <algorithm>
#include <string>
#include <vector>

#include "project/payloads.h"
#include "project/undo/undopayloads.h"
#include "tracks/groove_region.h"

namespace {

// The index comes from a record's objectId. With 3 tracks, index 3 gives null, and so does any
// huge value, because both sides are compared unsigned. Callers turn the null into E_UNEXPECTED.
tKVTRACK* Lists_Track(tKVUNDOJOURNAL* j, DWORD index) {
  tKVLIST* tracks = j->project->tracks;
  if (!tracks || index >= static_cast<DWORD>(tracks->count)) return nullptr;
  return static_cast<tKVTRACK**>(tracks->items)[index];
}

// Mixer and single-effect records go through this lookup in both directions, so a track of another
// stream kind is refused exactly like a missing one.
tKVTRACK* Lists_AudioTrack(tKVUNDOJOURNAL* j, DWORD index) {
  tKVTRACK* t = Lists_Track(j, index);
  return t && t->streamKind == KVSTREAM_AUDIO ? t : nullptr;
}

void Lists_Rebuild(tKVTRACK* t) {
  t->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(t->project, KVDIRTY_TRACKCONTENTS);
}

// Marker lists: every marker, the count in the given header word.
HRESULT Lists_WriteMarkers(tKVLIST* list, IStream* s, DWORD* count) {
  *count = list ? static_cast<DWORD>(list->count) : 0;
  // The payload itself carries no count or end mark. The reader relies on the header word set
  // above, so the header has to be stored after this writer has run.
  for (DWORD i = 0; i < *count; ++i) KV_RETURN_IF_FAILED(static_cast<_kvtarnmarker**>(list->items)[i]->Persist(s, 0));
  return S_OK;
}

// The list is replaced, not merged: it is emptied before the first marker is read. If a marker
// fails to load, the ones read before it stay and the old ones are gone.
HRESULT Lists_ReadMarkers(tKVLIST* list, IStream* s, DWORD count) {
  if (!list) return E_UNEXPECTED;
  MarkerList_Clear(list);
  for (DWORD i = 0; i < count; ++i) {
    // Set afresh for each marker because Create takes it by pointer. It is -1 here, where
    // Lists_ReadMarkerAt passes a recorded index.
    LONG at = -1;
    KV_RETURN_IF_FAILED(_kvtarnmarker::Create(s, 0, list, &at));
  }
  return S_OK;
}

// With 4 markers, index 4 succeeds and writes nothing. Lists_ReadMarkerAt recognizes that case by
// a payload of zero bytes.
HRESULT Lists_WriteMarkerAt(tKVLIST* list, IStream* s, DWORD index) {
  if (!list || index >= static_cast<DWORD>(list->count)) return S_OK;  // no marker: an empty payload
  return static_cast<_kvtarnmarker**>(list->items)[index]->Persist(s, 0);
}

// The byte count is tested before the list, so an empty payload succeeds and changes nothing even
// where the list is absent.
HRESULT Lists_ReadMarkerAt(tKVLIST* list, IStream* s, DWORD index, ULONG bytes) {
  if (!bytes) return S_OK;
  if (!list) return E_UNEXPECTED;
  LONG at = static_cast<LONG>(index);
  return _kvtarnmarker::Create(s, 0, list, &at);
}

// Each list has two codes, one for the whole list and one for a single marker. "tmls" and "tmrk"
// have no test of their own and reach markers2 through the last line, as would any new code sent
// here without a branch.
tKVLIST* Lists_ProjectMarkers(tKVPROJECT* p, DWORD fourcc) {
  if (fourcc == UndoFourCC("mkls") || fourcc == UndoFourCC("mark")) return p->markers;
  if (fourcc == UndoFourCC("cmls") || fourcc == UndoFourCC("cmrk")) return p->commandMarkers;
  if (fourcc == UndoFourCC("dmls") || fourcc == UndoFourCC("dmrk")) return p->cdMarkers;
  return p->markers2;
}

// A project list needs no track index, so objectId is free to hold the marker count. In the
// single-marker records below the same word holds the marker's index.
HRESULT Lists_WriteProjectMarkers(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  return Lists_WriteMarkers(Lists_ProjectMarkers(j->project, h->fourcc), s, &h->objectId);
}
HRESULT Lists_ReadProjectMarkers(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  return Lists_ReadMarkers(Lists_ProjectMarkers(j->project, h.fourcc), s, h.objectId);
}
HRESULT Lists_WriteProjectMarker(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  return Lists_WriteMarkerAt(Lists_ProjectMarkers(j->project, h->fourcc), s, h->objectId);
}
HRESULT Lists_ReadProjectMarker(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG bytes) {
  return Lists_ReadMarkerAt(Lists_ProjectMarkers(j->project, h.fourcc), s, h.objectId, bytes);
}

// "tkml", "tkmk": the track's stretch markers.
HRESULT Lists_WriteTrackMarkers(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  // For track markers objectId names the track, which moves the other value to args[0]: the count
  // for "tkml", the marker's index for "tkmk".
  tKVTRACK* t = Lists_Track(j, h->objectId);
  return t ? Lists_WriteMarkers(t->markers, s, &h->args[0]) : E_UNEXPECTED;
}
HRESULT Lists_ReadTrackMarkers(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  return t ? Lists_ReadMarkers(t->markers, s, h.args[0]) : E_UNEXPECTED;
}
HRESULT Lists_WriteTrackMarker(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  return t ? Lists_WriteMarkerAt(t->markers, s, h->args[0]) : E_UNEXPECTED;
}
HRESULT Lists_ReadTrackMarker(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG bytes) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  return t ? Lists_ReadMarkerAt(t->markers, s, h.args[0], bytes) : E_UNEXPECTED;
}

// "tkau": mixer state and effect list.
HRESULT Lists_WriteMixer(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_AudioTrack(j, h->objectId);
  return t ? TrackMixer_Persist(&t->mixer, t, s, TRUE) : E_UNEXPECTED;
}
HRESULT Lists_ReadMixer(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_AudioTrack(j, h.objectId);
  return t ? TrackMixer_Create(s, &t->mixer, t, TRUE) : E_UNEXPECTED;
}

// "tkta": the loop record.
HRESULT Lists_WriteLoop(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  return t ? Loop_Persist(&t->loop, s, t->type == KVTRACKTYPE_LOOP) : E_UNEXPECTED;
}
HRESULT Lists_ReadLoop(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  // The form flag is not stored in the record but derived from the track's type at this moment.
  // The track must therefore have the same type as when Lists_WriteLoop ran.
  KV_RETURN_IF_FAILED(Loop_CreateFromStream(s, &t->loop, t->type == KVTRACKTYPE_LOOP));
  // Reached only after a successful read, so a failed one does not mark the track as changed.
  Lists_Rebuild(t);
  return S_OK;
}

// "tkes": the envelope set.
HRESULT Lists_WriteEnvelopes(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  return t ? EnvelopeSet_Persist(&t->envelopes, s, TRUE) : E_UNEXPECTED;
}
HRESULT Lists_ReadEnvelopes(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  // The old envelopes are released before the stream is read, so a failed read does not bring them
  // back.
  EnvEdit_FreeEnvelopes(&t->envelopes);
  return EnvelopeSet_CreateFromStream(s, TRUE, t);
}

// "tkfl", "tkfx": the effect chain and one effect.
HRESULT Lists_WriteFxList(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  // The effect count is asked only of audio tracks; another stream kind records zero effects and
  // still succeeds.
  const LONG n = t->streamKind == KVSTREAM_AUDIO ? Track_GetFxCount(t) : 0;
  h->args[0] = static_cast<DWORD>(n);
  for (LONG i = 0; i < n; ++i) KV_RETURN_IF_FAILED(FxEntry_Persist(Track_GetFxEntry(t, i), s));
  return S_OK;
}

// The caller receives an entry only on success and then owns it until a track has accepted it. A
// half-read entry is freed here and out stays untouched.
HRESULT Lists_ReadFxEntry(IStream* s, tKVFXENTRY** out) {
  tKVFXENTRY* entry = FxEntry_New();
  if (!entry) return E_OUTOFMEMORY;
  const HRESULT hr = FxEntry_CreateFromStream(s, entry, nullptr, 0);
  if (FAILED(hr)) {
    FxEntry_Free(entry);
    return hr;
  }
  *out = entry;
  return S_OK;
}

HRESULT Lists_ReadFxList(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  if (t->streamKind != KVSTREAM_AUDIO) return E_INVALIDARG;
  // The old chain is dropped first and the list ensured before anything is appended. A record with
  // zero effects thus ends in an empty chain, and a failure midway leaves the effects appended so
  // far.
  Track_ClearFxList(t);
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(t));
  for (DWORD i = 0; i < h.args[0]; ++i) {
    tKVFXENTRY* entry = nullptr;
    KV_RETURN_IF_FAILED(Lists_ReadFxEntry(s, &entry));
    const HRESULT hr = Track_AppendLoadedFx(t, entry);
    // A refused entry still belongs to this function and is freed. Once appended it belongs to the
    // track and must not be freed here.
    if (FAILED(hr)) {
      FxEntry_Free(entry);
      return hr;
    }
  }
  return S_OK;
}

HRESULT Lists_WriteFx(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_AudioTrack(j, h->objectId);
  tKVFXENTRY* entry = t ? Track_GetFxEntry(t, static_cast<LONG>(h->args[0])) : nullptr;
  return entry ? FxEntry_Persist(entry, s) : E_UNEXPECTED;
}

HRESULT Lists_ReadFx(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_AudioTrack(j, h.objectId);
  // The slot must already exist because this record replaces an effect and never adds one. Testing
  // it first means nothing is read or allocated when it is absent.
  if (!t || !Track_GetFxEntry(t, static_cast<LONG>(h.args[0]))) return E_UNEXPECTED;
  tKVFXENTRY* entry = nullptr;
  KV_RETURN_IF_FAILED(Lists_ReadFxEntry(s, &entry));
  const HRESULT hr = Track_ReplaceFx(t, static_cast<LONG>(h.args[0]), entry);
  // Ownership passes to the track only if the replacement succeeds.
  if (FAILED(hr)) FxEntry_Free(entry);
  return hr;
}

// "grls", "grev": groove regions.
HRESULT Lists_WriteRegions(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  // The count goes to args[0], since objectId already names the track. Lists_ReadRegions creates
  // exactly that many.
  h->args[0] = static_cast<DWORD>(t->grooveRegions->count);
  for (LONG i = 0; i < t->grooveRegions->count; ++i)
    KV_RETURN_IF_FAILED(GrooveRegion_Persist(static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[i], s));
  return S_OK;
}
// Existing regions are deleted from the end, so count - 1 is a valid index in each round: 3
// regions go as 2, 1, 0. A failed deletion ends the read before any region is created.
HRESULT Lists_ReadRegions(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  while (t->grooveRegions->count) KV_RETURN_IF_FAILED(Track_DeleteGrooveRegion(j->project, t, t->grooveRegions->count - 1, FALSE));
  for (DWORD i = 0; i < h.args[0]; ++i)
    KV_RETURN_IF_FAILED(GrooveRegion_CreateFromStream(s, j->project, t, -1, nullptr));
  return S_OK;
}
HRESULT Lists_WriteRegion(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Lists_Track(j, h->objectId);
  if (!t || h->args[0] >= static_cast<DWORD>(t->grooveRegions->count)) return E_UNEXPECTED;
  return GrooveRegion_Persist(static_cast<tKVGROOVEREGION**>(t->grooveRegions->items)[h->args[0]], s);
}
// The recorded index from args[0] is passed as the position, where Lists_ReadRegions passes -1. No
// existing region is deleted first.
HRESULT Lists_ReadRegion(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Lists_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  return GrooveRegion_CreateFromStream(s, j->project, t, static_cast<LONG>(h.args[0]), nullptr);
}

// "prja": the project header.
HRESULT Lists_WriteHeader(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) { return Project_PersistHeader(j->project, s); }
HRESULT Lists_ReadHeader(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD&, ULONG) {
  // Only receives an output of the call; the value is not used afterwards.
  DWORD older = 0;
  return Project_CreateHeader(s, FALSE, j->project, &older);
}

// "grv ", "grvp": grooves of the project's pool.
HRESULT Lists_WriteGroove(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVGROOVEREC* g = nullptr;
  KV_RETURN_IF_FAILED(GroovePool_FindById(&j->project->groovePool, h->objectId, &g));
  return Groove_Persist(g, s);
}

// Every use of the entry goes, and with the last the entry.
HRESULT Lists_RemoveGroove(tKVGROOVEPOOL* pool, tKVGROOVEREC* g) {
  if (!g) return E_UNEXPECTED;
  // Copied because releasing or removing the entry may destroy g, while the loop still needs the
  // name for its next lookup.
  const std::u16string name = g->name;
  // The bound of 1,048,576 rounds turns an entry that never disappears into an error instead of an
  // endless loop.
  for (int guard = 0; guard < 1 << 20; ++guard) {
    // Looked up again in each round, since the previous release may have removed the entry and
    // left the old pointer dangling.
    tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(pool, name.c_str());
    if (!entry) return S_OK;
    // An entry without uses cannot be released any further, so it is taken out directly.
    if (!entry->count) return GroovePool_Remove(pool, entry);
    LONG left = 0;
    KV_RETURN_IF_FAILED(GroovePool_Release(pool, entry, FALSE, &left));
  }
  return E_UNEXPECTED;
}

HRESULT Lists_ReadGroove(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVGROOVEPOOL* pool = &j->project->groovePool;
  // Sub-kind 2 stands for a groove the edit added: undoing it removes the groove by id and leaves
  // the payload unread. Other sub-kinds create the groove from the stream.
  if (h.subKind == 2) {
    tKVGROOVEREC* g = nullptr;
    KV_RETURN_IF_FAILED(GroovePool_FindById(pool, h.objectId, &g));
    return Lists_RemoveGroove(pool, g);
  }
  return Groove_CreateFromStream(s, pool, nullptr);
}

HRESULT Lists_WriteGroovePool(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVGROOVEPOOL* pool = &j->project->groovePool;
  DWORD n = 0;
  for (LONG i = 0; tKVGROOVEPOOLENTRY* e = GroovePool_EntryAt(pool, i); ++i, ++n)
    KV_RETURN_IF_FAILED(Groove_Persist(e->groove, s));
  // The number of entries is known only once the walk has met a null entry, so it is stored last.
  // A failed write leaves objectId as it was.
  h->objectId = n;
  return S_OK;
}

// Grooves the record does not hold were added by the edit: they go.
HRESULT Lists_ReadGroovePool(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVGROOVEPOOL* pool = &j->project->groovePool;
  std::vector<tKVGROOVEREC*> marked;
  // The list is taken before anything is read, so grooves created by the read are not candidates
  // for removal.
  for (LONG i = 0; tKVGROOVEPOOLENTRY* e = GroovePool_EntryAt(pool, i); ++i) marked.push_back(e->groove);
  for (DWORD i = 0; i < h.objectId; ++i) {
    tKVGROOVEREC* read = nullptr;
    KV_RETURN_IF_FAILED(Groove_CreateFromStream(s, pool, &read));
    // Works by pointer, so it relies on the read returning the pooled record for a groove already
    // in the pool. With A, B and C in the pool and A and D recorded, A is struck off, D was never
    // listed, and B and C remain to be removed.
    marked.erase(std::remove(marked.begin(), marked.end(), read), marked.end());
  }
  // Removal waits until all recorded grooves have been read; a read error therefore returns before
  // any groove is removed.
  for (tKVGROOVEREC* g : marked) KV_RETURN_IF_FAILED(Lists_RemoveGroove(pool, g));
  return S_OK;
}

// "medp": the project's media map. Media the record does not hold were
// added by the edit: they are only marked pending (tracks may still point at
// them); recorded media missing from the map are opened again.
HRESULT Lists_WriteMediaPool(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVMEDIAMAP* map = &j->project->mediaMap;
  const LONG n = MediaPool_GetCount(map);
  h->objectId = static_cast<DWORD>(n);
  for (LONG i = 0; i < n; ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    // The map's id is written with each media so that a later reopening can restore it.
    KV_RETURN_IF_FAILED(Media_Persist(m, s, FALSE, MediaMap_GetId(map, m)));
  }
  return S_OK;
}

HRESULT Lists_ReadMediaPool(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVMEDIAMAP* map = &j->project->mediaMap;
  // All media must be marked before the first record is read, because reading clears the marks one
  // by one. With A, B and C in the map and A and B recorded, only C stays pending.
  for (LONG i = 0; tKVMEDIA* m = MediaMap_EntryAt(map, i); ++i) m->flags |= KVMEDIA_PENDING;
  for (DWORD i = 0; i < h.objectId; ++i) KV_RETURN_IF_FAILED(UndoPayload_ReadMediaRecord(map, s));
  return S_OK;
}

// Several codes share one pair of functions, which tell them apart by the fourcc in the header.
// Writer and reader of a row must agree on the payload and on the use of the header words.
const tKVUNDOKIND kListKinds[] = {
    {UndoFourCC("mkls"), Lists_WriteProjectMarkers, Lists_ReadProjectMarkers},
    {UndoFourCC("cmls"), Lists_WriteProjectMarkers, Lists_ReadProjectMarkers},
    {UndoFourCC("dmls"), Lists_WriteProjectMarkers, Lists_ReadProjectMarkers},
    {UndoFourCC("tmls"), Lists_WriteProjectMarkers, Lists_ReadProjectMarkers},
    {UndoFourCC("mark"), Lists_WriteProjectMarker, Lists_ReadProjectMarker},
    {UndoFourCC("cmrk"), Lists_WriteProjectMarker, Lists_ReadProjectMarker},
    {UndoFourCC("dmrk"), Lists_WriteProjectMarker, Lists_ReadProjectMarker},
    {UndoFourCC("tmrk"), Lists_WriteProjectMarker, Lists_ReadProjectMarker},
    {UndoFourCC("tkml"), Lists_WriteTrackMarkers, Lists_ReadTrackMarkers},
    {UndoFourCC("tkmk"), Lists_WriteTrackMarker, Lists_ReadTrackMarker},
    {UndoFourCC("tkau"), Lists_WriteMixer, Lists_ReadMixer},
    {UndoFourCC("tkta"), Lists_WriteLoop, Lists_ReadLoop},
    {UndoFourCC("tkes"), Lists_WriteEnvelopes, Lists_ReadEnvelopes},
    {UndoFourCC("tkfl"), Lists_WriteFxList, Lists_ReadFxList},
    {UndoFourCC("tkfx"), Lists_WriteFx, Lists_ReadFx},
    {UndoFourCC("grls"), Lists_WriteRegions, Lists_ReadRegions},
    {UndoFourCC("grev"), Lists_WriteRegion, Lists_ReadRegion},
    {UndoFourCC("prja"), Lists_WriteHeader, Lists_ReadHeader},
    {UndoFourCC("grv "), Lists_WriteGroove, Lists_ReadGroove},
    {UndoFourCC("grvp"), Lists_WriteGroovePool, Lists_ReadGroovePool},
    {UndoFourCC("medp"), Lists_WriteMediaPool, Lists_ReadMediaPool},
};

}  // namespace

// A recorded media present in the map loses its pending mark; one the map
// lacks is opened again under its recorded id.
HRESULT UndoPayload_ReadMediaRecord(tKVMEDIAMAP* map, IStream* s) {
  // The record is read into a temporary map, which yields its path and id without entering it in
  // the project's map. That map must be freed on every path, so errors are carried in hr and not
  // returned early.
  tKVMEDIAMAP scratch;
  MediaMap_Init(&scratch, nullptr);
  tKVMEDIA* read = nullptr;
  HRESULT hr = Media_CreateFromStream(s, &scratch, &read, nullptr, nullptr, nullptr, FALSE, FALSE);
  // A media whose file is missing still counts as read, since its path and id are what is needed
  // below.
  if (hr == KVS_MEDIAMISSING) hr = S_OK;
  // Success without a media becomes an error here, because its path is used next.
  if (SUCCEEDED(hr) && !read) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    // The match is by path, not id, and a media already present keeps the id it has in the map.
    if (tKVMEDIA* present = MediaMap_Lookup(map, read->path)) {
      present->flags &= ~KVMEDIA_PENDING;
    } else {
      // The scratch map shares the pooled record (or made one): the project
      // takes it under the recorded id, which only the scratch entry holds.
      tKVMEDIA* opened = nullptr;
      const HRESULT reopened = MediaPool_OpenMedia(map, read->path, &opened, 1);
      // A file that cannot be found does not fail the undo. If the pool still hands out a media,
      // it gets the recorded id below.
      if (FAILED(reopened) && reopened != KVERR_NOTFOUND) hr = reopened;
      if (opened) MediaMap_SetId(map, opened, MediaMap_GetId(&scratch, read));
    }
  }
  // Freed only now, because the path and the recorded id were both taken through the scratch map's
  // media.
  MediaMap_Free(&scratch);
  return hr;
}

// The result points into a constant table and stays valid, so the caller must not free it. Null
// means the code is not one of this table's kinds.
const tKVUNDOKIND* UndoPayload_FindList(DWORD fourcc) {
  for (const tKVUNDOKIND& k : kListKinds)
    if (k.fourcc == fourcc) return &k;
  return nullptr;
}
