/*
 * Keeps the ordered effect chain of a track's mixer: entries that each hold either a track plug-in
 * or a DirectShow filter. Additions by class identifier or from an existing object meet in one
 * finishing step, while entries that arrive already built are appended or swapped in by their own
 * functions. Edits to the chain keep three things in step with the list: the index stored in each
 * entry, the number of filters, and the change counter. Changes of content or order also raise the
 * rebuild flag, whereas a bypass change goes straight to the track graph if there is one. The
 * plug-in list decides how an existing object is held, so it has to be set before such objects are
 * inserted.
 */
#include "tracks/trackfx.h"

#include <cstring>

#include "host/engine.h"
#include "host/services.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/fxauto.h"
#include "tracks/trackfx_guard.h"
#include "tracks/trackfx_internal.h"

namespace {

tKVPLUGIN_LIST_NODE* g_fxPlugInList = nullptr;

// Needs an existing list; callers check the count or ensure the list first.
tKVFXENTRY** FxChain_Items(const tKVTRACK* track) { return static_cast<tKVFXENTRY**>(track->mixer.effects->items); }

void FxChain_Renumber(tKVTRACK* track) {
  for (LONG i = 0; i < track->mixer.effects->count; ++i) FxChain_Items(track)[i]->index = i;
}

// While a track graph exists its own effect count is used for the limit instead of the list's.
LONG FxChain_Limit(const tKVTRACK* track) {
  if (track->mixer.fxGraph) return Track_GetGraphFxCount(const_cast<tKVTRACK*>(track));
  return track->mixer.effects ? track->mixer.effects->count : 0;
}

// Only audio tracks can be full; for other stream kinds this is false whatever the count.
bool FxChain_Full(const tKVTRACK* track) {
  return track->streamKind == KVSTREAM_AUDIO && FxChain_Limit(track) >= KVFX_MAXENTRIES;
}

// Keeps the new entry and finishes it as every insertion does.
HRESULT FxChain_Finish(tKVPROJECT* project, tKVTRACK* track, tKVFXENTRY* entry, LONG position, bool language) {
  if (language) FxEntry_SetLanguage(entry);
  const HRESULT inserted = KvList_InsertPtr(track->mixer.effects, position, entry);
  // The entry belongs to this function from the call on, so a failed insertion frees it and
  // callers must not touch it again.
  if (FAILED(inserted)) {
    FxEntry_Free(entry);
    return inserted;
  }
  if (entry->filter) ++track->mixer.filterCount;
  // Worked out after the insertion, so count - 1 is the new entry itself: appending to 2 entries
  // gives a count of 3 and position 2.
  const LONG at = position < 0 ? track->mixer.effects->count - 1 : position;
  VideoFx_LoadParamList(entry, track, at);
  FxChain_Renumber(track);
  FxEntry_AttachHost(entry, track);
  (void)project;
  Track_BumpFxChangeCount(track);
  Track_SetGraphRebuild(track, 1);
  return inserted;
}

HRESULT FxChain_AddByClsid(tKVPROJECT* project, tKVTRACK* track, REFCLSID clsid, LONG position) {
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  if (FxChain_Full(track)) return KVERR_NOPLUGINROOM;
  tKVFXENTRY* entry = FxEntry_New();
  if (!entry) return E_OUTOFMEMORY;
  entry->clsid = clsid;
  const HRESULT made = FxEntry_CreateObject(entry, clsid);
  // The entry is not in the list yet, so it has to be freed here.
  if (FAILED(made)) {
    FxEntry_Free(entry);
    return made;
  }
  return FxChain_Finish(project, track, entry, position, true);
}

HRESULT FxChain_Insert(tKVPROJECT* project, tKVTRACK* track, IUnknown* object, REFCLSID clsid, BOOL bypass,
                       bool language) {
  if (!object) return E_POINTER;
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  if (FxChain_Full(track)) return 1;
  tKVFXENTRY* entry = FxEntry_New();
  if (!entry) return E_OUTOFMEMORY;
  entry->clsid = clsid;
  if (bypass) entry->flags |= KVFXF_BYPASSED;
  // A class listed with the track flag is held through IKvTrackPlugIn; one listed without it, or
  // not listed at all, is held as a filter. QueryInterface adds the entry's own reference, so the
  // caller keeps the one it came with.
  const tKVPLUGIN_LIST_NODE* node = TrackFx_FindPlugIn(clsid);
  if (node && (node->flags & KVPLUGIN_TRACK))
    object->QueryInterface(IID_IKvTrackPlugIn, reinterpret_cast<void**>(&entry->plugIn));
  else
    object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&entry->filter));
  // The object offers neither of the expected interfaces, and an entry without an object would do
  // nothing in the chain.
  if (!entry->plugIn && !entry->filter) {
    FxEntry_Free(entry);
    return 1;
  }
  const HRESULT hr = FxChain_Finish(project, track, entry, -1, language);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

void TrackFx_SetPlugInList(tKVPLUGIN_LIST_NODE* list) { g_fxPlugInList = list; }

const tKVPLUGIN_LIST_NODE* TrackFx_FindPlugIn(REFCLSID clsid) {
  return g_fxPlugInList ? KvPlugIn_FindNode(g_fxPlugInList, clsid) : nullptr;
}

// ---- queries ----

LONG Track_GetFxCount(const tKVTRACK* track) {
  // -1 sets a null or non-audio track apart from an audio track without effects. Range checks
  // against it reject every index.
  if (!track || track->streamKind != KVSTREAM_AUDIO) return -1;
  return track->mixer.effects ? track->mixer.effects->count : 0;
}

BOOL Track_HasFx(const tKVTRACK* track) { return Track_GetFxCount(track) > 0; }

BOOL Track_CanAddFx(const tKVTRACK* track) { return !FxChain_Full(track); }

// With 3 entries, up is possible for indexes 1 and 2, down for 0 and 1. A count of -1 or 0 allows
// neither.
BOOL Track_CanMoveFx(const tKVTRACK* track, LONG index, BOOL up) {
  const LONG count = Track_GetFxCount(track);
  return up ? (index > 0 && index < count) : (index >= 0 && index < count - 1);
}

// The pointer is borrowed: the chain still owns the entry, and removing or replacing it frees it.
tKVFXENTRY* Track_GetFxEntry(const tKVTRACK* track, LONG index) {
  if (index < 0 || index >= Track_GetFxCount(track)) return nullptr;
  return FxChain_Items(track)[index];
}

// Returns an added reference that the caller releases; null for a bad index or an entry held as a
// track plug-in.
IBaseFilter* Track_GetFxFilter(const tKVTRACK* track, LONG index) {
  tKVFXENTRY* entry = Track_GetFxEntry(track, index);
  if (!entry || !entry->filter) return nullptr;
  entry->filter->AddRef();
  return entry->filter;
}

HRESULT Track_GetFxClsid(const tKVTRACK* track, LONG index, CLSID* out) {
  const tKVFXENTRY* entry = Track_GetFxEntry(track, index);
  if (!entry || !out) return E_FAIL;
  *out = entry->clsid;
  return S_OK;
}

BOOL Track_IsFxBypassed(const tKVTRACK* track, LONG index) {
  const tKVFXENTRY* entry = Track_GetFxEntry(track, index);
  return entry && (entry->flags & KVFXF_BYPASSED);
}

BOOL Track_HasActiveFx(const tKVTRACK* track) {
  for (LONG i = 0; i < Track_GetFxCount(track); ++i) {
    const tKVFXENTRY* e = FxChain_Items(track)[i];
    if ((e->plugIn || e->filter) && !(e->flags & KVFXF_BYPASSED)) return TRUE;
  }
  return FALSE;
}

BOOL Track_HasTrackGraph(const tKVTRACK* track) { return track && track->mixer.fxGraph != nullptr; }

// Without filters in the chain the answer is 1, whatever the stored flag says.
DWORD Track_GetGraphRebuild(const tKVTRACK* track) {
  return track->mixer.filterCount ? track->mixer.graphRebuild : 1;
}

HRESULT FxEntry_QueryPlugInInterface(const tKVFXENTRY* entry, IKvTrackPlugIn** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!entry || !entry->plugIn) return E_NOINTERFACE;
  entry->plugIn->AddRef();
  *out = entry->plugIn;
  return S_OK;
}

BOOL FxEntry_HasParamInterfaces(const tKVFXENTRY* entry) {
  return entry && entry->paramInfoIf && entry->paramsIf;
}

// ---- edits ----

HRESULT FxOwner_EnsureFxList(tKVTRACK* track) {
  if (track->mixer.effects) return S_OK;
  return KvList_CreateExZ(&track->mixer.effects, sizeof(void*), 8, 8, 0, 0, 0, 0);
}

HRESULT Track_AddFxByClsid(tKVPROJECT* project, tKVTRACK* track, REFCLSID clsid) {
  return FxChain_AddByClsid(project, track, clsid, -1);
}

HRESULT Track_InsertFxByClsidAt(tKVPROJECT* project, tKVTRACK* track, REFCLSID clsid, LONG position) {
  // A position equal to the count appends. Negative positions are refused once the list exists,
  // although the helper below would take -1 as append.
  if (track->mixer.effects && (position < 0 || position > track->mixer.effects->count)) return 1;
  const HRESULT hr = FxChain_AddByClsid(project, track, clsid, position);
  // Only the full chain keeps its own code, so a caller can tell it apart; other failures become
  // 1.
  if (hr == KVERR_NOPLUGINROOM) return hr;
  return FAILED(hr) ? 1 : S_OK;
}

HRESULT Track_InsertFx(tKVPROJECT* project, tKVTRACK* track, IUnknown* object, REFCLSID clsid, BOOL bypass) {
  return FxChain_Insert(project, track, object, clsid, bypass, true);
}

HRESULT Track_InsertFxEx(tKVPROJECT* project, tKVTRACK* track, IUnknown* object, REFCLSID clsid, BOOL bypass) {
  return FxChain_Insert(project, track, object, clsid, bypass, false);
}

HRESULT Track_RemoveFx(tKVPROJECT* project, tKVTRACK* track, LONG index) {
  tKVFXENTRY* entry = Track_GetFxEntry(track, index);
  if (!entry || (!entry->plugIn && !entry->filter)) return 1;
  {
    // One write lock spans the free and the removal, because between them the list still holds a
    // pointer to the freed entry.
    ProjectLock hold(project, ProjectLock::kWrite);
    if (entry->filter && track->mixer.filterCount) --track->mixer.filterCount;
    FxEntry_Free(entry);
    KvList_DeleteList(track->mixer.effects, index, 1, FALSE);
    FxChain_Renumber(track);
    // Raised directly, since Track_BumpFxChangeCount takes the write lock itself and it is already
    // held here.
    ++track->mixer.fxChangeCount;
  }
  Track_SetGraphRebuild(track, 1);
  return S_OK;
}

HRESULT Track_ClearFxList(tKVTRACK* track) {
  if (!track->mixer.effects) return 1;
  // Takes the first entry each time; the rest move down, so index 0 stays valid until the list is
  // empty.
  while (track->mixer.effects->count > 0) {
    FxEntry_Free(FxChain_Items(track)[0]);
    KvList_DeleteList(track->mixer.effects, 0, 1, FALSE);
  }
  KvList_Destroy(track->mixer.effects);
  // Null lets FxOwner_EnsureFxList make a new list at the next addition.
  track->mixer.effects = nullptr;
  ++track->mixer.fxChangeCount;
  track->mixer.filterCount = 0;
  Track_SetGraphRebuild(track, 1);
  return S_OK;
}

HRESULT Track_SetFxBypass(tKVTRACK* track, LONG index, BOOL bypass) {
  tKVFXENTRY* entry = Track_GetFxEntry(track, index);
  if (!entry) return E_INVALIDARG;
  if (track->mixer.fxGraph) TrackGraph_SetFilterBypass(track, index, bypass);
  if (bypass)
    entry->flags |= KVFXF_BYPASSED;
  else
    entry->flags &= ~KVFXF_BYPASSED;
  Track_BumpFxChangeCount(track);
  // Marked here because a bypass change does not pass through Track_SetGraphRebuild, which marks
  // the project for the other edits.
  if (track->project) Project_SetDirty(track->project, KVDIRTY_TRACKPROPS);
  return S_OK;
}

HRESULT Track_MoveFx(tKVTRACK* track, LONG index, BOOL up) {
  if (!Track_CanMoveFx(track, index, up)) return 1;
  return Track_MoveFxTo(track, index, up ? index - 1 : index + 1);
}

HRESULT Track_MoveFxTo(tKVTRACK* track, LONG from, LONG to) {
  const LONG count = Track_GetFxCount(track);
  // Both ends must be existing indexes: with 3 entries, moving to 3 is refused.
  if (from < 0 || from >= count || to < 0 || to >= count) return E_INVALIDARG;
  HRESULT hr = S_OK;
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    hr = KvList_MoveRange(track->mixer.effects, from, to, 1);
    FxChain_Renumber(track);
    ++track->mixer.fxChangeCount;
  }
  Track_SetGraphRebuild(track, 1);
  return hr;
}

void Track_SetGraphRebuild(tKVTRACK* track, DWORD value) {
  // The project is marked only when the flag goes from 0 to set; further edits before it is
  // cleared do not mark it again.
  if (value && !track->mixer.graphRebuild && track->project) Project_SetDirty(track->project, KVDIRTY_TRACKPROPS);
  track->mixer.graphRebuild = value;
}

void Track_BumpFxChangeCount(tKVTRACK* track) {
  ProjectLock hold(track->project, ProjectLock::kWrite);
  ++track->mixer.fxChangeCount;
}

// Takes the entry over only on success. On failure it is not freed here and stays with the caller.
HRESULT Track_AppendLoadedFx(tKVTRACK* track, tKVFXENTRY* entry) {
  KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(track));
  if (FxChain_Full(track)) return KVERR_NOPLUGINROOM;
  KV_RETURN_IF_FAILED(KvList_InsertPtr(track->mixer.effects, -1, entry));
  if (entry->filter) ++track->mixer.filterCount;
  FxChain_Renumber(track);
  FxEntry_AttachHost(entry, track);
  ++track->mixer.fxChangeCount;
  Track_SetGraphRebuild(track, 1);
  return S_OK;
}

HRESULT Track_ReplaceFx(tKVTRACK* track, LONG index, tKVFXENTRY* entry) {
  tKVFXENTRY* old = Track_GetFxEntry(track, index);
  if (!old || !entry) return E_INVALIDARG;
  {
    ProjectLock hold(track->project, ProjectLock::kWrite);
    // The old entry leaves the filter count before it is freed and the new one joins it after, so
    // swapping a filter for a plug-in takes a count of 2 to 1.
    if (old->filter && track->mixer.filterCount) --track->mixer.filterCount;
    FxEntry_Free(old);
    FxChain_Items(track)[index] = entry;
    if (entry->filter) ++track->mixer.filterCount;
    FxChain_Renumber(track);
    ++track->mixer.fxChangeCount;
  }
  FxEntry_AttachHost(entry, track);
  Track_SetGraphRebuild(track, 1);
  return S_OK;
}

// Value-initialised, so the interface pointers start null and the flags at 0; returns null when
// memory runs out.
tKVFXENTRY* FxEntry_New() { return new (std::nothrow) tKVFXENTRY{}; }

void FxEntry_Free(tKVFXENTRY* entry) {
  if (!entry) return;
  FxEntry_ReleaseObjects(entry);
  delete entry;
}

HRESULT Track_RestartFxIfPlaying(tKVPROJECT* project, tKVTRACK* track) {
  if (!Host_IsPlaying()) return S_OK;
  return HostEngine_RestartTrackFx(project, track);
}
