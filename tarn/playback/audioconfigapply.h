// Applying a project's audio configuration to the engine's mixer: the
// difference between the wanted and the current configuration, as change
// flags (project/buses.h), turned into exactly those mixer steps, then the
// bus states a file or an undo record left pending.
#pragma once

#include "platform/types.h"
#include "project/audioconfig.h"

struct tKVPROJECT;

// Change flags set by callers (the others come from AudioConfig_Compare).
#define KVCONFIG_SYNCMIDI 0x1000u
#define KVCONFIG_RESET 0x2000u
#define KVCONFIG_BUFFERTIME 0x10000u
#define KVCONFIG_PUSHPREFS 0x80000u

HRESULT ProjectApplyAudioConfig(tKVPROJECT* project, DWORD flags);
// 0 when the new configuration can be applied while the transport runs.
BOOL AudioConfig_NeedsStop(tKVPROJECT* project, const tKVAUDIOCONFIG* config);
// Mixer holds nest: 0 holds, nonzero releases one.
HRESULT Engine_HoldMixer(BOOL release);
BOOL Engine_IsMixerNotHeld();
// Synths that now have more outputs than buses get the missing routing
// slots (to the main bus): S_OK when any changed, 1 otherwise.
HRESULT Project_RefreshSynthOutputs(tKVPROJECT* project);
// Takes a whole new configuration (with its pending states) and applies
// what changed; `restart` resets the mixer's buses as for a new project.
HRESULT Project_ChangeAudioConfig(tKVPROJECT* project, tKVAUDIOCONFIG* config, BOOL restart);
// The device preferences: KVS_NOTHINGDONE when nothing changes.
HRESULT Project_SetAudioDevice(tKVPROJECT* project, DWORD driverModel, LPCWSTR deviceName, DWORD midiDriverModel,
                               DWORD requestFlags);
// MIDI ports only.
HRESULT Project_ReapplyAudioConfig(tKVPROJECT* project);
// A project becomes current: its configuration is applied over what the
// previous one (null: none) left in the mixer, with its pending bus states.
HRESULT Project_AdoptAudioConfig(tKVPROJECT* project, tKVPROJECT* previous);
// What undo left pending: the configuration's change flags, then the kept
// bus-state records.
HRESULT Project_ApplyPendingConfig(tKVPROJECT* project);
HRESULT Project_ApplyPendingBusStates(tKVPROJECT* project, tKVAUDIOCONFIG* config);
// After a file's configuration was read: the device in force stands.
void AudioConfig_AdoptEngineDevice(tKVAUDIOCONFIG* config);
