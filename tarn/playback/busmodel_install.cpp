// The bus model's persistence handed to the project: the mixer records of
// the object dispatch and undo journal, and the project file's mixer list.
#include "playback/busmodel.h"
#include "playback/midiports.h"
#include "playback/mixerchunks.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/payload_io.h"
#include "tarnk/fxhost/chainfiles.h"
#include "project/buses.h"
#include "project/dlsrefs.h"
#include "project/mixerrecords.h"
#include "project/projfile.h"

namespace {

// Adapts the mixer state, chain and bus removal functions to the tables of function pointers that
// the project code calls through. The functions here keep no state of their own; they are gathered
// in two constant tables, which BusModel_Install registers together with the project file's
// services and BusModel_Uninstall takes back. A bus state travels through the record table as an
// untyped pointer: it is created first, then read into, optionally marked with deferred parts,
// applied, and finally deleted through the same table.
HRESULT Install_WriteConfig(IStream* s, const tKVAUDIOCONFIG* config, BOOL withStates) {
  // Writing with states clears the record of the bus removed last.
  return AudioConfig_WriteStream(const_cast<tKVAUDIOCONFIG*>(config), s, withStates, FALSE);
}

HRESULT Install_ReadConfig(IStream* s, BOOL withStates, tKVAUDIOCONFIG* config) {
  return AudioConfig_ReadStream(s, withStates, config);
}

// Captures the bus into a temporary state and writes that. The same `abbreviated` value goes to
// the capture and to the write, so both work on the same form of the state.
HRESULT Install_WriteBusState(IStream* s, tKVPROJECT* project, IKVMixerIn* bus, BOOL abbreviated) {
  if (!project) return E_INVALIDARG;
  tKVBUSSTATE* state = ProjectMixerState_New();
  if (!state) return E_OUTOFMEMORY;
  HRESULT hr = ProjectMixerState_CaptureBus(state, project, bus, abbreviated);
  if (SUCCEEDED(hr)) hr = ProjectMixerState_Write(state, s, TRUE, abbreviated);
  // Reached after a failed capture or write too, so the temporary state is freed on each path;
  // `hr` keeps the first failure.
  ProjectMixerState_Delete(state, 1);
  return hr;
}

// Null when out of memory. The caller owns the state and gives it back through
// Install_DeleteBusState.
void* Install_NewBusState() { return ProjectMixerState_New(); }

HRESULT Install_ReadBusState(IStream* s, BOOL, void* state) {
  return ProjectMixerState_Read(s, TRUE, static_cast<tKVBUSSTATE*>(state));
}

HRESULT Install_ApplyBusState(void* state) { return ProjectMixerState_Apply(static_cast<tKVBUSSTATE*>(state), 0); }

// The bits are OR'ed in, so repeated calls add up and none clears what an earlier one deferred.
void Install_DeferBusState(void* state, DWORD bits) { static_cast<tKVBUSSTATE*>(state)->deferredParts |= bits; }

void Install_DeleteBusState(void* state) { ProjectMixerState_Delete(static_cast<tKVBUSSTATE*>(state), 1); }

// A bus's effect chain as one item: a presence word, then the chain.
HRESULT Install_WriteBusChain(IStream* s, IKVMixerIn* bus) {
  PlatComPtr<IKVGraphBuilder> graph;
  BusState_GetChain(bus, graph.put());
  // The word tells the reader whether chain data follows; for a bus without a chain it is the
  // whole item.
  HRESULT hr = Stream_WriteU32(s, graph ? 1u : 0u);
  if (SUCCEEDED(hr) && graph) hr = KvGraph_SaveToStream(graph.get(), s);
  return hr;
}

// Reads what Install_WriteBusChain wrote. A failed read returns before the bus is touched; a
// presence word of 0 sets a null chain, so a chain the bus had does not stay.
HRESULT Install_ReadBusChain(IStream* s, IKVMixerIn* bus) {
  DWORD present = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &present));
  PlatComPtr<IKVGraphBuilder> graph;
  if (present) KV_RETURN_IF_FAILED(KvGraph_CreateFromStream(graph.put(), s, TRUE, FALSE));
  const HRESULT hr = bus->SetEffectChain(graph.get());
  graph = nullptr;
  // The envelopes are rebound only once the bus has taken the new chain.
  if (SUCCEEDED(hr)) BusEnvelopes_Rebind(bus);
  return hr;
}

// Passes FALSE for `recordUndo`, so the removal opens no undo step of its own. An index outside
// the effect buses gives 1, not a failure code.
HRESULT Install_RemoveFxBus(tKVPROJECT* project, DWORD index) {
  return Project_RemoveBus(project, static_cast<LONG>(index), KVBUS_EFFECT, FALSE);
}

// Filled by position, so the order has to follow the members of tKVMIXERRECORDOPS. Its address
// also identifies it when BusModel_Uninstall checks whose table is installed.
constexpr tKVMIXERRECORDOPS kBusModelRecordOps{
    Install_WriteConfig,   Install_ReadConfig,     Install_WriteBusState, Install_NewBusState,
    Install_ReadBusState,  Install_ApplyBusState,  Install_DeferBusState, Install_DeleteBusState,
    Install_WriteBusChain, Install_ReadBusChain,   Install_RemoveFxBus,
};

// A bus's output fader is the gain pair of its front channels, the pair the
// engine mixes the bus with.
HRESULT Install_SetFaderPair(IKVMixerIn* bus, double left, double right) {
  const double pair[2] = {left, right};
  return bus->SetChannelGains(pair, kBusPairFront);
}

constexpr tKVBUSCONTROLS kBusModelControls{Install_SetFaderPair, nullptr, nullptr, nullptr, nullptr};

}  // namespace

void BusModel_Install() {
  MixerRecords_Install(&kBusModelRecordOps);
  Bus_SetControls(&kBusModelControls);
  // Starts from the services already set and replaces five entries, so the others keep their
  // values when the whole set is stored again.
  tKVPROJFILESERVICES services = ProjFile_Services();
  services.writeMixer = ProjFile_WriteMixer;
  services.readMixer = ProjFile_ReadMixer;
  services.countEnabledMidiOutputs = Engine_CountEnabledMidiOutputs;
  services.getMidiOutputName = Engine_GetMidiOutNameAt;
  services.createDlsReferences = DlsRefs_Create;
  ProjFile_SetServices(&services);
}

// The record table and each file service are cleared only while they are still the ones installed
// here; an entry replaced since then stays.
void BusModel_Uninstall() {
  if (MixerRecords_Ops() == &kBusModelRecordOps) MixerRecords_Install(nullptr);
  Bus_SetControls(nullptr);
  tKVPROJFILESERVICES services = ProjFile_Services();
  if (services.writeMixer == ProjFile_WriteMixer) services.writeMixer = nullptr;
  if (services.readMixer == ProjFile_ReadMixer) services.readMixer = nullptr;
  if (services.countEnabledMidiOutputs == Engine_CountEnabledMidiOutputs) services.countEnabledMidiOutputs = nullptr;
  if (services.getMidiOutputName == Engine_GetMidiOutNameAt) services.getMidiOutputName = nullptr;
  if (services.createDlsReferences == DlsRefs_Create) services.createDlsReferences = nullptr;
  ProjFile_SetServices(&services);
}
