/*
 * Passes calls from the rest of the program on to the audio and MIDI engine through one table of
 * function pointers. Host_SetEngineServices fills the table; each wrapper then looks up its own
 * entry and calls it, or gives a fixed answer if the entry is null. The table may therefore be
 * empty or only partly filled, and no wrapper needs it to be set first. The fixed answers differ
 * on purpose of use: some report failure, others a harmless success or an empty result, so a
 * caller can't always tell from the result that no engine was there.
 */
#include "host/engine.h"

namespace {

tKVENGINESERVICES g_engine{};

}  // namespace

// Copies the whole table, so the caller's structure need not outlive the call, and entries left
// null there replace earlier ones. Passing null empties the table and brings back the fixed
// answers.
void Host_SetEngineServices(const tKVENGINESERVICES* services) {
  g_engine = services ? *services : tKVENGINESERVICES{};
}
// A reference to the live table, not a copy: a later Host_SetEngineServices shows through it.
const tKVENGINESERVICES& Host_EngineServices() { return g_engine; }

// The project is not passed on. Without an engine a render counts as not prepared, while the mixer
// below counts as ready.
BOOL Project_IsRenderUnprepared(tKVPROJECT*) {
  return g_engine.isRenderUnprepared ? g_engine.isRenderUnprepared() : TRUE;
}
BOOL Project_IsMixerReady(tKVPROJECT*) { return g_engine.isMixerReady ? g_engine.isMixerReady() : TRUE; }

HRESULT Project_PrepareEngineBuses(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                                   LONG busMask) {
  return g_engine.prepareBuses ? g_engine.prepareBuses(project, format, start, length, busMask) : E_UNEXPECTED;
}

HRESULT Project_EngineHostCall(tKVPROJECT* project, LONG busMask) {
  return g_engine.endRender ? g_engine.endRender(project, busMask) : E_UNEXPECTED;
}

HRESULT Project_RenderSourceCall(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags, LONGLONG start,
                                 LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context, LONGLONG userValue) {
  // The output is cleared before failing, so a caller that releases it regardless finds null.
  // Here, unlike in HostEngine_Mixer, the output pointer itself may be null.
  if (!g_engine.renderStream) {
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }
  return g_engine.renderStream(project, out, bus, flags, start, end, format, context, userValue);
}

// Zero without an engine, so a loop over the outputs simply doesn't run. The index in the calls
// below goes to the engine unchecked.
LONG Project_GetMidiOutCount(tKVPROJECT*) { return g_engine.midiOutCount ? g_engine.midiOutCount() : 0; }
IKvSynthPort* Project_GetMidiOut(tKVPROJECT*, LONG index) {
  return g_engine.midiOut ? g_engine.midiOut(index) : nullptr;
}
LONG Project_GetMidiOutKind(tKVPROJECT*, LONG index) { return g_engine.midiOutKind ? g_engine.midiOutKind(index) : -1; }
// The port calls are served by the table's midiIn entries, not by the midiOut ones.
LONG Project_GetPortCount(tKVPROJECT*) { return g_engine.midiInCount ? g_engine.midiInCount() : 0; }
IKVMixerMIDIOut* Project_GetPort(tKVPROJECT*, LONG index) { return g_engine.midiIn ? g_engine.midiIn(index) : nullptr; }
LONG Project_GetMidiInKind(tKVPROJECT*, LONG index) { return g_engine.midiInKind ? g_engine.midiInKind(index) : -1; }

BOOL MidiTrack_HasData(IKVMidiTrack* midi) {
  return g_engine.midiTrackHasData ? g_engine.midiTrackHasData(midi) : FALSE;
}
// S_FALSE is a success code, so FAILED does not notice that nothing was stored; compare with S_OK
// to find out. The two port setters below answer in the same way.
HRESULT MidiTrack_SetMediaData(IKVMidiTrack* midi, tKVMEDIA* media) {
  return g_engine.midiTrackSetMediaData ? g_engine.midiTrackSetMediaData(midi, media) : S_FALSE;
}
// Loading does fail without an engine, as the stream has not been read.
HRESULT MidiTrack_Load(IKVMidiTrack* midi, IStream* stream) {
  return g_engine.midiTrackLoad ? g_engine.midiTrackLoad(midi, stream) : E_NOINTERFACE;
}
LONG MidiTrack_GetPortIndex(IKVMidiTrack* midi) {
  return g_engine.midiTrackPortIndex ? g_engine.midiTrackPortIndex(midi) : -1;
}
HRESULT MidiTrack_SelectPort(IKVMidiTrack* midi, LONG index) {
  return g_engine.midiTrackSelectPort ? g_engine.midiTrackSelectPort(midi, index) : S_FALSE;
}
HRESULT MidiTrack_RenumberPort(IKVMidiTrack* midi, LONG index) {
  return g_engine.midiTrackRenumberPort ? g_engine.midiTrackRenumberPort(midi, index) : S_FALSE;
}
GUID MidiTrack_GetPortId(IKVMidiTrack* midi) {
  return g_engine.midiTrackPortId ? g_engine.midiTrackPortId(midi) : GUID{};
}

// On the fixed failure neither value is written, so the result must be checked before they are
// used.
HRESULT HostEngine_DeviceFormat(DWORD* rate, DWORD* bits) {
  return g_engine.deviceFormat ? g_engine.deviceFormat(rate, bits) : E_UNEXPECTED;
}

LONG HostEngine_NoteSilencedTracks(tKVPROJECT* project) {
  return g_engine.noteSilencedTracks ? g_engine.noteSilencedTracks(project) : 0;
}

// The setting is held by the engine only. Without one it is dropped, and HostEngine_TrackFxSkipAll
// goes on answering FALSE.
void HostEngine_SetTrackFxSkipAll(BOOL skip) {
  if (g_engine.setTrackFxSkipAll) g_engine.setTrackFxSkipAll(skip);
}

BOOL HostEngine_TrackFxSkipAll() { return g_engine.trackFxSkipAll ? g_engine.trackFxSkipAll() : FALSE; }

// With no engine there are no running effects to restart, which counts as success.
HRESULT HostEngine_RestartTrackFx(tKVPROJECT* project, tKVTRACK* track) {
  return g_engine.restartTrackFx ? g_engine.restartTrackFx(project, track) : S_OK;
}

IFxHostFactoryEx* HostEngine_FxHostFactory() { return g_engine.fxHostFactory ? g_engine.fxHostFactory() : nullptr; }

// The output pointer must not be null: it is written without a check when there is no mixer.
HRESULT HostEngine_Mixer(IKVMixer** out) {
  if (g_engine.mixer) return g_engine.mixer(out);
  *out = nullptr;
  return E_UNEXPECTED;
}

// FALSE leaves the window handle unwritten.
BOOL HostEngine_MixerWindow(HWND* window) { return g_engine.mixerWindow ? g_engine.mixerWindow(window) : FALSE; }

HRESULT HostEngine_SuspendAll() { return g_engine.suspendAll ? g_engine.suspendAll() : S_FALSE; }

HRESULT HostEngine_ResumeAll(int flag) { return g_engine.resumeAll ? g_engine.resumeAll(flag) : S_FALSE; }

const tKVMEDIASTREAM* HostEngine_PreviewStream() { return g_engine.previewStream ? g_engine.previewStream() : nullptr; }

void HostEngine_ReleaseMediaStreams(tKVMEDIASTREAM* stream) {
  if (g_engine.releaseMediaStreams) g_engine.releaseMediaStreams(stream);
}

void HostEngine_PlugInTempoChanged(const KvTarn_TempoMap* map) {
  if (g_engine.plugInTempoChanged) g_engine.plugInTempoChanged(map);
}

HRESULT HostEngine_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous) {
  return g_engine.adoptAudioConfig ? g_engine.adoptAudioConfig(project, previous) : S_OK;
}

HRESULT HostEngine_ApplyPendingConfig(tKVPROJECT* project) {
  return g_engine.applyPendingConfig ? g_engine.applyPendingConfig(project) : S_OK;
}

// Adding or rebuilding buses can't be skipped quietly, so these calls fail with E_NOTIMPL when the
// engine lacks them.
HRESULT HostEngine_AddBus(tKVPROJECT* project, DWORD busType, IKVGraphBuilder* effectChain,
                          IKvSoftSynthDevice* synthDevice, BOOL recordUndo) {
  return g_engine.addBus ? g_engine.addBus(project, busType, effectChain, synthDevice, recordUndo) : E_NOTIMPL;
}

HRESULT HostEngine_RebuildBusLists(tKVPROJECT* project, DWORD nodeNotify) {
  return g_engine.rebuildBusLists ? g_engine.rebuildBusLists(project, nodeNotify) : E_NOTIMPL;
}

void HostEngine_SetSynthFactory(HRESULT (*factory)(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out)) {
  if (g_engine.setSynthFactory) g_engine.setSynthFactory(factory);
}

HRESULT HostEngine_StoreOldBusRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config) {
  return g_engine.storeOldBusRecords ? g_engine.storeOldBusRecords(records, config) : E_NOTIMPL;
}

IKvSynthPort* HostEngine_FindMidiOut(REFGUID id) { return g_engine.findMidiOut ? g_engine.findMidiOut(id) : nullptr; }

// Without the entry the visitor is not called at all, the same as for a bus without outputs.
void HostEngine_ForEachBusOutput(IKVMixerIn* bus, const std::function<bool(LONG, IKvSynthPort*)>& visit) {
  if (g_engine.forEachBusOutput) g_engine.forEachBusOutput(bus, visit);
}

BOOL HostEngine_MetronomeOn() { return g_engine.metronomeOn ? g_engine.metronomeOn() : FALSE; }

HRESULT HostEngine_ToggleMetronome() { return g_engine.toggleMetronome ? g_engine.toggleMetronome() : S_FALSE; }

// The plain 1 here and in the next two calls has the value of S_FALSE, so it too passes a
// SUCCEEDED test.
HRESULT HostEngine_AddMidiPort(IKvSynthPort* output) { return g_engine.addMidiPort ? g_engine.addMidiPort(output) : 1; }

HRESULT HostEngine_RemoveMidiPort(IKvSynthPort* output) {
  return g_engine.removeMidiPort ? g_engine.removeMidiPort(output) : 1;
}

HRESULT HostEngine_ResetMidiPorts() { return g_engine.resetMidiPorts ? g_engine.resetMidiPorts() : 1; }

bool HostEngine_IsMidiFile(LPCWSTR path) { return g_engine.isMidiFile ? g_engine.isMidiFile(path) : false; }

// The failure leaves the output as it was; callers should set it to null beforehand if they read
// it afterwards.
HRESULT HostEngine_OpenMidiFile(LPCWSTR path, IKvMediaFile** out, BOOL keepOpen, BOOL merge) {
  return g_engine.openMidiFile ? g_engine.openMidiFile(path, out, keepOpen, merge) : E_NOTIMPL;
}

HRESULT HostEngine_CreateEmptyMidiFile(LPCWSTR path) {
  return g_engine.createEmptyMidiFile ? g_engine.createEmptyMidiFile(path) : E_NOTIMPL;
}

// S_FALSE passes SUCCEEDED although neither the record nor the object was filled in, so only S_OK
// allows their use.
HRESULT HostEngine_FindMidiPlugIn(IKVMidiTrack* midi, _zuvareginfo* record, IUnknown** object) {
  return g_engine.findMidiPlugIn ? g_engine.findMidiPlugIn(midi, record, object) : S_FALSE;
}

HRESULT HostEngine_StartMediaJobs(tKVPROJECT* project) {
  return g_engine.startMediaJobs ? g_engine.startMediaJobs(project) : S_OK;
}

HRESULT HostEngine_LoadDeferredLoops(tKVPROJECT* project) {
  return g_engine.loadDeferredLoops ? g_engine.loadDeferredLoops(project) : S_OK;
}

HRESULT HostEngine_ReleasePeaks(tKVMEDIASTREAM* stream, DWORD failedValue, BOOL force) {
  return g_engine.releasePeaks ? g_engine.releasePeaks(stream, failedValue, force) : S_OK;
}

// Zero means that no path was written. The array and count have the form that
// HostEngine_RestampProxyFiles takes.
int HostEngine_CurrentProxyPaths(tKVMEDIA* media, WCHAR (*paths)[260], int max) {
  return g_engine.currentProxyPaths ? g_engine.currentProxyPaths(media, paths, max) : 0;
}

HRESULT HostEngine_RestampProxyFiles(tKVMEDIA* media, WCHAR (*paths)[260], int count) {
  return g_engine.restampProxyFiles ? g_engine.restampProxyFiles(media, paths, count) : S_OK;
}
