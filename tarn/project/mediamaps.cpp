// Media map and groove pool lookups, media acquisition and stream counts.
#include "project/mediamaps.h"

#include "project/projcurrent.h"
#include "project/undo/undo.h"

namespace {

constexpr DWORD kAcquireStepType = 882;
// Bit in a stream's flags that marks it as removed while it keeps its slot in the list.
constexpr DWORD kStreamRemoved = 0x2;

// An empty slot counts as removed, so callers can pass any index below the list's count.
bool MediaMaps_StreamRemoved(const tKVMEDIA* media, LONG i) {
  const auto* s = static_cast<tKVMEDIASTREAM* const*>(media->streams->items)[i];
  return !s || (s->flags & kStreamRemoved);
}

}  // namespace

HRESULT MediaMap_FindNode(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out) {
  *out = nullptr;
  // A map without a tree is told apart from a path that is not in it: E_FAIL here, KVERR_NOTFOUND
  // below.
  if (!map || !map->tree) return E_FAIL;
  if (!path) return KVERR_NOTFOUND;
  *out = MediaMap_Lookup(map, path);
  return *out ? S_OK : KVERR_NOTFOUND;
}

tKVMEDIA* MediaMap_Begin(tKVMEDIAMAP* map, tKVMEDIAMAPWALK* walk) {
  walk->map = map;
  walk->index = 0;
  return map && map->tree ? MediaMap_EntryAt(map, 0) : nullptr;
}

tKVMEDIA* MediaMap_Next(tKVMEDIAMAPWALK* walk) {
  // The index stops at the entry count. With three entries the calls look up 1, 2 and 3, and later
  // ones return null without a lookup.
  if (!walk->map || walk->index >= MediaPool_GetCount(walk->map)) return nullptr;
  walk->index += 1;
  return MediaMap_EntryAt(walk->map, walk->index);
}

tKVMEDIA* MediaMap_FindByPath(tKVPROJECT* project, LPCWSTR path) {
  tKVPROJECT* p = project ? project : Project_GetCurrent();
  tKVMEDIA* media = nullptr;
  // The result code can be dropped because a failed lookup leaves `media` null.
  if (p) MediaMap_FindNode(&p->mediaMap, path, &media);
  return media;
}

HRESULT MediaPool_Acquire(LPCWSTR path, tKVPROJECT* project, tKVMEDIA** out, BOOL addUse) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !path[0]) return E_INVALIDARG;
  tKVMEDIA* media = nullptr;
  HRESULT hr = S_OK;
  if (project) {
    ProjectLock projectLock(project, ProjectLock::kWrite);
    // Opening does not depend on the undo step: if it cannot begin, the media is opened all the
    // same, just without a record.
    const bool undo = SUCCEEDED(Undo_Begin(project, kAcquireStepType, path));
    // Recorded before the open, so that the step holds the pool as it was without the new entry.
    if (undo) Undo_RecordMedia(project, nullptr, kUndoKindMediaPool);
    const LONG before = MediaPool_GetCount(&project->mediaMap);
    hr = MediaPool_OpenMedia(&project->mediaMap, path, &media, 1);
    if (undo) {
      // A path already in the pool leaves the count as it was, and the step is then not marked as
      // a change.
      if (MediaPool_GetCount(&project->mediaMap) != before) Undo_MarkChanged(project);
      Undo_End(project, 0);
    }
    projectLock.Unlock();
    // The open counted one use: it is the caller's when asked for; otherwise
    // it goes, unless it is the only one (the new entry would vanish with it).
    if (media && !addUse && MediaPool_GetUseCount(&project->mediaMap, media) > 1)
      MediaPool_ReleaseMedia(&project->mediaMap, media);
    if (hr == KVERR_NOTFOUND) hr = S_OK;  // an offline media is still handed out
  } else {
    // The global pool holds every project's media and the previews'.
    tKVMEDIAMAP* global = MediaPool_Get();
    if (!global) return E_OUTOFMEMORY;
    tKVPROJECT* current = Project_GetCurrent();
    ProjectLock projectLock(current, ProjectLock::kRead);
    // The lookup and the added use share one lock, so the entry cannot go away between them
    // through code that takes the write lock.
    hr = MediaMap_FindNode(global, path, &media);
    if (SUCCEEDED(hr) && addUse) MediaPool_AddUse(global, media);
    projectLock.Unlock();
  }
  if (FAILED(hr)) return hr;
  *out = media;
  return hr;
}

HRESULT GroovePool_FindNodeChecked(tKVGROOVEPOOL* pool, LPCWSTR name, tKVGROOVEPOOLENTRY** out) {
  *out = nullptr;
  if (!pool || !pool->tree) return E_FAIL;
  if (!name) return KVERR_NOTFOUND;
  *out = GroovePool_Lookup(pool, name);
  return *out ? S_OK : KVERR_NOTFOUND;
}

HRESULT GroovePool_LookupGroove(tKVGROOVEPOOL* pool, LPCWSTR name, tKVGROOVEREC** out) {
  *out = nullptr;
  tKVGROOVEPOOLENTRY* entry = nullptr;
  const HRESULT hr = GroovePool_FindNodeChecked(pool, name, &entry);
  // The entry is valid on success alone; otherwise `*out` stays null and the lookup's code is
  // passed on.
  if (SUCCEEDED(hr)) *out = entry->groove;
  return hr;
}

LONG Media_CountStreams(const tKVMEDIA* media) {
  if (!media || !media->streams) return 0;
  LONG n = 0;
  for (LONG i = 0; i < media->streams->count; ++i) n += MediaMaps_StreamRemoved(media, i) ? 0 : 1;
  return n;
}

// Asks for stream 0, 1, 2 and so on of the kind and stops at the first gap. If the second of three
// is marked removed the answer is 1, while Media_CountStreams would count 2.
LONG Media_CountStreamsOfKind(const tKVMEDIA* media, DWORD kind) {
  if (!media || !media->streams) return 0;
  LONG n = 0;
  for (;; ++n) {
    const tKVMEDIASTREAM* s = Media_FindStreamN(const_cast<tKVMEDIA*>(media), kind, static_cast<DWORD>(n));
    if (!s || (s->flags & kStreamRemoved)) return n;
  }
}

DWORD StreamKind_ByOrder(int index) {
  constexpr DWORD kOrder[6] = {3, 2, 1, 4, 5, 0};
  // An index out of range gives the same 0 as index 5, so a caller has to keep its own bounds.
  return index >= 0 && index < 6 ? kOrder[index] : 0;
}

LONG Media_CountStreamsByMask(const tKVMEDIA* media, DWORD mask, BOOL countKinds) {
  const LONG total = Media_CountStreams(media);
  LONG sum = 0;
  // Stops early once all streams are accounted for; the remaining kinds could add nothing.
  for (int i = 0; i < 6 && sum < total; ++i) {
    const DWORD kind = StreamKind_ByOrder(i);
    if (mask) {
      // Kinds 0, 1 and 5 have no mask bit and count only when the mask is 0. With two streams of
      // kind 2 and one of kind 3, mask 0x1 gives 2, or 1 with `countKinds`.
      const DWORD bit = kind == 2 ? 0x1u : kind == 3 ? 0x2u : kind == 4 ? 0x4u : 0u;
      if (!(mask & bit)) continue;
    }
    const LONG n = Media_CountStreamsOfKind(media, kind);
    sum += countKinds ? (n ? 1 : 0) : n;
  }
  return sum;
}
