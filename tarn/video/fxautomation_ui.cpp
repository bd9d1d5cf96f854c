// What a plug-in's own editor tells of the parameters the user moves: each
// change becomes a point at the track view's cursor on the parameter's
// envelope, and a capture (from the first change on) is one undo step.
#include <algorithm>
#include <atomic>
#include <new>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "trackview/trackview.h"
#include "video/fxautomation.h"

namespace {

// Turns the moves a user makes in a plug-in's own editor into envelope points.
// FxAutomation_AttachUICallback gives the plug-in a callback object tied to one automation state
// and one track or bus. ParamsChanged then finds the envelope of each reported parameter, records
// an undo step if one is pending, and inserts the points under the project's write lock.
// FxAutomation_DetachUICallback disarms the object before the state's reference goes, because the
// plug-in may still hold a reference of its own.
constexpr DWORD kFxAutoUndoType = 89;       // "Modify FX Automation"
constexpr LONG kFxAutoTargetTrack = 1;
constexpr LONG kFxAutoTargetBus = 2;

// Counts objects from construction to destruction, so one that a plug-in still references after
// the detach remains counted.
std::atomic<LONG> g_fxAutoUiLive{0};

}  // namespace

// The state and the target are plain pointers that this object does not own; ParamsChanged checks
// the armed flag before it touches either.
struct CFxParamsUICallback final : PlatComObject<IMediaParamsUICallback> {
  CFxParamsUICallback() : PlatComObject(0) { ++g_fxAutoUiLive; }

  HRESULT STDMETHODCALLTYPE ParamsBeginCapture(DWORD, DWORD*) override {
    // Nothing is recorded yet: the mark makes the next change that writes a point take an undo
    // step. The end of a capture sets it too, so moves made afterwards form a step of their own.
    if (armed && Host_IsGuiThread()) snapshotPending = 1;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE ParamsEndCapture(DWORD count, DWORD* indices) override {
    return ParamsBeginCapture(count, indices);
  }
  HRESULT STDMETHODCALLTYPE ParamsChanged(DWORD count, DWORD* indices, float* values) override;

  // Starts set, so a plug-in that reports changes without ever beginning a capture still gets an
  // undo step.
  LONG snapshotPending = 1;
  LONG armed = 0;
  tFXAUTOSTATE* state = nullptr;
  LONG kind = 0;  // 1 track, 2 bus
  void* target = nullptr;

  // The project the target belongs to (a bus's: the current one).
  tKVPROJECT* Project() const {
    if (kind == kFxAutoTargetTrack && target) return static_cast<tKVTRACK*>(target)->project;
    return kind == kFxAutoTargetBus ? Project_GetCurrent() : nullptr;
  }

 private:
  ~CFxParamsUICallback() override { --g_fxAutoUiLive; }
  tKVENVELOPESET* Envelopes() const {
    if (!target) return nullptr;
    if (kind == kFxAutoTargetTrack) return &static_cast<tKVTRACK*>(target)->envelopes;
    if (kind == kFxAutoTargetBus) return Bus_GetEnvelopeSet(static_cast<IKVMixerIn*>(target));
    return nullptr;
  }
  // Needs a non-null state, which ParamsChanged checks beforehand. The effect key and the
  // parameter must both match, because the set can hold envelopes of several effects.
  tKVENVELOPE* Find(tKVENVELOPESET* set, DWORD param) const {
    if (!set->envelopes) return nullptr;
    auto** list = static_cast<tKVENVELOPE**>(set->envelopes->items);
    for (LONG i = 0; i < set->envelopes->count; ++i)
      if (list[i] && list[i]->id >= KVENV_FIRSTPARAM && list[i]->fxIndex == state->key && list[i]->fxParam == param)
        return list[i];
    return nullptr;
  }
};

HRESULT FxAutomation_RecordUndo(CFxParamsUICallback* callback) {
  if (!callback || !callback->target) return E_FAIL;
  if (callback->kind != kFxAutoTargetTrack && callback->kind != kFxAutoTargetBus) return E_FAIL;
  tKVPROJECT* project = callback->Project();
  if (!project) return E_FAIL;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kFxAutoUndoType, nullptr));
  HRESULT hr = S_OK;
  if (callback->kind == kFxAutoTargetTrack) {
    hr = Undo_RecordTrack(project, static_cast<tKVTRACK*>(callback->target), kUndoKindTrackEnvelopes, 0);
  } else {
    // A bus's envelopes are kept with the bus as the mixer holds it.
    auto* bus = static_cast<IKVMixerIn*>(callback->target);
    // A negative index is raised to 0 before the cast; -1 would otherwise become 4294967295.
    hr = Undo_RecordMixer(project, bus->GetBusType(), static_cast<DWORD>(std::max<LONG>(0, Bus_GetIndex(bus))),
                          kUndoKindBusApplied);
  }
  // These two calls also run when recording failed, so the step opened by Undo_Begin is closed in
  // either case, and the failure is returned afterwards.
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  return hr;
}

HRESULT CFxParamsUICallback::ParamsChanged(DWORD count, DWORD* indices, float* values) {
  if (!armed || !Host_IsGuiThread() || !state || !indices || !values) return 0;
  tKVENVELOPESET* set = Envelopes();
  tKVTRACKVIEW* view = TrackView_Main();
  if (!set || !view) return 0;
  // Points are stored relative to the set's origin: a cursor at 50 with an origin of 20 gives 30.
  const LONGLONG cursor = TrackView_GetCursorPos(view) - set->origin;
  // The undo step is taken before the points change, outside the lock the
  // journal takes for itself.
  if (snapshotPending) {
    bool writes = false;
    for (DWORD i = 0; i < count && !writes; ++i) {
      const tKVENVELOPE* e = Find(set, indices[i]);
      // Stops where the writing loop below would stop, so a call that meets a bypassed envelope
      // before any writable one leaves no empty undo step.
      if (e && (e->flags & KVENVF_BYPASSED)) break;
      writes = e != nullptr;
    }
    if (writes) {
      FxAutomation_RecordUndo(this);
      // Cleared only once a point is about to be written; changes to parameters without an
      // envelope leave the step pending.
      snapshotPending = 0;
    }
  }
  tKVPROJECT* project = Project();
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    for (DWORD i = 0; i < count; ++i) {
      tKVENVELOPE* e = Find(set, indices[i]);
      if (!e) continue;
      // Automation switched off: the plug-in's moves stay its own.
      if (e->flags & KVENVF_BYPASSED) break;
      // The value is held to the envelope's range: with a range of 0 to 1, a reported 1.4 is
      // stored as 1.
      Envelope_InsertPoint(set, e, cursor, std::clamp(values[i], e->min, e->max), TRUE);
    }
  }
  TrackView_InvalidateAll(view, 0);
  return 0;
}

LONG FxAutomation_LiveUICallbacks() { return g_fxAutoUiLive.load(); }

IMediaParamsUICallback* FxAutomation_UICallback(const tFXAUTOSTATE* state) { return state ? state->ui : nullptr; }

HRESULT FxAutomation_AttachUICallback(tFXAUTOSTATE* state, IMediaParams* params, LONG kind, void* target) {
  if (!state || !params) return E_INVALIDARG;
  // A state has one callback at most; a second attach leaves the first in place and answers 1.
  if (state->ui) return 1;
  PlatComPtr<IMediaParamsSetUICallback> setter;
  HRESULT hr = params->QueryInterface(IID_IMediaParamsSetUICallback, setter.putVoid());
  if (FAILED(hr) || !setter) return FAILED(hr) ? hr : E_NOINTERFACE;
  PlatComPtr<CFxParamsUICallback> callback(new (std::nothrow) CFxParamsUICallback());
  if (!callback) return E_OUTOFMEMORY;
  hr = setter->SetUICallback(callback.get());
  setter = nullptr;
  if (FAILED(hr)) return hr;
  // Filled in only after the plug-in has accepted the object, so changes it reports from inside
  // SetUICallback find it unarmed and are ignored.
  callback->state = state;
  callback->armed = 1;
  callback->kind = kind;
  callback->target = target;
  // The object's reference passes to the state, which gives it up in
  // FxAutomation_DetachUICallback.
  state->ui = callback.Detach();
  return S_OK;
}

void FxAutomation_DetachUICallback(tFXAUTOSTATE* state, IMediaParams* params) {
  if (!state || !state->ui) return;
  PlatComPtr<IMediaParamsSetUICallback> setter;
  if (params && SUCCEEDED(params->QueryInterface(IID_IMediaParamsSetUICallback, setter.putVoid())) && setter)
    setter->SetUICallback(nullptr);
  setter = nullptr;
  // Needed even after the plug-in was told to let go: if it was not reachable or kept its
  // reference, a late ParamsChanged returns at once instead of using the state.
  state->ui->armed = 0;
  PlatComClear(state->ui);
}
