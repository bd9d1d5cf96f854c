// Automation of a bus's effects: each plug-in with media parameters on the
// bus's chain gets a state in the bus envelope node's list when the chain
// announces it, and the chain's blocks hand it the segments of the node's
// envelopes, with the segment logic the track effects use.
#include "video/fxautomation_bus.h"

#include <new>

#include "platform/com/unknown.h"
#include "playback/mixerstate.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "video/fxautomation.h"

namespace {

constexpr UINT kFxBusCreate = 0;
constexpr UINT kFxBusRemove = 1;
constexpr UINT kFxBusStart = 4;
constexpr UINT kFxBusStop = 5;
constexpr UINT kFxBusLoopCheck = 6;
constexpr UINT kFxBusBlock = 7;
constexpr UINT kFxBusLastRequest = 8;
constexpr DWORD kFxBusDiscontinuity = 0x1;
constexpr LONG kFxBusUiTarget = 2;  // the editor write-back's target is a bus
constexpr LONG kFxBusListGrow = 4;
// A bus's automation follows project time as it is: no tempo scale, no offset.
constexpr double kFxBusScale = 1.0;
constexpr LONGLONG kFxBusOffset = 0;

tFXAUTOSTATE* FxBus_At(tKVLIST* list, LONG i) { return static_cast<tFXAUTOSTATE**>(list->items)[i]; }

LONG FxBus_IndexOf(tKVLIST* list, LONG effect) {
  for (LONG i = 0; list && i < list->count; ++i)
    if (FxBus_At(list, i) && FxBus_At(list, i)->key == effect) return i;
  return -1;
}

void FxBus_Delete(tFXAUTOSTATE* state, IMediaParams* params) {
  FxAutomation_DetachUICallback(state, params);
  FxAutomation_ClearState(state);
  delete state;
}

// Playback runs the automation unless it only monitors the inputs or the
// program serves another host's transport.
bool FxBus_MayRun() {
  if (Engine_IsReWireDeviceMode()) return false;
  return PlayCtl_IsPlaying() || !PlayCtl_IsMonitoring();
}

// The rate the chain's blocks are timed at: its graph's input, the bus's
// mix (the bus's own format is that of the output it plays into).
DWORD FxBus_SampleRate(IKVGraphBuilder* graph, IKVMixerIn* bus) {
  WAVEFORMATEX format{};
  if (graph && graph->GetInputFormat(&format) == S_OK && format.nSamplesPerSec) return format.nSamplesPerSec;
  format = WAVEFORMATEX{};
  return bus->GetFormat(&format) == S_OK ? format.nSamplesPerSec : 0;
}

// The loop end the look-ahead stops at; moves the state's loop shift when
// the bus's time has run past the loop.
LONGLONG FxBus_LoopAdjust(tFXAUTOSTATE* state, IKVGraphBuilder* graph, IKVMixerIn* bus, LONGLONG blockStart) {
  _tag_looppoint record{};
  const bool known = bus->GetLoopRecord(&record) == S_OK;
  const tFXAUTOLOOP loop = FxAutomation_LoopOf(known ? &record : nullptr);
  return FxAutomation_LoopAdjust(state, &loop, FxBus_SampleRate(graph, bus), blockStart);
}

HRESULT FxBus_Block(IKVGraphBuilder* graph, IKVMixerIn* bus, DWORD effect, IMediaParams* params, LONGLONG start,
                    LONGLONG end, DWORD flags) {
  tFXAUTOSTATE* state = FxAutomation_FindBusState(bus, static_cast<LONG>(effect));
  tKVENVELOPESET* envelopes = Bus_GetEnvelopeSet(bus);
  if (!state || !envelopes || !params) return 1;
  if (flags & kFxBusDiscontinuity) {
    // A new run (a start or a seek): what was handed is taken back, and the
    // run's first block is handed at once, not a block late.
    state->loopShift = 0;
    const LONGLONG limit = FxBus_LoopAdjust(state, graph, bus, start);
    FxAutomation_Restart(state, params, -state->loopShift);
    return FxAutomation_ProcessBlock(state, envelopes, params, start - state->loopShift, end - state->loopShift,
                                     limit, kFxBusScale, kFxBusOffset);
  }
  const LONGLONG limit = FxBus_LoopAdjust(state, graph, bus, start);
  return FxAutomation_ProcessBlock(state, envelopes, params, start - state->loopShift, end - state->loopShift, limit,
                                   kFxBusScale, kFxBusOffset);
}

// The run starts: a state missing so far (the chain was announced before
// the bus had its node) is made now.
HRESULT FxBus_Start(IKVMixerIn* bus, DWORD effect, IMediaParams* params, IMediaParamInfo* info) {
  tKVPROJECT* project = Project_GetCurrent();
  const LONG key = static_cast<LONG>(effect);
  {
    ProjectLock lock(project, ProjectLock::kReadFast);
    if (tFXAUTOSTATE* state = FxAutomation_FindBusState(bus, key)) {
      FxAutomation_Restart(state, params, 0);
      return 0;
    }
  }
  ProjectLock lock(project, ProjectLock::kWrite);
  tFXAUTOSTATE* state = nullptr;
  if (FxAutomation_AddBusState(bus, key, params, info, &state) != S_OK || !state) return 1;
  FxAutomation_Restart(state, params, 0);
  return 0;
}

}  // namespace

tFXAUTOSTATE* FxAutomation_FindBusState(IKVMixerIn* bus, LONG effect) {
  tKVLIST** states = Bus_GetFxAutomationStates(bus);
  const LONG at = states ? FxBus_IndexOf(*states, effect) : -1;
  return at < 0 ? nullptr : FxBus_At(*states, at);
}

HRESULT FxAutomation_AddBusState(IKVMixerIn* bus, LONG effect, IMediaParams* params, IMediaParamInfo* info,
                                 tFXAUTOSTATE** out) {
  if (out) *out = nullptr;
  if (!bus || !params || !info) return E_INVALIDARG;
  tKVLIST** states = Bus_GetFxAutomationStates(bus);
  if (!states) return S_FALSE;
  if (tFXAUTOSTATE* known = FxAutomation_FindBusState(bus, effect)) {
    if (out) *out = known;
    return S_OK;
  }
  if (!*states)
    KV_RETURN_IF_FAILED(KvList_CreateExZ(states, sizeof(void*), 0, kFxBusListGrow, KVLIST_ANYTHREAD, 0, 0, 0));
  auto* state = new (std::nothrow) tFXAUTOSTATE{};
  if (!state) return E_OUTOFMEMORY;
  HRESULT hr = FxAutomation_InitState(state, info, effect, nullptr);
  if (SUCCEEDED(hr)) hr = KvList_InsertPtr(*states, -1, state);
  if (FAILED(hr)) {
    FxBus_Delete(state, params);
    return hr;
  }
  // A plug-in without an editor of its own has no moves to tell.
  FxAutomation_AttachUICallback(state, params, kFxBusUiTarget, bus);
  if (out) *out = state;
  return S_OK;
}

HRESULT FxAutomation_RemoveBusState(IKVMixerIn* bus, LONG effect, IMediaParams* params) {
  tKVLIST** states = Bus_GetFxAutomationStates(bus);
  const LONG at = states ? FxBus_IndexOf(*states, effect) : -1;
  if (at < 0) return S_FALSE;
  tFXAUTOSTATE* state = FxBus_At(*states, at);
  KvList_DeleteList(*states, at, 1, FALSE);
  FxBus_Delete(state, params);
  if ((*states)->count == 0) {
    KvList_Destroy(*states);
    *states = nullptr;
  }
  return S_OK;
}

HRESULT FxAutomation_DestroyBusStates(tKVLIST* states, IKVMixerIn* bus) {
  if (!states) return S_OK;
  // The chain's thread reads the states under the read lock.
  ProjectLock lock(Project_GetCurrent(), ProjectLock::kWrite);
  // Only a bus that has a chain is asked for it (asking makes one).
  DWORD tail = 0;
  PlatComPtr<IKVGraphBuilder> graph;
  HRESULT hr = S_OK;
  if (bus && bus->GetEffectChainTail(&tail) == S_OK) {
    PlatComPtr<IUnknown> chain;
    hr = bus->GetEffectChain(chain.put());
    if (SUCCEEDED(hr) && chain) hr = chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid());
  }
  for (LONG i = 0; i < states->count; ++i) {
    tFXAUTOSTATE* state = FxBus_At(states, i);
    if (!state) continue;
    PlatComPtr<IMediaParams> params;
    PlatComPtr<IKvEnumPlugIns> plugIns;
    if (graph && SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
      PlatComPtr<IKvFilterWrapper> wrapper;
      ULONG fetched = 0;
      for (LONG k = 0; plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1; ++k)
        if (k == state->key) {
          wrapper->QueryFilterInterface(IID_IMediaParams, params.putVoid());
          break;
        }
    }
    // Without its plug-in the write-back is disarmed all the same.
    FxBus_Delete(state, params.get());
  }
  KvList_Destroy(states);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT FxAutomation_BusCallback(IKVGraphBuilder* graph, IKVMixerIn* bus, UINT request, DWORD effect,
                                 IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG end,
                                 DWORD flags) {
  if (request > kFxBusLastRequest) return E_UNEXPECTED;
  if (!bus) return 1;
  tKVPROJECT* project = Project_GetCurrent();
  switch (request) {
    case kFxBusCreate: {
      ProjectLock lock(project, ProjectLock::kWrite);
      const HRESULT hr = FxAutomation_AddBusState(bus, static_cast<LONG>(effect), params, info, nullptr);
      // A bus without its node yet keeps the plug-in's parameters: the
      // state is made when the chain starts.
      return FAILED(hr) ? hr : 0;
    }
    case kFxBusRemove: {
      ProjectLock lock(project, ProjectLock::kWrite);
      FxAutomation_RemoveBusState(bus, static_cast<LONG>(effect), params);
      return 0;
    }
    case kFxBusStart:
      if (!FxBus_MayRun() || !params || !info) return 1;
      return FxBus_Start(bus, effect, params, info);
    case kFxBusStop: {
      if (!FxBus_MayRun()) return 1;
      ProjectLock lock(project, ProjectLock::kReadFast);
      tFXAUTOSTATE* state = FxAutomation_FindBusState(bus, static_cast<LONG>(effect));
      if (!state) return 1;
      FxAutomation_FlushAll(state, params);
      return 0;
    }
    case kFxBusLoopCheck: {
      if (!FxBus_MayRun()) return 1;
      ProjectLock lock(project, ProjectLock::kReadFast);
      if (tFXAUTOSTATE* state = FxAutomation_FindBusState(bus, static_cast<LONG>(effect)))
        FxBus_LoopAdjust(state, graph, bus, start);
      return 1;
    }
    case kFxBusBlock: {
      if (!FxBus_MayRun()) return 1;
      ProjectLock lock(project, ProjectLock::kReadFast);
      return FxBus_Block(graph, bus, effect, params, start, end, flags);
    }
    case kFxBusLastRequest: return 1;
    default: return 0;
  }
}
