// Automation of a track's effects: the entry takes its plug-in's media
// parameter interfaces and parameter list when it is made, and the playback
// model and the track's effect graph hand its envelopes over block by block.
#include <cstring>

#include "platform/com/unknown.h"
#include "playback/trackfx_process.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/enginetypes.h"
#include "tracks/fxauto.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "video/fxautomation.h"

namespace {

// Hands a track effect's envelopes to its plug-in. VideoFx_LoadParamList fills the entry with the
// parameter interfaces, the automation state and the editor callback, and
// FxAutomation_ReleaseTrackFx takes them away again. Blocks arrive by two routes:
// FxAutomation_ProcessTrackFx gets positions in frames and subtracts the start offset and the loop
// shift, while FxAutomation_TrackGraphCallback gets times and subtracts the loop shift alone. Both
// routes use the one state kept in the entry and end in FxAutomation_ProcessBlock.
constexpr double kFxAutoReferenceBpm = 120.0;
constexpr UINT kFxAutoLastRequest = 8;

IMediaParams* FxAuto_EntryParams(const tKVFXENTRY* entry) {
  return FxEntry_HasParamInterfaces(entry) ? static_cast<IMediaParams*>(entry->paramsIf) : nullptr;
}

LONGLONG FxAuto_FramesToTime(LONGLONG frames, DWORD rate) {
  // Times are in units of 100 ns, rounded to the nearest: 22050 frames at 44100 Hz give 5000000. A
  // rate of 0 gives 0 instead of a division by zero.
  return rate ? static_cast<LONGLONG>(static_cast<double>(frames) / rate * 1e7 + 0.5) : 0;
}

// A tempo of 60 gives 120 / 60 = 2.0 and one of 240 gives 0.5; a tempo of zero or below leaves the
// time unscaled.
double FxAuto_Scale(const tKVFXENTRY* e) { return e->tempo > 0 ? kFxAutoReferenceBpm / e->tempo : 1.0; }

}  // namespace

tFXAUTOLOOP FxAutomation_LoopOf(const _tag_looppoint* loop) {
  tFXAUTOLOOP l{};
  // A null record, one that is not looping or one without length leaves the result zeroed, which
  // means no loop.
  if (loop && loop->looping > 0 && loop->lengthTime > 0) {
    l.enabled = TRUE;
    l.start = loop->startTime;
    l.length = loop->lengthTime;
  }
  return l;
}

HRESULT VideoFx_LoadParamList(tKVFXENTRY* entry, tKVTRACK* track, LONG index) {
  if (!entry) return E_INVALIDARG;
  // Releasing first lets an entry be loaded again: the old plug-in loses its callback and the old
  // references go before new ones are stored.
  FxAutomation_ReleaseTrackFx(entry);
  IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : static_cast<IUnknown*>(entry->filter);
  if (!object) return 1;
  PlatComPtr<IMediaParams> owned;
  HRESULT hr = object->QueryInterface(IID_IMediaParams, owned.putVoid());
  // A query that succeeds but yields no pointer is turned into E_NOINTERFACE, so a success code
  // cannot come back without an interface.
  if (FAILED(hr) || !owned) return FAILED(hr) ? hr : E_NOINTERFACE;
  PlatComPtr<IMediaParamInfo> info;
  hr = object->QueryInterface(IID_IMediaParamInfo, info.putVoid());
  if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = FxAutomation_InitState(&entry->automation, info.get(), index, &entry->clsid);
  if (FAILED(hr)) {
    // The interfaces still belong to the local smart pointers here, so only the partly filled
    // state has to be cleared.
    FxAutomation_ClearState(&entry->automation);
    return hr;
  }
  // The entry keeps both references.
  IMediaParams* const params = owned.Detach();
  entry->paramsIf = params;
  entry->paramInfoIf = info.Detach();
  // A plug-in without an editor of its own has no moves to tell.
  FxAutomation_AttachUICallback(&entry->automation, params, 1, track);
  return S_OK;
}

HRESULT FxAutomation_ReleaseTrackFx(tKVFXENTRY* entry) {
  if (!entry) return 0;
  if (entry->paramsIf) {
    // The detach asks this interface for its callback setter, so it must run before the reference
    // is released below.
    FxAutomation_DetachUICallback(&entry->automation, static_cast<IMediaParams*>(entry->paramsIf));
    FxAutomation_ClearState(&entry->automation);
  }
  PlatComClear(entry->paramsIf);
  PlatComClear(entry->paramInfoIf);
  return 0;
}

HRESULT FxAutomation_FlushTrackFx(tKVTRACK*, tKVFXENTRY* entry, LONG) {
  IMediaParams* params = FxAuto_EntryParams(entry);
  if (!params) return 1;
  FxAutomation_FlushAll(&entry->automation, params);
  return S_OK;
}

HRESULT FxAutomation_OnRestart(tKVTRACK*, tKVFXENTRY*, LONG) { return 0; }

HRESULT FxAutomation_ProcessTrackFx(tKVTRACK* track, tKVFXENTRY* entry, LONG, LONGLONG position, LONG frames,
                                    DWORD sampleRate, const _tag_looppoint* loop, BOOL restart) {
  IMediaParams* params = FxAuto_EntryParams(entry);
  if (!params || !track || !entry->automation.params) return 1;
  tFXAUTOSTATE* state = &entry->automation;
  const LONGLONG start = FxAuto_FramesToTime(position, sampleRate);
  const LONGLONG length = FxAuto_FramesToTime(frames, sampleRate);
  LONGLONG limit = kFxAutoForever;
  if (restart) {
    FxAutomation_Restart(state, params, start);
    // Later blocks are measured from here: after a start at 30000000, a block at 32000000 is
    // handed over as 2000000 while the loop shift is 0.
    state->startOffset = start;
  } else {
    const tFXAUTOLOOP l = FxAutomation_LoopOf(loop);
    limit = FxAutomation_LoopAdjust(state, &l, sampleRate, start - state->startOffset);
  }
  const LONGLONG blockStart = start - state->startOffset - state->loopShift;
  return FxAutomation_ProcessBlock(state, &track->envelopes, params, blockStart, blockStart + length, limit,
                                   FxAuto_Scale(entry), 0);
}

HRESULT FxAutomation_TrackGraphCallback(IKVGraphBuilder*, UINT code, void* context, DWORD nodeId,
                                        IMediaParams* params, IMediaParamInfo*, LONGLONG start, LONGLONG duration,
                                        DWORD flags) {
  const LONGLONG end = start + duration;
  if (code > kFxAutoLastRequest) return E_UNEXPECTED;
  auto* track = static_cast<tKVTRACK*>(context);
  tKVFXENTRY* entry = track ? Track_GetFxEntry(track, static_cast<LONG>(nodeId)) : nullptr;
  switch (code) {
    // Nothing is made on this request; the answer only tells whether VideoFx_LoadParamList has
    // already given the entry its interfaces.
    case 0: return entry && FxEntry_HasParamInterfaces(entry) ? 0 : 1;
    case 4:
      if (entry && entry->automation.params) FxAutomation_Restart(&entry->automation, params, 0);
      return 0;
    case 5:
      if (entry && entry->automation.params) FxAutomation_FlushAll(&entry->automation, params);
      return 0;
    case 6: return 1;
    case 7: {
      if (!entry || !entry->automation.params || !params) return 1;
      tFXAUTOSTATE* state = &entry->automation;
      // The restart comes before the loop shift is read, so the block is placed with the shift the
      // restart leaves behind.
      if (flags & 1u) FxAutomation_Restart(state, params, 0);
      return FxAutomation_ProcessBlock(state, &track->envelopes, params, start - state->loopShift,
                                       end - state->loopShift, kFxAutoForever, FxAuto_Scale(entry), 0);
    }
    case 8: return 1;
    default: return 0;
  }
}
