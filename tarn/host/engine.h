// The engine side as the project model and the tracks see it: the engine
// host's render and ports, the MIDI engine, the media jobs and the effect
// hosts. The model never includes playback, midi4 or media; their code fills
// this record and installs it (Host_SetEngineServices) when it is linked
// (media/enginecalls.cpp), and a test installs its own to script the answers.
//
// Every entry may be null: the accessor then gives the answer of a program
// running without an engine, named beside the entry.
#pragma once

#include <functional>
#include <vector>

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVMEDIA;
struct tKVMEDIASTREAM;
struct tKVAUDIOCONFIG;
struct KvTarn_TempoMap;
struct IKVMidiTrack;
struct IKVMixer;
struct IKVMixerIn;
struct IKVMixerMIDIOut;
struct IKvSynthPort;
struct IKvReadAudioStream;
struct IKvMediaFile;
struct IFxHostFactoryEx;
struct _zuvareginfo;
struct IKVGraphBuilder;
struct IKvSoftSynthDevice;
struct tKVOLDBUSRECORD;
struct tKVSYNTHINFO;

struct tKVENGINESERVICES {
  // --- Rendering through the engine host ---
  BOOL (*isRenderUnprepared)();  // TRUE
  BOOL (*isMixerReady)();        // TRUE
  // Prepares the buses of `busMask` for a render, ends it (play comes back)
  // and makes a bus's render stream; E_UNEXPECTED (no stream).
  HRESULT (*prepareBuses)(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                          LONG busMask);
  HRESULT (*endRender)(tKVPROJECT* project, LONG busMask);
  HRESULT (*renderStream)(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags, LONGLONG start,
                          LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context, LONGLONG userValue);
  // The output device's rate and bits; E_UNEXPECTED.
  HRESULT (*deviceFormat)(DWORD* rate, DWORD* bits);
  // The tracks whose non-finite samples were silenced are reported; 0.
  LONG (*noteSilencedTracks)(tKVPROJECT* project);
  // Whether the track effects are passed over (a render without them); FALSE.
  void (*setTrackFxSkipAll)(BOOL skip);
  BOOL (*trackFxSkipAll)();
  // The running effects of a track start again; S_OK.
  HRESULT (*restartTrackFx)(tKVPROJECT* project, tKVTRACK* track);
  // The effect host factory (referenced); null.
  IFxHostFactoryEx* (*fxHostFactory)();

  // --- The engine host ---
  // The mixer the engine host holds (a reference); E_UNEXPECTED.
  HRESULT (*mixer)(IKVMixer** out);
  // TRUE with the window the mixer posts to while an engine host runs; FALSE.
  BOOL (*mixerWindow)(HWND* window);
  // Suspending and resuming everything the engine runs; S_FALSE.
  HRESULT (*suspendAll)();
  HRESULT (*resumeAll)(int flag);
  // The media stream the preview plays; null.
  const tKVMEDIASTREAM* (*previewStream)();
  // The engine lets go of a media stream's readers; nothing.
  void (*releaseMediaStreams)(tKVMEDIASTREAM* stream);
  // The effects' tempo follows a changed tempo map; nothing.
  void (*plugInTempoChanged)(const KvTarn_TempoMap* map);
  // A project opened takes over the mixer (its pending bus states applied)
  // from the previous one; an undo step's pending configuration is applied.
  // S_OK.
  HRESULT (*adoptAudioConfig)(tKVPROJECT* project, tKVPROJECT* previous);
  HRESULT (*applyPendingConfig)(tKVPROJECT* project);
  // The bus model: adding a bus (one undo step with `recordUndo`; 1 at the
  // limit), rebuilding the live bus lists, the factory it makes soft synths
  // with, and the bus-state records of an earlier file's mixer stored as the
  // configuration's pending records. E_NOTIMPL; the factory is dropped.
  HRESULT (*addBus)(tKVPROJECT* project, DWORD busType, IKVGraphBuilder* effectChain,
                    IKvSoftSynthDevice* synthDevice, BOOL recordUndo);
  HRESULT (*rebuildBusLists)(tKVPROJECT* project, DWORD nodeNotify);
  void (*setSynthFactory)(HRESULT (*factory)(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out));
  HRESULT (*storeOldBusRecords)(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config);

  // --- The engine's MIDI ports (not referenced); kinds -1 without a port ---
  LONG (*midiOutCount)();                  // 0
  IKvSynthPort* (*midiOut)(LONG index);    // null
  IKvSynthPort* (*findMidiOut)(REFGUID id);  // null
  LONG (*midiOutKind)(LONG index);
  LONG (*midiInCount)();                       // 0
  IKVMixerMIDIOut* (*midiIn)(LONG index);      // null
  LONG (*midiInKind)(LONG index);
  // The MIDI outputs that feed a soft-synth bus, in list order, until `visit`
  // answers false; none.
  void (*forEachBusOutput)(IKVMixerIn* bus, const std::function<bool(LONG, IKvSynthPort*)>& visit);

  // --- The MIDI engine ---
  BOOL (*metronomeOn)();       // FALSE
  HRESULT (*toggleMetronome)();  // S_FALSE
  // The MIDI engine follows a soft synth's output coming and going and all
  // ports being reset; 1 (no engine).
  HRESULT (*addMidiPort)(IKvSynthPort* output);
  HRESULT (*removeMidiPort)(IKvSynthPort* output);
  HRESULT (*resetMidiPorts)();
  // MIDI files: whether a path holds one (false), opening its reader and
  // writing an empty one (E_NOTIMPL).
  bool (*isMidiFile)(LPCWSTR path);
  HRESULT (*openMidiFile)(LPCWSTR path, IKvMediaFile** out, BOOL keepOpen, BOOL merge);
  HRESULT (*createEmptyMidiFile)(LPCWSTR path);
  // The running instance of a MIDI plug-in record on a track (referenced);
  // S_FALSE.
  HRESULT (*findMidiPlugIn)(IKVMidiTrack* midi, _zuvareginfo* record, IUnknown** object);
  // A MIDI track object's own calls beyond its interface: FALSE, S_FALSE,
  // E_NOINTERFACE for the load, -1 for the port index, a zero port id.
  BOOL (*midiTrackHasData)(IKVMidiTrack* midi);
  HRESULT (*midiTrackSetMediaData)(IKVMidiTrack* midi, tKVMEDIA* media);
  HRESULT (*midiTrackLoad)(IKVMidiTrack* midi, IStream* stream);
  LONG (*midiTrackPortIndex)(IKVMidiTrack* midi);
  HRESULT (*midiTrackSelectPort)(IKVMidiTrack* midi, LONG index);
  HRESULT (*midiTrackRenumberPort)(IKVMidiTrack* midi, LONG index);
  GUID (*midiTrackPortId)(IKVMidiTrack* midi);

  // --- Media jobs ---
  // Queues the open (and peak) jobs of a project's media; S_OK.
  HRESULT (*startMediaJobs)(tKVPROJECT* project);
  // Queues the loops left unopened and waits for them; S_OK.
  HRESULT (*loadDeferredLoops)(tKVPROJECT* project);
  // A stream's peaks go or stay (`force`); S_OK.
  HRESULT (*releasePeaks)(tKVMEDIASTREAM* stream, DWORD failedValue, BOOL force);
  // The proxy files of the media's current streams (their count; 0) and
  // stamping them again after the media changed (S_OK).
  int (*currentProxyPaths)(tKVMEDIA* media, WCHAR (*paths)[260], int max);
  HRESULT (*restampProxyFiles)(tKVMEDIA* media, WCHAR (*paths)[260], int count);
};

// Installs the record (copied); null puts the built-in answers back.
void Host_SetEngineServices(const tKVENGINESERVICES* services);
const tKVENGINESERVICES& Host_EngineServices();

// The project model's calls into the engine host; each takes the project first.
BOOL Project_IsRenderUnprepared(tKVPROJECT* project);
// 1 unless the mixer reports its state bit 0x4000000.
BOOL Project_IsMixerReady(tKVPROJECT* project);
HRESULT Project_PrepareEngineBuses(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                                   LONG busMask);
// Ends the render of the buses and restores play.
HRESULT Project_EngineHostCall(tKVPROJECT* project, LONG busMask);
HRESULT Project_RenderSourceCall(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags,
                                 LONGLONG start, LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context,
                                 LONGLONG userValue);
// The engine's MIDI ports (not referenced). A kind query answers -1
// without a port; an output of kind 3 is a soft synth. The input ports are
// the engine host's MIDI inputs a soft synth may listen to.
LONG Project_GetMidiOutCount(tKVPROJECT* project);
IKvSynthPort* Project_GetMidiOut(tKVPROJECT* project, LONG index);
LONG Project_GetMidiOutKind(tKVPROJECT* project, LONG index);
LONG Project_GetPortCount(tKVPROJECT* project);
IKVMixerMIDIOut* Project_GetPort(tKVPROJECT* project, LONG index);
LONG Project_GetMidiInKind(tKVPROJECT* project, LONG index);

// The MIDI track object's calls beyond its interface.
BOOL MidiTrack_HasData(IKVMidiTrack* midi);
HRESULT MidiTrack_SetMediaData(IKVMidiTrack* midi, tKVMEDIA* media);
HRESULT MidiTrack_Load(IKVMidiTrack* midi, IStream* stream);
LONG MidiTrack_GetPortIndex(IKVMidiTrack* midi);
HRESULT MidiTrack_SelectPort(IKVMidiTrack* midi, LONG index);
HRESULT MidiTrack_RenumberPort(IKVMidiTrack* midi, LONG index);
// The identifier of the track's port (zero when it has none).
GUID MidiTrack_GetPortId(IKVMidiTrack* midi);

// The other entries with their built-in answers.
HRESULT HostEngine_DeviceFormat(DWORD* rate, DWORD* bits);
LONG HostEngine_NoteSilencedTracks(tKVPROJECT* project);
void HostEngine_SetTrackFxSkipAll(BOOL skip);
BOOL HostEngine_TrackFxSkipAll();
HRESULT HostEngine_RestartTrackFx(tKVPROJECT* project, tKVTRACK* track);
IFxHostFactoryEx* HostEngine_FxHostFactory();
HRESULT HostEngine_Mixer(IKVMixer** out);
BOOL HostEngine_MixerWindow(HWND* window);
HRESULT HostEngine_SuspendAll();
HRESULT HostEngine_ResumeAll(int flag);
const tKVMEDIASTREAM* HostEngine_PreviewStream();
void HostEngine_ReleaseMediaStreams(tKVMEDIASTREAM* stream);
void HostEngine_PlugInTempoChanged(const KvTarn_TempoMap* map);
HRESULT HostEngine_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous);
HRESULT HostEngine_ApplyPendingConfig(tKVPROJECT* project);
HRESULT HostEngine_AddBus(tKVPROJECT* project, DWORD busType, IKVGraphBuilder* effectChain,
                          IKvSoftSynthDevice* synthDevice, BOOL recordUndo);
HRESULT HostEngine_RebuildBusLists(tKVPROJECT* project, DWORD nodeNotify);
void HostEngine_SetSynthFactory(HRESULT (*factory)(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out));
HRESULT HostEngine_StoreOldBusRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config);
IKvSynthPort* HostEngine_FindMidiOut(REFGUID id);
void HostEngine_ForEachBusOutput(IKVMixerIn* bus, const std::function<bool(LONG, IKvSynthPort*)>& visit);
BOOL HostEngine_MetronomeOn();
HRESULT HostEngine_ToggleMetronome();
HRESULT HostEngine_AddMidiPort(IKvSynthPort* output);
HRESULT HostEngine_RemoveMidiPort(IKvSynthPort* output);
HRESULT HostEngine_ResetMidiPorts();
bool HostEngine_IsMidiFile(LPCWSTR path);
HRESULT HostEngine_OpenMidiFile(LPCWSTR path, IKvMediaFile** out, BOOL keepOpen, BOOL merge);
HRESULT HostEngine_CreateEmptyMidiFile(LPCWSTR path);
HRESULT HostEngine_FindMidiPlugIn(IKVMidiTrack* midi, _zuvareginfo* record, IUnknown** object);
HRESULT HostEngine_StartMediaJobs(tKVPROJECT* project);
HRESULT HostEngine_LoadDeferredLoops(tKVPROJECT* project);
HRESULT HostEngine_ReleasePeaks(tKVMEDIASTREAM* stream, DWORD failedValue, BOOL force);
int HostEngine_CurrentProxyPaths(tKVMEDIA* media, WCHAR (*paths)[260], int max);
HRESULT HostEngine_RestampProxyFiles(tKVMEDIA* media, WCHAR (*paths)[260], int count);
