// What the bus-state, bus-model and configuration files share: the bus
// operations the record reads and writes through, the soft-synth factory
// and stream helpers.
#pragma once

#include <vector>

#include "platform/com/stream.h"
#include "playback/mixerstate.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"

struct IKVGraphBuilder;
struct tKVAUDIOCONFIG;
struct tKVOLDBUSRECORD;

// Channel pair masks of the main bus's pairs.
inline constexpr DWORD kBusPairFront = 3;
inline constexpr DWORD kBusPairCentre = 12;
inline constexpr DWORD kBusPairRear = 48;
inline constexpr LONG kBusRouteMain = static_cast<LONG>(0x80000000u);

// A bus node saved through its kind's operations (after its kind word) and
// destroyed through its own.
HRESULT BusNode_Save(tKVBUSATTACHMENT* node, IStream* stream);
void BusNode_Destroy(tKVBUSATTACHMENT* node);

// The soft-synth link node (kind 5): the MIDI input feeding the device and
// its two switches, written whole (kind word first) into `stream`.
HRESULT BusNode_WriteSynthLink(IKvSoftSynthDevice* device, IStream* stream);

// The bus's seven settings words (its pan record; the first five travel as
// float bits).
HRESULT BusState_GetSettings(IKVMixerIn* bus, DWORD words[7]);
HRESULT BusState_SetSettings(IKVMixerIn* bus, const DWORD words[7]);
// The settings a new bus gets from the preferences.
void BusState_NewBusSettings(DWORD words[7]);
HRESULT BusState_ApplyNewBusSettings(IKVMixerIn* bus);

// The bus's effect chain (a reference) and its number of plug-ins.
HRESULT BusState_GetChain(IKVMixerIn* bus, IKVGraphBuilder** out);
LONG BusState_CountPlugIns(IKVGraphBuilder* graph);

// The soft synth behind a bus and its identity: project/synthinfo.h.

// Makes a soft synth from a stored identity (KVSYNTHFACTORY). Installed by
// the soft-synth code; tests install stand-ins.
void BusModel_SetSynthFactory(KVSYNTHFACTORY factory);
HRESULT BusModel_CreateSynth(const tKVSYNTHINFO* info, IKvSoftSynthDevice** out);

// A stream holding a copy of `bytes` bytes read from `from` (copied in
// pieces, so a count larger than the input fails at its end rather than
// reserving memory first). A new stream and a rewind: project/synthinfo.h.
HRESULT BusState_CopyStream(IStream* from, ULONGLONG bytes, IStream** out);
ULONGLONG BusState_StreamSize(IStream* stream);
// Ends the writing of a pending record stream: when `hr` succeeded the stream
// replaces the configuration's pending records (rewound for reading) and S_OK
// comes back; otherwise it is released and `hr` comes back.
HRESULT BusState_InstallPending(IStream* pending, HRESULT hr, tKVAUDIOCONFIG* config);

// The buses of an older file written as pending records and handed to the
// configuration that way (mixerstate_oldmix.cpp).
HRESULT MixerState_StoreOldRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config);
