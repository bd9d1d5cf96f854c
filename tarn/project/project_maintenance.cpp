// Small project operations beside the record's accessors.
#include "project/project_maintenance.h"

#include <string>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/msgbox.h"
#include "project/buses.h"
#include "tarnk/fxhost/fxapi.h"
#include "project/track_units.h"
#include "tracks/loopinfo_media.h"
#include "project/undo/undojournal.h"

namespace {

// Small operations on a project's undo mark, track tree, media, grooves and bus effects, most of
// them accepting a null project. Groove references held outside the pool go through GrooveRef_Set
// and GrooveRef_Clear, which keep the pool's use counts in step with the pointers.
// GroovePool_AddFromLoop builds on GroovePool_AddLocked, which takes the write lock itself and has
// released it by the time it returns.
constexpr DWORD kMediaUserDirty = 0x20000u;

}  // namespace

// Returns 0 both when no changes are noted and when there is no project or journal.
DWORD Project_GetUndoEditMark(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr;
  return j ? j->changesNoted : 0;
}

void Project_ClearUndoEditMark(tKVPROJECT* project) {
  if (tKVUNDOJOURNAL* j = project ? Project_GetUndoManager(project) : nullptr) j->changesNoted = 0;
}

DWORD* Project_GetProjectWords(tKVPROJECT* project) { return project ? project->projectWords : nullptr; }

tKVTRACKNODE* Project_GetTrackTree(tKVPROJECT* project) { return project ? project->treeRoot : nullptr; }

tKVLIST* Project_GetTrackTreeChildren(tKVPROJECT* project) {
  return project && project->treeRoot ? project->treeRoot->children : nullptr;
}

// The dirty bit is set only when a track using the media is found, so media without users leave
// the project untouched.
void Project_MarkMediaUsersChanged(tKVPROJECT* project, tKVMEDIA* media) {
  if (!project || !project->tracks || !media) return;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    if (t->media != media) continue;
    t->flags |= KVTRACKF_CHANGED;
    Project_SetDirty(project, kMediaUserDirty);
  }
}

// Offline media give no stream, even if they had one before.
tKVMEDIASTREAM* Track_FindMediaStream(tKVTRACK* track, DWORD kind) {
  if (!track || !track->media || (track->media->flags & KVMEDIA_OFFLINE)) return nullptr;
  return Media_FindStreamN(track->media, kind, 0);
}

// An existing list is emptied and kept, so pointers to it stay good. itemSize matters only on
// creation; a reused list keeps the size it was made with.
HRESULT List_ResetOrCreate(tKVLIST** list, DWORD itemSize) {
  if (!list) return E_POINTER;
  if (*list) {
    KvList_DeleteList(*list, 0, -1, FALSE);
    return S_OK;
  }
  return KvList_CreateExZ(list, itemSize, 16, 16, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0);
}

void GrooveRef_Set(tKVPROJECT* project, tKVGROOVEREC** holder, tKVGROOVEREC* groove) {
  // Setting the same groove again has to stop here: releasing it first could drop its last use
  // before the new one is added.
  if (!project || !holder || *holder == groove) return;
  tKVGROOVEPOOL* pool = &project->groovePool;
  if (*holder) GroovePool_ReleaseByGroove(pool, *holder, TRUE, nullptr);
  if (groove) GroovePool_AddRefByGroove(pool, groove);
  *holder = groove;
}

void GrooveRef_Clear(tKVGROOVEREC** holder, tKVPROJECT* project) {
  if (!holder || !*holder) return;
  // Without a project there is no pool to tell, so only the holder's pointer is cleared.
  if (project) GroovePool_ReleaseByGroove(&project->groovePool, *holder, TRUE, nullptr);
  *holder = nullptr;
}

// S_FALSE means the name is free, S_OK means the user agreed to replace the groove in out, and any
// answer but yes gives KVERR_CANCELLED. S_FALSE also passes SUCCEEDED, so a caller has to look at
// out or compare the exact code.
HRESULT GroovePool_ConfirmReplace(tKVPROJECT* project, LPCWSTR name, tKVGROOVEREC** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!project || !name) return E_INVALIDARG;
  tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(&project->groovePool, name);
  if (!entry) return S_FALSE;
  // The name is an argument of the question, never its format.
  const std::u16string text = std::u16string(name) + u" already exists.\n\nDo you want to replace it?";
  if (Host_MessageBox(nullptr, text.c_str(), u"Groove Pool", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return KVERR_CANCELLED;
  *out = entry->groove;
  return S_OK;
}

// One track's failure does not stop the others; the last failure is the result.
HRESULT Project_ReloadChangedMedia(tKVPROJECT* project) {
  if (!project || !project->tracks) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    tKVMEDIA* m = t->media;
    if (!m || !(m->flags & KVMEDIA_RELOADED) || (m->flags & KVMEDIA_OFFLINE)) continue;
    if (t->streamKind != KVSTREAM_AUDIO || t->type != KVTRACKTYPE_LOOP) continue;
    // The track being a loop is not enough, as the reloaded media may have another type now.
    if (Media_GetLoopType(m, nullptr) != KVTRACKTYPE_LOOP) continue;
    const HRESULT one = Track_ReplaceMedia(t, m, TRUE);
    if (FAILED(one)) hr = one;
  }
  return hr;
}

// A name already in the pool returns the groove that is there and ignores data. Only a new name
// creates a groove, fills it and inserts it, all under one write lock so the lookup still holds at
// the insert.
HRESULT GroovePool_AddLocked(tKVPROJECT* project, LPCWSTR name, const tKVGROOVEDATA* data, tKVGROOVEREC** out) {
  if (out) *out = nullptr;
  if (!project || !name || !data) return E_INVALIDARG;
  tKVGROOVEPOOL* pool = Project_GetGroovePool(project);
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HRESULT hr = S_OK;
  tKVGROOVEREC* groove = nullptr;
  if (tKVGROOVEPOOLENTRY* there = GroovePool_Lookup(pool, name)) {
    groove = there->groove;
  } else {
    hr = Groove_CreateDefault(name, &groove);
    if (hr == S_OK) hr = Groove_SetData(groove, data);
    if (hr == S_OK) hr = GroovePool_Insert(pool, groove);
    // Anything but S_OK stops the chain, including success codes such as S_FALSE. The groove was
    // not inserted, so it is freed here, and a success code is turned into an error so the caller
    // never sees success with a null groove.
    if (hr != S_OK) {
      Groove_Free(groove);
      groove = nullptr;
      if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    }
  }
  projectLock.Unlock();
  if (out) *out = groove;
  return hr;
}

HRESULT GroovePool_AddFromLoop(tKVPROJECT* project, LPCWSTR name, tKVLOOP* loop, tKVGROOVEREC** out) {
  if (out) *out = nullptr;
  if (!loop) return E_INVALIDARG;
  tKVGROOVE converted{};
  HRESULT hr = loop_StretchToGroove(&converted, loop, KVTEMPO_TICKSPERQUARTER);
  if (SUCCEEDED(hr)) {
    // data only points at the converted list, so the list has to live until the last use of data
    // and is destroyed at the end.
    const tKVGROOVEDATA data{static_cast<DWORD>(converted.lengthTicks), 0, converted.points};
    // A groove of the same name takes the loop's data in place.
    const bool existed = project && name && GroovePool_Lookup(Project_GetGroovePool(project), name) != nullptr;
    tKVGROOVEREC* groove = nullptr;
    hr = GroovePool_AddLocked(project, name, &data, &groove);
    if (SUCCEEDED(hr) && existed && groove) {
      // GroovePool_AddLocked has let go of its lock, so it is taken again for the change in place.
      ProjectLock lock(project, ProjectLock::kWrite);
      hr = Groove_SetData(groove, &data);
    }
    if (out) *out = SUCCEEDED(hr) ? groove : nullptr;
  }
  if (converted.points) KvList_Destroy(converted.points);
  return hr;
}

// Buses without an effect chain or graph are skipped and do not affect the result. The flag is
// turned round on the way: enabling means bypass off.
HRESULT Project_EnableBusEffects(tKVPROJECT* project, BOOL enable) {
  if (!project) return E_INVALIDARG;
  for (LONG n = 0; n < Project_GetBusListCount(project); ++n) {
    IKVMixerIn* bus = Project_GetBus(project, n);
    PlatComPtr<IUnknown> chain;
    if (!bus || FAILED(bus->GetEffectChain(chain.put())) || !chain) continue;
    PlatComPtr<IKVGraphBuilder> graph;
    if (FAILED(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid())) || !graph) continue;
    graph->SetBypassAll(enable ? FALSE : TRUE);
  }
  return S_OK;
}

// Only flags the audio tracks whose media were reloaded; it rebuilds nothing and sets no dirty
// bits itself.
void Project_MarkChangedMediaEvents(tKVPROJECT* project) {
  if (!project || !project->tracks) return;
  // A track's events are built again with its segments: the next length
  // update rebuilds every track marked changed.
  for (LONG i = 0; i < project->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(project->tracks->items)[i];
    if (t->streamKind == KVSTREAM_AUDIO && t->media && (t->media->flags & KVMEDIA_RELOADED))
      t->flags |= KVTRACKF_CHANGED;
  }
}
