// The track's chain as the playback's track graph holds it while the track
// plays: its filters by position, their bypass and their blobs.
#include "tracks/track.h"
#include "tarnk/fxhost/trackgraph.h"
#include "tracks/trackfx_internal.h"

namespace {

HRESULT FxGraph_Builder(tKVTRACK* track, IKVGraphBuilder** out) {
  *out = nullptr;
  if (!track->mixer.fxGraph) return E_NOINTERFACE;
  const HRESULT hr = track->mixer.fxGraph->GetGraph(out);
  if (FAILED(hr) || !*out) return E_FAIL;
  return S_OK;
}

}  // namespace

LONG Track_GetGraphFxCount(tKVTRACK* track) {
  IKVGraphBuilder* builder = nullptr;
  if (FAILED(FxGraph_Builder(track, &builder))) return 0;
  LONG count = 0;
  IKvEnumPlugIns* plugIns = nullptr;
  if (SUCCEEDED(builder->EnumPlugIns(&plugIns)) && plugIns) {
    IKvFilterWrapper* wrapper = nullptr;
    ULONG fetched = 0;
    while (plugIns->Next(1, &wrapper, &fetched) == S_OK && fetched == 1) {
      ++count;
      wrapper->Release();
    }
    plugIns->Release();
  }
  builder->Release();
  return count;
}

HRESULT TrackGraph_GetFilter(tKVTRACK* track, LONG index, IKvFilterWrapper** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!track->mixer.fxGraph) return E_NOINTERFACE;
  IKVGraphBuilder* builder = nullptr;
  if (FAILED(FxGraph_Builder(track, &builder))) return E_FAIL;
  IKvEnumPlugIns* plugIns = nullptr;
  HRESULT hr = builder->EnumPlugIns(&plugIns);
  builder->Release();
  if (FAILED(hr) || !plugIns) return E_NOINTERFACE;
  hr = E_NOINTERFACE;
  if (index >= 0 && (index == 0 || plugIns->Skip(static_cast<ULONG>(index)) == S_OK)) {
    ULONG fetched = 0;
    if (plugIns->Next(1, out, &fetched) == S_OK && fetched == 1) hr = S_OK;
  }
  plugIns->Release();
  return hr;
}

HRESULT TrackGraph_QueryFilter(tKVTRACK* track, LONG index, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IKvFilterWrapper* wrapper = nullptr;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, &wrapper));
  const HRESULT hr = wrapper->QueryFilterInterface(iid, out);
  wrapper->Release();
  return hr;
}

HRESULT TrackGraph_SetFilterBypass(tKVTRACK* track, LONG index, BOOL bypass) {
  IKvFilterWrapper* wrapper = nullptr;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, &wrapper));
  const HRESULT hr = wrapper->SetBypass(bypass);
  wrapper->Release();
  return hr;
}

BOOL TrackGraph_IsFilterBypassed(tKVTRACK* track, LONG index) {
  IKvFilterWrapper* wrapper = nullptr;
  if (FAILED(TrackGraph_GetFilter(track, index, &wrapper))) return FALSE;
  const BOOL bypassed = wrapper->IsBypassed() == S_OK;
  wrapper->Release();
  return bypassed;
}

HRESULT TrackGraph_SaveFilterToBlob(tKVTRACK* track, LONG index, HGLOBAL* blob, DWORD* size) {
  if (!blob || !size) return E_POINTER;
  IKvFilterWrapper* wrapper = nullptr;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, &wrapper));
  CLSID clsid{};
  IPersistStream* persist = nullptr;
  HRESULT hr = wrapper->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = wrapper->QueryFilterInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  const DWORD flags = wrapper->IsBypassed() == S_OK ? KVFXF_BYPASSED : 0;
  wrapper->Release();
  if (FAILED(hr) || !persist) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = FxBlob_Write(persist, flags, clsid, blob, size);
  persist->Release();
  return hr;
}

HRESULT Track_SetFxGraph(tKVTRACK* track, IKVGraphBuilder* graph) {
  if (graph) {
    if (!track->mixer.fxGraph) KV_RETURN_IF_FAILED(KvAudio_CreateTrackGraph(&track->mixer.fxGraph));
    if (!track->mixer.fxGraph) return E_FAIL;
    return track->mixer.fxGraph->SetGraph(graph);
  }
  Track_ReleaseFxGraph(track);
  return S_OK;
}

void Track_ReleaseFxGraph(tKVTRACK* track) {
  IKvTrkGraph* g = track->mixer.fxGraph;
  if (!g) return;
  track->mixer.fxGraph = nullptr;
  g->SetHostCallback(nullptr, nullptr);
  g->SetNotify(nullptr, nullptr);
  g->SetGraph(nullptr);
  g->Uninit();
  g->Release();
}
