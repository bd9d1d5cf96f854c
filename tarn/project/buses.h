// Buses and the audio configuration: the configuration's defaults, the
// project's sorted bus list with names and lookups, port slots, bus
// attachments, the bus controls that make undo steps, and track outputs
// after buses were added or removed.
//
// Files: audioconfig_defaults.cpp, buslist.cpp (list, names, lookups,
// slots), busattach.cpp (attachments and controls), busoutputs.cpp.
#pragma once

#include "platform/types.h"
#include "prefs/prefids.h"
#include "project/audioconfig.h"
#include "project/project.h"
#include "tarnk/engine/imixerin.h"

#define KVBUS_OUTPUT 1u
#define KVBUS_MAIN 2u
#define KVBUS_AUDIO 3u
#define KVBUS_EFFECT 4u
#define KVBUS_SYNTH 5u
#define KVBUS_PREVIEW 7u
#define KVMIXER_STEREO 1u
#define KVMIXER_SURROUND 2u
#define KVBUS_MAXAUDIO 26u
#define KVBUS_MAXEFFECT 32u
#define KVBUS_MAXSYNTH 32u

// Project change bits of bus edits.
#define KVPROJCHANGE_BUSES 0x1000u
#define KVPROJCHANGE_SYNTHS 0x80000u

void Project_InitAudioConfig(tKVAUDIOCONFIG* config);
void AudioConfig_SetDefaults(tKVAUDIOCONFIG* config);
// True while the engine runs as a ReWire device (the engine side sets it).
void AudioConfig_SetRewireDevice(BOOL on);

// The bus list (IKVMixerIn*): preview, main, audio buses, effect buses, soft synths.
tKVLIST* Project_GetBusList(tKVPROJECT* project);
LONG Project_GetBusListCount(tKVPROJECT* project);
IKVMixerIn* Project_GetBus(tKVPROJECT* project, LONG n);
inline IKVMixerIn* Project_GetBusAt(tKVPROJECT* p, LONG n) { return Project_GetBus(p, n); }
IKVMixerIn* Project_GetPreviewBus(tKVPROJECT* project);
IKVMixerIn* Project_GetMainBus(tKVPROJECT* project);
inline IKVMixerIn* Project_GetMasterBus(tKVPROJECT* p) { return Project_GetMainBus(p); }
IKVMixerIn* Project_GetAudioBus(tKVPROJECT* project, LONG n);
IKVMixerIn* Project_GetFxBus(tKVPROJECT* project, LONG n);
IKVMixerIn* Project_GetSoftSynthBus(tKVPROJECT* project, LONG n);
IKVMixerIn* Project_GetBusByType(tKVPROJECT* project, EBUSTYPE type, LONG n);
inline IKVMixerIn* Bus_FindNodeByKind(tKVPROJECT* p, EBUSTYPE type, LONG n) { return Project_GetBusByType(p, type, n); }
IKVMixerIn* Project_GetBusForIndex(tKVPROJECT* project, LONG n);
BOOL Project_ContainsBus(tKVPROJECT* project, IKVMixerIn* bus);
inline BOOL Project_HasBus(tKVPROJECT* p, IKVMixerIn* bus) { return Project_ContainsBus(p, bus); }
// Names and indexes every bus and sorts the list.
HRESULT Project_NameAndSortBuses(tKVPROJECT* project);
// The index the naming gave a bus (audio buses from 1, others from 0, preview -1).
LONG Bus_GetIndex(IKVMixerIn* bus);
BOOL Bus_IsUserBus(IKVMixerIn* bus);
// TRUE while the bus's effect chain holds at least one plug-in. Asks without
// making a chain for a bus that has none.
BOOL Bus_HasFxChain(IKVMixerIn* bus);

// Port slots; -1 when out of range.
LONG Project_GetMainSlot(tKVPROJECT* project, DWORD channel);
LONG Project_GetMainSlotForSpeakers(tKVPROJECT* project, DWORD mask);
LONG Project_GetAudioBusSlot(tKVPROJECT* project, DWORD index);
LONG Project_GetFxBusSlot(tKVPROJECT* project, DWORD index);
LONG Project_GetSoftSynthSlot(tKVPROJECT* project, DWORD index);
LONG Project_GetPreviewSlot(tKVPROJECT* project);
LONG Project_GetBusSlot(tKVPROJECT* project, IKVMixerIn* bus);

// Attachments: at most one node per kind on a bus; kinds 0 and 6 are refused.
struct tKVBUSATTACHMENT;
struct tKVBUSATTACHMENTOPS {
  void (*notify)(tKVBUSATTACHMENT* node, DWORD code);
  void (*reset)(tKVBUSATTACHMENT* node);
  void (*destroy)(tKVBUSATTACHMENT* node);
};
struct tKVBUSATTACHMENT {
  const tKVBUSATTACHMENTOPS* ops;
  DWORD kind;
  IKVMixerIn* bus;
};
tKVBUSATTACHMENT* Bus_FindAttachment(IKVMixerIn* bus, DWORD kind);
HRESULT Bus_RemoveAttachment(IKVMixerIn* bus, DWORD kind);
HRESULT Bus_AddAttachment(IKVMixerIn* bus, tKVBUSATTACHMENT* node);
void Bus_NotifyAttachments(IKVMixerIn* bus, DWORD exceptKind, DWORD code);
// Frees every attachment node and list of the project's buses.
void Project_FreeBusAttachments(tKVPROJECT* project);

// The bus controls of the mixer strips; the engine side installs them.
struct tKVBUSCONTROLS {
  HRESULT (*controlA)(IKVMixerIn* bus, double a, double b);
  HRESULT (*controlB)(IKVMixerIn* bus, double a);
  HRESULT (*controlC)(IKVMixerIn* bus, const double values[5], double gain);
  HRESULT (*controlD)(IKVMixerIn* bus, double a);
  HRESULT (*controlF)(IKVMixerIn* bus, double a);
};
void Bus_SetControls(const tKVBUSCONTROLS* controls);
// undoMode 1: a run of moves of one control makes one undo step.
HRESULT Bus_SetControlA(tKVPROJECT* project, IKVMixerIn* bus, double a, double b, DWORD notifyKind, DWORD undoMode);
HRESULT Bus_SetControlB(tKVPROJECT* project, IKVMixerIn* bus, double a, DWORD notifyKind, DWORD undoMode);

// undoMode 1 begins a step, 2 ends it (rolled back when the control failed).
HRESULT Bus_SetControlC(tKVPROJECT* project, IKVMixerIn* bus, const double values[5], DWORD notifyKind,
                        DWORD undoMode);
HRESULT Bus_SetControlD(IKVMixerIn* bus, double a, DWORD notifyKind);
HRESULT Bus_SetControlF(IKVMixerIn* bus, double a, DWORD notifyKind);
void Project_NotifyAllBuses(DWORD kind, DWORD code);

// The configuration as a whole (audioconfig_set.cpp).
// The bits in which `config` differs from the project's configuration.
#define KVCONFIG_MIXERTYPE 0x1u
#define KVCONFIG_CHANNELS 0x2u
#define KVCONFIG_DRIVER 0x4u
#define KVCONFIG_MIDIDRIVER 0x8u
#define KVCONFIG_FORMAT 0x10u
#define KVCONFIG_AUDIOCOUNT 0x20u
#define KVCONFIG_FXCOUNT 0x40u
#define KVCONFIG_SYNTHS 0x80u
#define KVCONFIG_MAINSLOTS 0x100u
#define KVCONFIG_AUDIOSLOTS 0x200u
#define KVCONFIG_FXSLOTS 0x400u
#define KVCONFIG_PREVIEWSLOT 0x800u
#define KVCONFIG_PENDINGSTATE 0x4000u
#define KVCONFIG_OWNERWINDOW 0x8000u  // the engine mixer's owner window is not the main frame
DWORD AudioConfig_Compare(tKVPROJECT* project, const tKVAUDIOCONFIG* config);
// Takes over config's pending mixer state stream (config's word is cleared).
HRESULT Project_SetAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* config);
void Project_GetAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* out);
DWORD Project_GetChannelCount(tKVPROJECT* project);
DWORD Project_GetAudioBusCount(tKVPROJECT* project);
DWORD Project_GetFxBusCount(tKVPROJECT* project);
DWORD Project_GetSoftSynthCount(tKVPROJECT* project);
// The project's PCM format (2 channels); the engine's mix format beside it.
void Project_GetWaveFormat(tKVPROJECT* project, WAVEFORMATEX* out);
void Project_GetWaveFormats(tKVPROJECT* project, WAVEFORMATEX* mix, WAVEFORMATEX* projectFormat);
// The engine side reports its device's rate and bits (ReWire device mode)
// and its mix format's tag and bits.
void AudioConfig_SetEngineFormats(DWORD deviceRate, DWORD deviceBits, DWORD mixTag, DWORD mixBits);
// Whether the transport records, as the engine side reports it.
void AudioConfig_SetRecordingQuery(BOOL (*isRecording)());
BOOL Project_CanAddAudioBus(tKVPROJECT* project);
BOOL Project_CanAddFxBus(tKVPROJECT* project);
LONG Project_GetInputCount(tKVPROJECT* project);
IUnknown* Project_GetInput(tKVPROJECT* project, LONG n);
LONG Project_GetOutputCount(tKVPROJECT* project);
IKVMixerIn* Project_GetOutput(tKVPROJECT* project, LONG n);
// Frees the attachments (of every bus with `all`), releases the buses,
// inputs and outputs and destroys their lists.
void Project_FreeBuses(tKVPROJECT* project, DWORD flag, BOOL all);
// Releases the three lists' references only: the buses and their
// attachments stay with the mixer for the next project.
void Project_ReleaseBusLists(tKVPROJECT* project);

// Track outputs after audio or effect buses were added or removed.
void Project_FixTrackOutputs(tKVPROJECT* project, const tKVAUDIOCONFIG* config);
