/*
 * Answers questions about a project by scanning its lists of tracks, events, CD markers, tree
 * nodes and soft-synth buses. The public functions build on one another: the disc check rests on
 * the render check, the node lookups on the node count, and the class-id lookup on the n-th one.
 * None of the scans takes a project lock itself, so the lists must not change while one runs.
 * Beside them stand helpers that work on plain caller data: flag arrays, span comparers for sorted
 * searches and the running checksum of a stretch block.
 */
#include "project/project_queries.h"

#include <cstddef>

#include "platform/com/unknown.h"
#include "prefs/crc.h"
#include "project/buses.h"
#include "tracks/track.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/loops/loop.h"
#include "tracks/event.h"
#include "tracks/marker.h"
#include "tracks/tempomap.h"

namespace {

// Does no bounds check: the callers here test project->tracks and keep the index below its count
// first.
tKVTRACK* Queries_TrackAt(tKVPROJECT* p, LONG i) { return static_cast<tKVTRACK**>(p->tracks->items)[i]; }

_kvtarnmarker* Queries_CdMarker(tKVPROJECT* p, LONG i) { return static_cast<_kvtarnmarker**>(p->cdMarkers->items)[i]; }

LONG Queries_CdCount(tKVPROJECT* p) { return p && p->cdMarkers ? p->cdMarkers->count : 0; }

}  // namespace

HRESULT Project_CollectEvents(tKVPROJECT* project, tKVLIST* list, DWORD mask, DWORD value) {
  if (!project || !list) return E_INVALIDARG;
  KvList_DeleteList(list, 0, -1, FALSE);
  for (LONG i = 0; project->tracks && i < project->tracks->count; ++i) {
    tKVTRACK* t = Queries_TrackAt(project, i);
    for (LONG k = 0; t->events && k < t->events->count; ++k) {
      tKVEVENT* e = static_cast<tKVEVENT**>(t->events->items)[k];
      // Value is masked too, so its bits outside mask do not matter: mask 3 with value 5 picks
      // events whose low two bits are 01. A mask of 0 takes every event. A failed append returns
      // at once and leaves the events gathered so far in the list.
      if ((e->flags & mask) == (value & mask)) KV_RETURN_IF_FAILED(KvList_InsertPtr(list, -1, e));
    }
  }
  return S_OK;
}

BOOL Project_HasLoopTracks(tKVPROJECT* project) {
  for (LONG i = 0; project && project->tracks && i < project->tracks->count; ++i) {
    const tKVTRACK* t = Queries_TrackAt(project, i);
    if (t->streamKind == KVSTREAM_AUDIO && t->type == KVTRACKTYPE_LOOP) return TRUE;
  }
  return FALSE;
}

// Here the loop type alone is enough, whatever the stream kind; Project_HasLoopTracks asks for an
// audio stream as well.
BOOL Event_IsLoopOrMidi(const tKVEVENT* event) {
  const tKVTRACK* t = event ? event->track : nullptr;
  return t && (t->streamKind == KVSTREAM_MIDI || t->type == KVTRACKTYPE_LOOP);
}

LONGLONG Project_GetFirstCdTrackTime(tKVPROJECT* project) {
  if (!Queries_CdCount(project)) return 0;
  LONGLONG first = Queries_CdMarker(project, 0)->position;
  for (LONG i = 1; i < Queries_CdCount(project); ++i)
    if (Queries_CdMarker(project, i)->position < first) first = Queries_CdMarker(project, i)->position;
  // The smallest position is sought in ticks and converted once at the end.
  // Project_FindCdTrackBoundary, by contrast, takes and answers ticks.
  return TempoMapTicksToTime(Project_GetTempoMap(project), first);
}

LONGLONG Project_FindCdTrackBoundary(tKVPROJECT* project, LONGLONG position, int direction) {
  if (!project) return 0;
  // The list is not trusted to be in order: the nearest marker on that side.
  bool found = false;
  LONGLONG best = 0;
  for (LONG i = 0; i < Queries_CdCount(project); ++i) {
    const LONGLONG at = Queries_CdMarker(project, i)->position;
    const bool side = direction > 0 ? at > position : at < position;
    // Until found is set, best is only a filler and must not be compared. With markers at 900, 300
    // and 600 and position 600, a positive direction gives 900 and a negative one 300; the marker
    // at the position itself is passed over. A direction of 0 searches backward.
    if (side && (!found || (direction > 0 ? at < best : at > best))) {
      best = at;
      found = true;
    }
  }
  if (found) return best;
  return direction > 0 ? project->lengthTicks : 0;
}

// Counts the root's direct children only, and answers 0 for a null project, which spares
// Project_GetTrackNode its own null checks.
LONG Project_GetTrackNodeCount(tKVPROJECT* project) {
  tKVTRACKNODE* root = project ? project->treeRoot : nullptr;
  return root && root->children ? root->children->count : 0;
}

tKVTRACKNODE* Project_GetTrackNode(tKVPROJECT* project, LONG n) {
  if (n < 0 || n >= Project_GetTrackNodeCount(project)) return nullptr;
  return static_cast<tKVTRACKNODE**>(project->treeRoot->children->items)[n];
}

tKVTRACKNODE* Project_FindTreeNode(tKVPROJECT* project, DWORD id) {
  if (!project) return nullptr;
  if (id == 0) return project->treeRoot;
  // One level deep: a node inside a folder is not found by its id.
  for (LONG i = 0; i < Project_GetTrackNodeCount(project); ++i)
    if (tKVTRACKNODE* node = Project_GetTrackNode(project, i); node->id == id) return node;
  return nullptr;  // never some other node in its place
}

tKVTRACKNODE* Project_GetTreeNodeChild(tKVPROJECT* project, DWORD id, LONG n) {
  tKVTRACKNODE* node = Project_FindTreeNode(project, id);
  if (!node || !node->children || n < 0 || n >= node->children->count) return nullptr;
  return static_cast<tKVTRACKNODE**>(node->children->items)[n];
}

BOOL IdFlagArray_Mark(DWORD count, tKVIDFLAG* pairs, DWORD id) {
  for (DWORD i = 0; pairs && i < count; ++i)
    if (pairs[i].id == id) {
      // Only the first match is marked. With ids 7, 7, 9, marking 7 and 9 leaves the second 7
      // unmarked, so IdFlagArray_AnyUnmarked still answers TRUE.
      pairs[i].flag = 1;
      return TRUE;
    }
  return FALSE;
}

BOOL IdFlagArray_AnyUnmarked(DWORD count, const tKVIDFLAG* pairs) {
  for (DWORD i = 0; pairs && i < count; ++i)
    if (!pairs[i].flag) return TRUE;
  // An empty or null array has nothing unmarked.
  return FALSE;
}

BOOL IdPairFlagArray_Mark(DWORD count, tKVIDPAIRFLAG* triples, DWORD id, DWORD id2) {
  // Both ids must match in their own places: 3 and 5 does not mark an entry of 5 and 3.
  for (DWORD i = 0; triples && i < count; ++i)
    if (triples[i].id == id && triples[i].id2 == id2) {
      triples[i].flag = 1;
      return TRUE;
    }
  return FALSE;
}

BOOL IdPairFlagArray_AnyUnmarked(DWORD count, const tKVIDPAIRFLAG* triples) {
  for (DWORD i = 0; triples && i < count; ++i)
    if (!triples[i].flag) return TRUE;
  return FALSE;
}

int TimeRange_CompareStart(DWORD_PTR, const void* key, const void* item) {
  // A tie counts as reached. For spans starting at 0, 100 and 200, a key of 100 compares 1, 1, -1,
  // so its insert index is 2.
  return *static_cast<const LONGLONG*>(key) >= static_cast<const tKVTIMESPAN*>(item)->start ? 1 : -1;
}

int TimeRange_CompareEnd(DWORD_PTR, const void* key, const void* item) {
  // For spans ending at 100 and 200, a key of 100 compares 1, -1: index 1, the first span that
  // ends after the key.
  return *static_cast<const LONGLONG*>(key) >= static_cast<const tKVTIMESPAN*>(item)->end ? 1 : -1;
}

namespace {

// The byte ranges of a stretch point the checksum covers: tick, tick shift,
// weight, position, shift and the word at 48; the spacing mark and the
// enabled word are left out.
struct Queries_Range {
  size_t at;
  DWORD bytes;
};
// Each pair is an offset and a length, 40 bytes of a point in all. Bytes 20 to 23, 40 to 47 and
// those from 52 on are skipped, so a change there leaves the checksum as it was.
constexpr Queries_Range kStretchPointRanges[] = {{0, 8}, {8, 8}, {16, 4}, {24, 8}, {32, 8}, {48, 4}};
static_assert(offsetof(tKVSTRETCHMARKER, position) == 24 && offsetof(tKVSTRETCHMARKER, zero) == 48,
              "the checksum reads the points at these offsets");

// The old sum is both the seed and a term of the addition, so the order and the split of the calls
// are part of the result.
void Queries_AddCrc(DWORD* sum, const void* bytes, DWORD length) { *sum += Crc_Update(*sum, bytes, length); }

}  // namespace

void Stretch_Checksum(const tKVSTRETCHINFO2* block, DWORD* sum) {
  if (!block || !sum) return;
  BYTE head[8];
  for (int i = 0; i < 4; ++i) {
    // Lays both words out low byte first: a method of 0x0102 gives 02 01 00 00.
    head[i] = static_cast<BYTE>(static_cast<DWORD>(block->method) >> (8 * i));
    head[4 + i] = static_cast<BYTE>(static_cast<DWORD>(block->tightness) >> (8 * i));
  }
  Queries_AddCrc(sum, head, sizeof head);
  const tKVLIST* points = block->markers;
  for (LONG i = 0; points && i < points->count; ++i) {
    const BYTE* point = static_cast<const BYTE*>(points->items) + static_cast<size_t>(i) * sizeof(tKVSTRETCHMARKER);
    for (const Queries_Range& r : kStretchPointRanges) Queries_AddCrc(sum, point + r.at, r.bytes);
  }
}

BOOL Project_HasRenderableAudio(tKVPROJECT* project) {
  if (!project || !project->tracks) return FALSE;
  // Either length being positive is enough; it fails only when both are zero or less.
  if ((project->lengthTicks <= 0 && project->tracksEnd <= 0) || !Project_GetMainBus(project)) return FALSE;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = Queries_TrackAt(project, i);
    // The track counts even when it holds no events.
    if (t->streamKind == KVSTREAM_AUDIO) return TRUE;
    if (t->streamKind == KVSTREAM_MIDI && Track_PlaysThroughSoftSynth(t)) return TRUE;
  }
  return FALSE;
}

BOOL Project_CanRenderAudio(tKVPROJECT* project) { return Project_HasRenderableAudio(project); }

BOOL Project_CanBurnDiscAtOnce(tKVPROJECT* project) {
  return Queries_CdCount(project) > 0 && Project_HasRenderableAudio(project) ? TRUE : FALSE;
}

IKVMixerIn* Project_FindSoftSynthN(tKVPROJECT* project, LONG n, REFCLSID clsid) {
  if (!project || n < 0) return nullptr;
  const LONG count = static_cast<LONG>(Project_GetSoftSynthCount(project));
  for (LONG i = 0; i < count; ++i) {
    IKVMixerIn* bus = Project_GetSoftSynthBus(project, i);
    // A slot without a bus, a device or a matching class id is skipped and does not use up a place
    // in n.
    if (!bus) continue;
    PlatComPtr<IUnknown> unknown;
    if (FAILED(bus->GetSoftSynthDevice(unknown.put())) || !unknown) continue;
    PlatComPtr<IKvSoftSynthDevice> device;
    GUID id{};
    if (FAILED(unknown->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid())) || !device ||
        FAILED(KvSynth_GetPortGuid(device.get(), &id)) || !IsEqualGUID(id, clsid))
      continue;
    // n counts down over matches only: with instruments A, B, A and n = 1 for A, the first A
    // lowers n to 0 and the third bus is returned.
    if (n-- == 0) return bus;
  }
  return nullptr;
}

IKVMixerIn* Project_FindSoftSynthByClsid(tKVPROJECT* project, REFCLSID clsid) {
  return Project_FindSoftSynthN(project, 0, clsid);
}
