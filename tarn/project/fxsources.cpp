/*
 * Gives the effect chain window a handle on a track or bus that outlives any one lookup: a source
 * keeps the project and an id, or a bus type and port number, and resolves them again whenever it
 * needs the target. The two openers build a source and pass its creation reference to the
 * callbacks held in g_window. Reopen on a source runs through the same openers, so it produces a
 * fresh source and leaves the old one's count alone. Until FxChain_SetWindow supplies callbacks,
 * the openers return 0.
 */
#include "project/fxsources.h"

#include <new>

#include "platform/memory.h"
#include "platform/window/input.h"
#include "project/buses.h"
#include "tracks/track.h"
#include "project/tracklist.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// Starts with null callbacks, so each one is tested before it is called.
tKVFXCHAINWINDOW g_window{};

// Sources live in global memory like the rest of the window's records.
template <class T, class... A>
T* NewSource(A... args) {
  // GlobalAlloc memory must go back through FreeSource, not delete. When it fails the result is
  // null and no constructor runs.
  void* memory = GlobalAlloc(GPTR, sizeof(T));
  return memory ? new (memory) T(args...) : nullptr;
}

// The destructor is called by hand because placement new built the object. T must be the concrete
// class, as it is when Release passes its own this.
template <class T>
void FreeSource(T* source) {
  source->~T();
  GlobalFree(source);
}

class CKvTrackFxSource final : public IKvFxSource {
 public:
  CKvTrackFxSource(tKVPROJECT* project, DWORD trackId, DWORD place1, DWORD place2)
      : project_(project), trackId_(trackId), place_{place1, place2} {}
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because members are gone once FreeSource has run.
    const LONG left = --refs_;
    if (left == 0) FreeSource(this);
    return static_cast<ULONG>(left);
  }
  BOOL STDMETHODCALLTYPE HasEffects() override {
    tKVTRACK* track = Resolve();
    return track && Track_HasFx(track);
  }
  void STDMETHODCALLTYPE Reopen() override {
    if (tKVTRACK* track = Resolve()) FxChain_OpenForTrack(nullptr, track, place_[0], place_[1], 0, 0);
  }
  HRESULT STDMETHODCALLTYPE GetChangeCount(LONG* count) override {
    // The track is tested before the pointer, so a missing track gives E_UNEXPECTED even when
    // count is null.
    tKVTRACK* track = Resolve();
    if (!track) return E_UNEXPECTED;
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(track->mixer.fxChangeCount);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BumpChangeCount() override {
    tKVTRACK* track = Resolve();
    if (!track) return E_UNEXPECTED;
    // The counter lives in the track, where every source for that track reads it, so it is changed
    // under the project's write lock.
    ProjectLock projectLock(project_, ProjectLock::kWrite);
    ++track->mixer.fxChangeCount;
    projectLock.Unlock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(BOOL* state) override {
    tKVTRACK* track = Resolve();
    if (!track) return E_UNEXPECTED;
    if (!state) return E_POINTER;
    *state = (track->flags & KVTRACKF_OPTION17) ? TRUE : FALSE;
    return S_OK;
  }
  void STDMETHODCALLTYPE Destroy() override { Release(); }

 private:
  tKVTRACK* Resolve() const {
    // The stored project is compared with the current one before anything is looked up in it.
    if (!project_ || Project_GetCurrent() != project_) return nullptr;
    return Project_FindTrackById(project_, trackId_);
  }
  tKVPROJECT* project_;
  DWORD trackId_;
  LONG refs_ = 1;
  DWORD place_[2];
};

class CKvBusFxSource final : public IKvFxSource {
 public:
  // The bus pointer is read here and not kept, so it must not be null; FxChain_OpenForBus checks
  // that first.
  CKvBusFxSource(tKVPROJECT* project, IKVMixerIn* bus)
      : project_(project), index_(bus->GetPortNumber()), type_(bus->GetBusType()) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = --refs_;
    if (left == 0) FreeSource(this);
    return static_cast<ULONG>(left);
  }
  BOOL STDMETHODCALLTYPE HasEffects() override {
    IKVMixerIn* bus = Resolve();
    if (!bus) return FALSE;
    // The main bus of a surround project has no chain of its own to edit.
    if (type_ == KVBUS_MAIN && Project_GetMixerType(project_) == 2) return FALSE;
    return Bus_HasFxChain(bus);
  }
  void STDMETHODCALLTYPE Reopen() override {
    if (IKVMixerIn* bus = Resolve()) FxChain_OpenForBus(bus, 0, 0);
  }
  HRESULT STDMETHODCALLTYPE GetChangeCount(LONG* count) override {
    if (!Resolve()) return E_UNEXPECTED;
    if (!count) return E_POINTER;
    *count = changes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BumpChangeCount() override {
    if (!Resolve()) return E_UNEXPECTED;
    // Unlike a track's count, this one belongs to the source: a newly opened source for the same
    // bus starts again at 0.
    ++changes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetState(BOOL* state) override {
    IKVMixerIn* bus = Resolve();
    if (!bus) return E_UNEXPECTED;
    if (!state) return E_POINTER;
    // The answer is the opposite of the bypass property. A bus with no chain, or a chain without
    // the graph builder interface, leaves this FALSE and so reports TRUE.
    BOOL bypassed = FALSE;
    PlatComPtr<IUnknown> chain;
    if (SUCCEEDED(bus->GetEffectChain(chain.put())) && chain) {
      PlatComPtr<IKVGraphBuilder> graph;
      if (SUCCEEDED(chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid())) && graph) {
        graph->GetProperty(KVGRAPH_PROP_BYPASSALL, &bypassed);
      }
      chain = nullptr;
    }
    *state = bypassed ? FALSE : TRUE;
    return S_OK;
  }
  void STDMETHODCALLTYPE Destroy() override { Release(); }

 private:
  IKVMixerIn* Resolve() const {
    if (!project_ || Project_GetCurrent() != project_) return nullptr;
    return Project_GetBusByType(project_, type_, index_);
  }
  tKVPROJECT* project_;
  LONG index_;
  EBUSTYPE type_;
  LONG refs_ = 1;
  LONG changes_ = 0;
};

}  // namespace

void FxChain_SetWindow(const tKVFXCHAINWINDOW* window) { g_window = window ? *window : tKVFXCHAINWINDOW{}; }

LONG FxChain_OpenForTrack(void* trackView, tKVTRACK* track, DWORD place1, DWORD place2, DWORD position1,
                          DWORD position2) {
  if (!track) return 0;
  // Stays null for a track that is not audio, or when memory runs out; the window is still called
  // then.
  PlatComPtr<IKvFxSource> source;
  if (track->streamKind == KVSTREAM_AUDIO)
    source = PlatComPtr<IKvFxSource>::Adopt(NewSource<CKvTrackFxSource>(track->project, track->id, place1, place2));
  if (!g_window.openForTrack) return 0;
  return g_window.openForTrack(source.Detach(), trackView, track, kFxChainWindowKindTrack, place1, place2, GetFocus(),
                               position1, position2);
}

LONG FxChain_OpenForBus(IKVMixerIn* bus, DWORD position1, DWORD position2) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!bus || !project) return 0;
  auto source = PlatComPtr<IKvFxSource>::Adopt(NewSource<CKvBusFxSource>(project, bus));
  // Returning here releases the adopted source. Past this point Detach hands the reference to the
  // window.
  if (!g_window.openForBus) return 0;
  return g_window.openForBus(source.Detach(), bus, position1, position2);
}

HRESULT FxChain_RefreshPage(LONG busType, LONG busIndex, DWORD page, tKVTRACK* track) {
  if (!g_window.refreshPage) return S_FALSE;
  g_window.refreshPage(busType, busIndex, page, track);
  return S_OK;
}
