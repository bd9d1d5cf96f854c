// The project's account of the mixer's buses: adding, routing and removing
// audio buses, effect buses and soft synths (one undo step each), keeping
// the routing tables, the live bus lists and the tracks that send to buses
// consistent; and the installation of the bus model's persistence.
//
// Files: busmodel.cpp (lists, add, routing), busmodel_remove.cpp (removal),
// busmodel_install.cpp (record hooks and file services), busmodel_upkeep.cpp
// (synth outputs, ReWire synth query, mixer hold while inactive).
#pragma once

#include "platform/types.h"
#include "project/buses.h"
#include "tarnk/engine/imixerin.h"

struct tKVPROJECT;
struct IKvSoftSynthDevice;
struct IKVGraphBuilder;

// Undo step types of the bus edits.
#define KVUNDO_INSERTBUS 281u
#define KVUNDO_MIXERROUTING 336u
#define KVUNDO_DELETEBUSES 338u
#define KVUNDO_INSERTFXBUS 447u
#define KVUNDO_REMOVEFXBUS 448u

// Project change bits of bus edits: KVPROJCHANGE_* (project/buses.h).

HRESULT Project_RebuildBusLists(tKVPROJECT* project, DWORD nodeNotify);
HRESULT Project_RebuildBusListsEx(tKVPROJECT* project, DWORD ignored, DWORD nodeNotify);

// 1 when the limit is reached (no change, no undo step).
HRESULT ProjectAddBus(tKVPROJECT* project, DWORD busType, IKVGraphBuilder* effectChain, IKvSoftSynthDevice* synthDevice,
                      BOOL recordUndo);
HRESULT ProjectAddSoftSynth(tKVPROJECT* project, IKVGraphBuilder* effectChain, IKvSoftSynthDevice* synthDevice,
                            BOOL recordUndo);
// `index`: 0 for main and preview, audio buses from 1, effect buses and
// soft synths from 0. 1 for a refused routing or an index outside the
// bus count; E_UNEXPECTED for an unknown type.
HRESULT Project_SetBusRouting(tKVPROJECT* project, LONG index, LONG routing, DWORD busType, DWORD channelMask,
                              BOOL recordUndo);
HRESULT Project_RemoveBus(tKVPROJECT* project, LONG index, DWORD busType, BOOL recordUndo);
HRESULT Project_RemoveSoftSynth(tKVPROJECT* project, LONG index, BOOL recordUndo);
BOOL Project_BusMatchesRouting(tKVPROJECT* project, IKVMixerIn* bus);
// 1 when a soft synth is the ReWire mixer host or the program runs as a
// ReWire device.
BOOL Project_UsesReWireSynth(tKVPROJECT* project);
// The frame on activation (1) and deactivation (0): with "Keep Audio Ports
// Open" the mixer is held while the application is inactive. 0 when the
// conditions for a change held, else 1.
HRESULT Project_HoldMixerWhenInactive(tKVPROJECT* project, BOOL hold);

// Installs the bus model's record reader and writer for the project's
// persistence and undo records, and the mixer list of the project file.
void BusModel_Install();
void BusModel_Uninstall();
