// The mixer persistence codes: what the object dispatch hands over for the
// audio configuration, bus states and bus effects.
#include "project/mixerrecords.h"

#include <atomic>
#include <cstring>

#include "platform/com/unknown.h"
#include "project/buses.h"
#include "project/fxstate.h"
#include "project/project.h"
#include "tarnk/fxhost/fxapi.h"

namespace {

// Routes save and load requests for mixer objects, by numeric code, to a table of function
// pointers that the bus model installs, or to the effect state functions for a single bus effect.
// The installed table is the shared state: until it is set, codes that need it answer E_NOTIMPL.
// Bus states read back are either applied and freed at once or parked in the project's pending
// list, which owns them until it is freed. A separate lookup walks a bus's effect chain to the
// wrapper at a given position.
std::atomic<const tKVMIXERRECORDOPS*> g_mixerRecordOps{nullptr};
}  // namespace
const tKVMIXERRECORDOPS* MixerRecords_Ops();
namespace {

// Reads into a temporary configuration, so a failed read never reaches the project.
HRESULT MixerRec_ReadConfig(tKVPROJECT* project, IStream* s, BOOL withContents) {
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  if (!ops || !ops->readConfig) return E_NOTIMPL;
  auto* config = new (std::nothrow) tKVAUDIOCONFIG;
  if (!config) return E_OUTOFMEMORY;
  // Zeroing comes first so that members the defaults leave alone, pointers included, start out
  // null before the reader and the cleanup see them.
  std::memset(static_cast<void*>(config), 0, sizeof *config);
  AudioConfig_SetDefaults(config);
  HRESULT hr = ops->readConfig(s, withContents, config);
  if (SUCCEEDED(hr)) hr = Project_SetAudioConfig(project, config);
  // A stream the project did not take is the reader's leftover.
  PlatComClear(config->pendingState);
  delete config;
  return hr;
}

// Takes ownership of the record only on success; on failure the caller still holds it and must
// delete it.
HRESULT MixerRec_KeepState(tKVPROJECT* project, void* state) {
  // A reference to the project's own pointer, so a list created here on first use stays with the
  // project.
  tKVLIST*& list = project->audioConfig.pendingStateList;
  if (!list) KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(void*), 16, 16, KVLIST_ANYTHREAD, 0, 0, 0));
  return KvList_InsertPtr(list, -1, state);
}

// Each path after allocation either deletes the record or hands it to the pending list, never
// both.
HRESULT MixerRec_ReadState(tKVPROJECT* project, IStream* s, BOOL formFlag, DWORD variant) {
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  if (!ops || !ops->newBusState || !ops->readBusState || !ops->deleteBusState) return E_NOTIMPL;
  if (!project) return E_INVALIDARG;
  void* state = ops->newBusState();
  if (!state) return E_OUTOFMEMORY;
  HRESULT hr = ops->readBusState(s, formFlag, state);
  if (SUCCEEDED(hr)) {
    // Applying uses the record up: it is deleted whether or not the apply succeeded, and nothing
    // is queued.
    if (variant == KVBUSSTATE_APPLY) {
      hr = ops->applyBusState ? ops->applyBusState(state) : E_NOTIMPL;
      ops->deleteBusState(state);
      return hr;
    }
    // Any variant other than KVBUSSTATE_APPLY ends up in the pending list; this one is marked
    // first, if the table can do so.
    if (variant == KVBUSSTATE_GAINSONLY && ops->deferBusState) ops->deferBusState(state, 1);
    hr = MixerRec_KeepState(project, state);
  }
  if (FAILED(hr)) ops->deleteBusState(state);
  return hr;
}

}  // namespace

// Stores the pointer, not a copy, so the table must stay alive while it is installed.
void MixerRecords_Install(const tKVMIXERRECORDOPS* ops) { g_mixerRecordOps.store(ops); }
const tKVMIXERRECORDOPS* MixerRecords_Ops() { return g_mixerRecordOps.load(); }

// Positions count from zero: 2 skips two effects and fetches the third. On failure the out pointer
// stays null.
HRESULT MixerRecords_BusEffect(IKVMixerIn* bus, DWORD position, IKvFilterWrapper** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!bus) return E_INVALIDARG;
  PlatComPtr<IUnknown> chain;
  KV_RETURN_IF_FAILED(bus->GetEffectChain(chain.put()));
  if (!chain) return E_UNEXPECTED;
  PlatComPtr<IKVGraphBuilder> graph;
  HRESULT hr = chain->QueryInterface(IID_IKVGraphBuilder, graph.putVoid());
  chain = nullptr;
  if (FAILED(hr)) return hr;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  hr = graph->EnumPlugIns(plugIns.put());
  graph = nullptr;
  if (FAILED(hr)) return hr;
  if (!plugIns) return E_UNEXPECTED;
  ULONG fetched = 0;
  PlatComPtr<IKvFilterWrapper> effect;
  hr = position ? plugIns->Skip(position) : S_OK;
  // Skip answers S_FALSE when the chain is too short, which SUCCEEDED would accept, hence the
  // exact comparison with S_OK.
  if (hr == S_OK) hr = plugIns->Next(1, effect.put(), &fetched);
  plugIns = nullptr;
  if (hr != S_OK || fetched != 1 || !effect) return FAILED(hr) ? hr : E_UNEXPECTED;  // no effect at that position
  *out = effect.Detach();
  return S_OK;
}

// Resetting the pointer makes a second call harmless and lets the next kept state start a new
// list.
void AudioConfig_FreePendingStates(tKVAUDIOCONFIG* config) {
  tKVLIST*& list = config->pendingStateList;
  if (!list) return;
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  for (LONG i = 0; i < list->count; ++i)
    if (ops && ops->deleteBusState) ops->deleteBusState(static_cast<void**>(list->items)[i]);
  KvList_Destroy(list);
  list = nullptr;
}

// A null stream is refused before the code is looked at, even for the code that writes nothing.
HRESULT MixerRecords_Persist(DWORD code, void* object, tKVPROJECT* project, IStream* s, BOOL withContents) {
  if (!s) return E_INVALIDARG;
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  switch (code) {
    case kMixerCodeConfig:
      if (!project) return E_INVALIDARG;
      if (!ops || !ops->writeConfig) return E_NOTIMPL;
      return ops->writeConfig(s, &project->audioConfig, withContents);
    case kMixerCodeFxBus: return E_UNEXPECTED;
    case kMixerCodeBusState:
      if (!object) return E_INVALIDARG;
      if (!ops || !ops->writeBusState) return E_NOTIMPL;
      return ops->writeBusState(s, project, static_cast<IKVMixerIn*>(object), withContents);
    case kMixerCodeBusExtra:
      if (!object) return E_INVALIDARG;
      if (!ops || !ops->writeBusExtra) return E_NOTIMPL;
      return ops->writeBusExtra(s, static_cast<IKVMixerIn*>(object));
    case kMixerCodeBusFx:
      return FxState_Persist(s, withContents, static_cast<IKvFilterWrapper*>(object));
    case kMixerCodeNothing: return S_OK;
    default: return E_INVALIDARG;
  }
}

// Mirrors MixerRecords_Persist, but a refused code 3 answers E_NOTIMPL here and E_UNEXPECTED
// there.
HRESULT MixerRecords_Create(DWORD code, void* object, tKVPROJECT* project, IStream* s, BOOL withContents,
                            DWORD variant) {
  if (!s) return E_INVALIDARG;
  const tKVMIXERRECORDOPS* ops = MixerRecords_Ops();
  switch (code) {
    case kMixerCodeConfig:
      if (!project) return E_INVALIDARG;
      return MixerRec_ReadConfig(project, s, withContents);
    case kMixerCodeFxBus: return E_NOTIMPL;
    // The object is not used for a bus state; the record goes to the project or is applied, and
    // `variant` matters only here.
    case kMixerCodeBusState: return MixerRec_ReadState(project, s, withContents, variant);
    case kMixerCodeBusExtra:
      if (!object) return E_INVALIDARG;
      if (!ops || !ops->readBusExtra) return E_NOTIMPL;
      return ops->readBusExtra(s, static_cast<IKVMixerIn*>(object));
    case kMixerCodeBusFx: return FxState_Create(s, withContents, static_cast<IKvFilterWrapper*>(object));
    case kMixerCodeNothing: return S_OK;
    default: return E_INVALIDARG;
  }
}
