// The track's chain as the playback's track graph holds it while the track
// plays: its filters by position, their bypass and their blobs.
#include "tracks/track.h"
#include "tarnk/fxhost/trackgraph.h"
#include "tracks/trackfx_internal.h"

namespace {

// Tells two cases apart: E_NOINTERFACE when the track has no track graph, E_FAIL when it has one
// that yields no builder.
HRESULT FxGraph_Builder(tKVTRACK* track, IKVGraphBuilder** out) {
  *out = nullptr;
  if (!track->mixer.fxGraph) return E_NOINTERFACE;
  const HRESULT hr = track->mixer.fxGraph->GetGraph(out);
  if (FAILED(hr) || !*out) return E_FAIL;
  return S_OK;
}

}  // namespace

LONG Track_GetGraphFxCount(tKVTRACK* track) {
  PlatComPtr<IKVGraphBuilder> builder;
  // A track without a graph counts as having no filters, not as an error.
  if (FAILED(FxGraph_Builder(track, builder.put()))) return 0;
  LONG count = 0;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(builder->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> wrapper;
    ULONG fetched = 0;
    // Next reports the end with S_FALSE, which SUCCEEDED would accept, so S_OK itself is required.
    while (plugIns->Next(1, wrapper.put(), &fetched) == S_OK && fetched == 1) {
      ++count;
    }
  }
  return count;
}

HRESULT TrackGraph_GetFilter(tKVTRACK* track, LONG index, IKvFilterWrapper** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!track->mixer.fxGraph) return E_NOINTERFACE;
  PlatComPtr<IKVGraphBuilder> builder;
  if (FAILED(FxGraph_Builder(track, builder.put()))) return E_FAIL;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  HRESULT hr = builder->EnumPlugIns(plugIns.put());
  builder = nullptr;
  if (FAILED(hr) || !plugIns) return E_NOINTERFACE;
  // The answer for an index outside the chain, unless the fetch below succeeds.
  hr = E_NOINTERFACE;
  // A negative index has to be refused before the cast, where -1 would become 4294967295. Index 0
  // needs no skip; index 2 skips two filters and fetches the third.
  if (index >= 0 && (index == 0 || plugIns->Skip(static_cast<ULONG>(index)) == S_OK)) {
    ULONG fetched = 0;
    if (plugIns->Next(1, out, &fetched) == S_OK && fetched == 1) hr = S_OK;
  }
  return hr;
}

HRESULT TrackGraph_QueryFilter(tKVTRACK* track, LONG index, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IKvFilterWrapper> wrapper;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, wrapper.put()));
  const HRESULT hr = wrapper->QueryFilterInterface(iid, out);
  return hr;
}

HRESULT TrackGraph_SetFilterBypass(tKVTRACK* track, LONG index, BOOL bypass) {
  PlatComPtr<IKvFilterWrapper> wrapper;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, wrapper.put()));
  const HRESULT hr = wrapper->SetBypass(bypass);
  return hr;
}

BOOL TrackGraph_IsFilterBypassed(tKVTRACK* track, LONG index) {
  PlatComPtr<IKvFilterWrapper> wrapper;
  if (FAILED(TrackGraph_GetFilter(track, index, wrapper.put()))) return FALSE;
  // Only S_OK means bypassed; S_FALSE is a success code too. A filter that cannot be found reads
  // as not bypassed.
  const BOOL bypassed = wrapper->IsBypassed() == S_OK;
  return bypassed;
}

HRESULT TrackGraph_SaveFilterToBlob(tKVTRACK* track, LONG index, HGLOBAL* blob, DWORD* size) {
  if (!blob || !size) return E_POINTER;
  PlatComPtr<IKvFilterWrapper> wrapper;
  KV_RETURN_IF_FAILED(TrackGraph_GetFilter(track, index, wrapper.put()));
  CLSID clsid{};
  PlatComPtr<IPersistStream> persist;
  HRESULT hr = wrapper->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = wrapper->QueryFilterInterface(IID_IPersistStream, persist.putVoid());
  // The flags come from the running filter, not from the track's entry, and carry the bypass bit
  // alone.
  const DWORD flags = wrapper->IsBypassed() == S_OK ? KVFXF_BYPASSED : 0;
  wrapper = nullptr;
  if (FAILED(hr) || !persist) return FAILED(hr) ? hr : E_NOINTERFACE;
  // The same writer as for entries, so FxEntry_Load reads this blob like any other.
  hr = FxBlob_Write(persist.get(), flags, clsid, blob, size);
  return hr;
}

HRESULT Track_SetFxGraph(tKVTRACK* track, IKVGraphBuilder* graph) {
  if (graph) {
    // The track graph is made on first use and kept; a later call only hands it another builder. A
    // null graph drops it altogether.
    if (!track->mixer.fxGraph) KV_RETURN_IF_FAILED(KvAudio_CreateTrackGraph(&track->mixer.fxGraph));
    if (!track->mixer.fxGraph) return E_FAIL;
    return track->mixer.fxGraph->SetGraph(graph);
  }
  Track_ReleaseFxGraph(track);
  return S_OK;
}

void Track_ReleaseFxGraph(tKVTRACK* track) {
  // Takes over the field's reference without adding one, so the last release happens when this
  // function returns.
  auto g = PlatComPtr<IKvTrkGraph>::Adopt(track->mixer.fxGraph);
  if (!g) return;
  // Cleared before the teardown calls, so code that asks the track during them finds no graph.
  track->mixer.fxGraph = nullptr;
  // The callbacks are unhooked first, so that the steps after this no longer report to the host;
  // the graph is let go before Uninit.
  g->SetHostCallback(nullptr, nullptr);
  g->SetNotify(nullptr, nullptr);
  g->SetGraph(nullptr);
  g->Uninit();
}
