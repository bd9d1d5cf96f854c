// The engine host's two lists of the mixer's MIDI ports: the outputs the
// MIDI tracks play into (hardware outputs and soft synths) and the inputs
// recording and sync listen to. Only ports of the MIDI driver type in use
// that the user enabled are listed; each carries a running index, and soft
// synth outputs a GUID that names them from one run to the next.
#pragma once

#include <functional>

#include "platform/com/unknown.h"
#include "platform/sound/dmsynth.h"
#include "platform/types.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/synthport.h"

struct IKVMixerIn;
struct tKVPROJECT;

// An object connected to a port (a MIDI track's player): told when the
// port's index changes and asked to let go when the port goes.
inline constexpr IID IID_IKvPortClient = {0x5C0B3A41, 0x7E2D, 0x4F69, {0x9A, 0x13, 0x2B, 0x61, 0xC4, 0x8E, 0x07, 0xD2}};
struct IKvPortClient : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PortIndexChanged(LONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE Detach() = 0;
};
PLAT_INTERFACE(IKvPortClient, IID_IKvPortClient, IUnknown);

// What a port tells beyond the kernel's port calls. A port that does not
// answer is of the driver type in use, a soft synth when it feeds a bus,
// and has no connected objects.
inline constexpr IID IID_IKvMidiPortInfo = {0x3E9D6F20, 0x51A8, 0x4C7B, {0x8E, 0x44, 0x90, 0x1F, 0x6D, 0x2A, 0xB3, 0x17}};
inline constexpr DWORD kMidiPortKindSoftSynth = 3;
struct IKvMidiPortInfo : IUnknown {
  virtual DWORD STDMETHODCALLTYPE GetDriverType() = 0;
  virtual DWORD STDMETHODCALLTYPE GetKind() = 0;
  // Up to `capacity` connected objects, each with a reference the caller releases.
  virtual HRESULT STDMETHODCALLTYPE GetConnections(IKvPortClient** items, DWORD capacity, DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearConnections() = 0;
};
PLAT_INTERFACE(IKvMidiPortInfo, IID_IKvMidiPortInfo, IUnknown);

// The per-port enabled flags of the preferences, in the order of the ports
// of the MIDI driver type in use ("MIDI\Outputs" and "MIDI\Inputs").
inline constexpr DWORD kMidiPortFlagSlots = 64;
void Engine_SetMidiPortFlags(const BYTE* outputs, DWORD outputCount, const BYTE* inputs, DWORD inputCount);
// The flags as set, kMidiPortFlagSlots of each.
void Engine_GetMidiPortFlags(BYTE* outputs, BYTE* inputs);
// The outputs those flags enable, and a listed output's name by index
// (FALSE past the end of the list).
LONG Engine_CountEnabledMidiOutputs();
BOOL Engine_GetMidiOutNameAt(LONG index, LPWSTR name, DWORD capacity);
// Reads those flags from the registry below `root` (value 10 of each
// port's key) for the ports the engine's mixer has now; each port takes its
// GUID ("B11", a new one when it has none) and an output whose "B12" names
// an input's GUID echoes that input (MIDI thru).
HRESULT Prefs_LoadMidiPorts(HKVMETRIC root);
// Writes each port's key back below `root` at exit: "10" in use, "B11" its
// GUID and, for outputs, "B12" the GUID of the input it echoes. Soft synths
// are not written. The first failure, else S_OK.
HRESULT Prefs_SaveMidiPorts(HKVMETRIC root);

// Enables and disables the mixer's MIDI outputs and inputs of the
// project's MIDI driver type from the enabled flags. With renumber the
// project's MIDI tracks follow their ports: an output switched on moves the
// tracks on its position and above one up, one switched off moves them one
// down. Positions count the outputs in use, soft synths among them; a soft
// synth's port belongs to its bus and is never switched by the flags.
HRESULT Project_SyncMidiPorts(tKVPROJECT* project, BOOL renumber);
// After the ports were synchronised: the MIDI engine listens to the mixer's
// enabled inputs of the project's MIDI driver type and to no other input,
// and each soft-synth bus takes its link to the input feeding its device
// (Bus_RefreshSynthLink). The first failure, else S_OK.
HRESULT Project_RefreshMidiConnections(tKVPROJECT* project);
// Every MIDI track whose port is at or above `from` moves one up; down: every
// one whose port is not 0 and at or above `from` moves one down. Tracks keep
// the port itself (MidiTrack_RenumberPort).
void MidiTracks_ShiftPortsUp(tKVPROJECT* project, LONG from);
void MidiTracks_ShiftPortsDown(tKVPROJECT* project, LONG from);
// Calls visit(number, output) for each engine output whose instrument is
// the bus's, in list order, until visit answers false.
void MidiTracks_ForEachBusOutput(IKVMixerIn* bus, const std::function<bool(LONG, IKvSynthPort*)>& visit);
// The engine output of a soft-synth bus (by its index among the synths):
// the output whose instrument is the bus's; -1 when none is.
LONG Project_FindSynthMidiOut(tKVPROJECT* project, LONG synthIndex);
// Gives MIDI tracks another port: with newPort below 0 the tracks on oldPort
// go to port 0, or to none when outputCount is 0; with oldPort below 0 the
// tracks without a port get newPort (each recorded for undo first when
// asked: an undo step must be open); else the tracks on oldPort get newPort.
void MidiTracks_AssignPort(LONG newPort, tKVPROJECT* project, LONG oldPort, LONG outputCount, BOOL recordUndo);
// Every MIDI track takes its own port again, which refreshes what the track
// knows of it. A track that names its port by identifier (as a loaded
// project's tracks do) takes that port's number now; one whose port is not
// listed keeps what it has.
void Project_RefreshMidiTrackPorts(tKVPROJECT* project);
// MIDI tracks on soft-synth ports find their ports again by name after a
// synth's outputs changed: a name still listed gives its number; a name that
// went is looked for among the outputs of `bus`'s instrument, and the
// instrument's first output serves when none carries it.
void Project_RemapSynthPortsByName(tKVPROJECT* project, IKVMixerIn* bus);
// A soft-synth bus whose instrument changed its outputs: its MIDI ports leave
// the MIDI engine's echo targets (silenced), the mixer registers the
// instrument's ports again, the bus lists are rebuilt and the MIDI tracks
// remapped by name; the transport is suspended around it while it runs.
HRESULT Project_OnSynthPortsChanged(tKVPROJECT* project, IKVMixerIn* bus);
// A component's notification (the MIDI engine's message): codes 1-3 from a
// mixer bus are a change of its synth's ports, code 4 a refresh of the MIDI
// tracks' ports; other codes and objects that are no mixer bus give 1.
HRESULT Project_OnMixerPortNotify(tKVPROJECT* project, LONG code, IUnknown* port);
HRESULT EngineHost_BuildMidiPorts();
HRESULT EngineHost_ReleaseMidiPorts();
HRESULT Engine_RenumberMidiPorts();
LONG Engine_GetMidiOutCount();
LONG Engine_GetMidiInCount();
IKvSynthPort* Engine_GetMidiOut(LONG index);
IKVMixerMIDIOut* Engine_GetMidiIn(LONG index);
IKvSynthPort* Engine_FindMidiOut(REFGUID guid);
// The number of the output with that identifier, or -1.
LONG Engine_FindMidiOutIndex(REFGUID guid);
// The name a listed output shows to tracks: a soft synth its mixer input's
// name (else its own), other outputs their device's name; empty when none.
void Engine_GetMidiOutName(IKvSynthPort* port, LPWSTR name, DWORD capacity);
// The mixer input (referenced) of the soft-synth output whose device GUID
// matches: sub-port 0 a synth itself, n + 1 its extra output n.
IKVMixerIn* EngineHost_FindSynthOutput(DWORD subPort, REFGUID guid);
// A listed port's kind (kMidiPortKindSoftSynth for a soft synth); give one of the two.
DWORD Engine_MidiPortKind(IKvSynthPort* output, IKVMixerMIDIOut* input);
IKVMixerIn* Engine_FindSynthInput(REFGUID guid);
LONG Engine_CountSynthBuses(REFGUID guid);
BOOL Engine_HasInputPorts();
// The port and device change branch of the host's notifications.
HRESULT EngineHost_OnPortChange(const KvMixerEvent* event);

// The DLS synth's collection list is kept to the default General MIDI set
// (GUID_DefaultGMCollection).
inline constexpr DWORD kDlsEntryBytes = 1080;
struct tKVDLSENTRY {
  DWORD size;  // kDlsEntryBytes
  GUID collection;
  BYTE rest[kDlsEntryBytes - 4 - sizeof(GUID)];
};
static_assert(sizeof(tKVDLSENTRY) == kDlsEntryBytes);
inline constexpr IID IID_IKvDlsCollections = {0x0B6E2D94, 0x3A57, 0x4F1E, {0xA8, 0x2C, 0x61, 0x0E, 0x95, 0x7D, 0x44, 0xB1}};
struct IKvDlsCollections : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCurrent(tKVDLSENTRY* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrent(const tKVDLSENTRY* entry) = 0;
  // S_FALSE when there is no entry at the index.
  virtual HRESULT STDMETHODCALLTYPE GetEntry(LONG index, tKVDLSENTRY* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveEntry(LONG index) = 0;
};
PLAT_INTERFACE(IKvDlsCollections, IID_IKvDlsCollections, IUnknown);
// Where the soft-synth driver of sub-kind 0 comes from (the project's synth
// driver service); tests set their own.
typedef HRESULT (*EngineDlsDriverSource)(IKvDlsCollections** out);
void Engine_SetDlsDriverSource(EngineDlsDriverSource source);
HRESULT Engine_ResetDlsCollections();
