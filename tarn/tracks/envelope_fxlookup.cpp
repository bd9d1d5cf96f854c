/*
 * Resolves an envelope set's owner and an effect slot to a plug-in, then copies out the type,
 * caps, label, unit and choice texts of one of its parameters. The leading DWORD of the owner
 * picks the route: a bus is searched through its effect graph's enumerator, a track through its
 * own effect entries. Both routes end in the same read through IMediaParamInfo. The class id is
 * stored only after that read succeeds, so a failure leaves the caller's id as it was.
 */
#include "tracks/envelope_fxlookup.h"

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/mediaparams.h"
#include "tarnk/core/errors/kvresult.h"
#include "mixer/fxenvelopes.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"

namespace {

// Cuts text that is too long: a capacity of 32 keeps at most 31 characters. The terminator is
// written even when nothing else fits, so capacity must be at least 1.
void EnvFxLookup_Copy(WCHAR* out, const WCHAR* in, size_t capacity) {
  size_t n = 0;
  while (n + 1 < capacity && in[n]) {
    out[n] = in[n];
    ++n;
  }
  out[n] = 0;
}

// The enumeration texts follow the name and the unit in one block of
// terminated texts that ends with an empty one.
void EnvFxLookup_ReadTexts(IMediaParamInfo* paramInfo, DWORD param, tKVENVPARAMINFO* info) {
  WCHAR* block = nullptr;
  if (FAILED(paramInfo->GetParamText(param, &block)) || !block) return;
  const WCHAR* p = block;
  // The name and the unit are skipped even when empty: an empty unit is
  // not the end of the list.
  for (int skip = 0; skip < 2; ++skip)
    while (*p++) {
    }
  // Stops at the closing empty text or after 64 texts, whichever comes first; further texts are
  // dropped.
  while (*p && info->textCount < 64) {
    EnvFxLookup_Copy(info->texts[info->textCount++], p, 32);
    while (*p++) {
    }
  }
  // The block comes from the COM task allocator and belongs to the caller.
  CoTaskMemFree(block);
}

// Fills `info` from the plug-in's own description of the parameter.
HRESULT EnvFxLookup_Read(IMediaParamInfo* paramInfo, DWORD param, tKVENVPARAMINFO* info) {
  MP_PARAMINFO mp{};
  const HRESULT hr = paramInfo->GetParamInfo(param, &mp);
  if (SUCCEEDED(hr)) {
    info->type = mp.mpType;
    info->caps = mp.mopCaps;
    EnvFxLookup_Copy(info->label, mp.szLabel, 32);
    EnvFxLookup_Copy(info->unit, mp.szUnitText, 32);
    // Reset before the texts are read, because EnvFxLookup_ReadTexts appends at textCount and may
    // return without adding anything.
    info->textCount = 0;
    if (mp.mpType == MPT_ENUM) EnvFxLookup_ReadTexts(paramInfo, param, info);
  }
  return hr;
}

// A bus chain: the slot-th plug-in of the bus's effect graph.
HRESULT EnvFxLookup_Bus(void* owner, LONG slot, DWORD param, CLSID* effect, tKVENVPARAMINFO* info) {
  tKVENVELOPESET probe{};
  probe.owner = owner;
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(Bus_GetFxGraph(EnvelopeSet_GetBus(&probe)));
  if (!graph) return E_INVALIDARG;
  HRESULT hr = E_INVALIDARG;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  // A negative slot must be refused before the cast, which would turn -1 into a huge skip count.
  if (slot >= 0 && SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    // Compared with S_OK because an enumerator that runs short returns S_FALSE, which SUCCEEDED
    // would accept.
    if (plugIns->Skip(static_cast<ULONG>(slot)) == S_OK && plugIns->Next(1, node.put(), &fetched) == S_OK &&
        fetched == 1) {
      PlatComPtr<IMediaParamInfo> paramInfo;
      hr = node->QueryFilterInterface(IID_IMediaParamInfo, paramInfo.putVoid());
      if (SUCCEEDED(hr) && !paramInfo) hr = E_NOINTERFACE;
      CLSID clsid{};
      if (SUCCEEDED(hr)) hr = node->GetClassID(&clsid);
      if (SUCCEEDED(hr)) hr = EnvFxLookup_Read(paramInfo.get(), param, info);
      if (SUCCEEDED(hr)) *effect = clsid;
    }
  }
  return hr;
}

}  // namespace

HRESULT EnvelopeFx_LookupParam(void* owner, LONG slot, DWORD param, CLSID* effect, tKVENVPARAMINFO* info) {
  if (!owner || !effect || !info) return E_INVALIDARG;
  // The tag is read before the owner is cast to a track, since the two kinds of owner share only
  // this first field.
  if (*static_cast<const DWORD*>(owner) == KVENVOWNER_BUS) return EnvFxLookup_Bus(owner, slot, param, effect, info);
  const auto* track = static_cast<const tKVTRACK*>(owner);
  if (track->tag != KVTRACK_TAG) return E_INVALIDARG;
  const tKVFXENTRY* entry = Track_GetFxEntry(track, slot);
  if (!entry) return E_INVALIDARG;
  IUnknown* object = entry->plugIn ? static_cast<IUnknown*>(entry->plugIn) : static_cast<IUnknown*>(entry->filter);
  if (!object) return E_FAIL;
  PlatComPtr<IMediaParamInfo> paramInfo;
  KV_RETURN_IF_FAILED(object->QueryInterface(IID_IMediaParamInfo, paramInfo.putVoid()));
  const HRESULT hr = EnvFxLookup_Read(paramInfo.get(), param, info);
  if (SUCCEEDED(hr)) *effect = entry->clsid;
  return hr;
}
