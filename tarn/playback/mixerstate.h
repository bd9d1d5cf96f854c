// A bus's mixer state outliving the bus: a snapshot of one live bus
// (routing, names, gains, settings, nodes, effect chain, soft-synth parts,
// the sends of the tracks feeding it), its stream form, and its application
// back onto a bus of the same type and index, creating the bus when it is
// missing.
//
// Files: mixerstate.cpp (record, capture, apply), mixerstate_stream.cpp
// (stream form), mixerstate_nodes.cpp (bus nodes, envelope rebind).
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "project/synthinfo.h"
#include "tarnk/core/errors/kvresult.h"

struct IKVMixer;
struct IKVMixerIn;
struct tKVPROJECT;
struct tKVBUSATTACHMENT;
struct tKVENVELOPESET;

#define KVBUSSTATE_VERSION 2u
#define KVBUSSTATE_NEWSYNTH 0x40000000u    // the soft-synth part has its current form
#define KVBUSSTATE_ABBREVIATED 0x80000000u  // names and levels only
#define KVBUSSTATE_HEADERBYTES 140u
#define KVBUSSTATE_SYNTHBYTES 56u
#define KVBUSSTATE_NAMECHARS 260u
#define KVBUSSTATE_CHAINIMAGE (-2)  // fxCount of a chain stream in memory-image form

// Parts ProjectMixerState_ApplyParts applies.
#define KVBUSPART_LEVELS 0x1u
#define KVBUSPART_ENVELOPES 0x2u
#define KVBUSPART_NAMES 0x4u
#define KVBUSPART_SYNTH 0x8u

// Bus-node kinds.
#define KVBUSNODE_VIEW 2u
#define KVBUSNODE_ENVELOPES 3u
#define KVBUSNODE_SYNTHLINK 5u

struct tKVBUSSTATE {
  LONG busType;
  LONG abbreviated;
  LONG busIndex;  // GetPort index: audio buses 0-based
  LONG routing;
  LONG mainPairRouting[9];  // main bus: pairs 2 and 3 after `routing`
  WCHAR outputName[KVBUSSTATE_NAMECHARS];
  WCHAR name[KVBUSSTATE_NAMECHARS];
  WCHAR label[KVBUSSTATE_NAMECHARS];
  LONG ownIndex;        // the bus's own index: main 0, preview -1, audio 1..26
  tKVLIST* nodeStreams;  // IStream*, one serialised node each
  double faderGain[2];
  double frontGain[2];
  double rearGain[2];
  double centreGain[2];
  LONG metering;
  LONG mute;
  LONG solo;
  LONG noChainStored;
  LONG fxCount;  // KVBUSSTATE_CHAINIMAGE: the chain stream holds a u32 length and the image
  IStream* fxChainStream;
  IStream* synthStateStream;
  IStream* trackSendsStream;
  tKVSYNTHINFO synthInfo;
  LONG synthMissing;
  LONG synthOutputsChanged;
  DWORD settings[7];
  DWORD deferredParts;
};

void ProjectMixerState_Init(tKVBUSSTATE* state);
void ProjectMixerState_Clear(tKVBUSSTATE* state);
// Clear, and free the record when bit 0 of flags is set.
void ProjectMixerState_Delete(tKVBUSSTATE* state, DWORD flags);
// A new record from the heap (initialised), null without memory.
tKVBUSSTATE* ProjectMixerState_New();

// Snapshots. `bus` may be null: the mixer's bus of that type and index.
HRESULT ProjectMixerState_CaptureMain(tKVBUSSTATE* state, DWORD channels, const LONG* mainRoutings, IKVMixerIn* bus);
HRESULT ProjectMixerState_Capture(tKVBUSSTATE* state, LONG busType, LONG busIndex, LONG routing, BOOL abbreviated,
                                  IKVMixerIn* bus);
// Captures a bus of the current project's bus list with the routing its
// slot holds.
HRESULT ProjectMixerState_CaptureBus(tKVBUSSTATE* state, tKVPROJECT* project, IKVMixerIn* bus, BOOL abbreviated);

HRESULT ProjectMixerState_Apply(tKVBUSSTATE* state, DWORD flags);
HRESULT ProjectMixerState_ApplyParts(tKVBUSSTATE* state, DWORD flags);

HRESULT ProjectMixerState_Write(tKVBUSSTATE* state, IStream* stream, BOOL withTrackSends, BOOL abbreviated);
HRESULT ProjectMixerState_Read(IStream* stream, BOOL withTrackSends, tKVBUSSTATE* state);

// Bus nodes of kinds 2 and 3 belong to the track list, which installs how
// they save, load and (kind 3) give their envelope set. A node stream starts
// with its kind word; `load` reads the rest.
struct tKVBUSNODEKIND {
  HRESULT (*save)(tKVBUSATTACHMENT* node, IStream* stream);
  HRESULT (*load)(IStream* stream, IKVMixerIn* bus, tKVBUSATTACHMENT** out);
  tKVENVELOPESET* (*envelopes)(tKVBUSATTACHMENT* node);
  tKVLIST** (*fxStates)(tKVBUSATTACHMENT* node);
};
// Null removes the kind's operations.
void BusNode_SetKind(DWORD kind, const tKVBUSNODEKIND* ops);
HRESULT BusNode_Read(IStream* stream, IKVMixerIn* bus, DWORD flag, BOOL noAttach, tKVBUSATTACHMENT** outNode);
void BusEnvelopes_Rebind(IKVMixerIn* bus);
// The envelope set of the bus's node of kind 3; null without one.
tKVENVELOPESET* Bus_GetEnvelopeSet(IKVMixerIn* bus);
// Where that node keeps the automation states of the bus's effects; null
// without the node.
tKVLIST** Bus_GetFxAutomationStates(IKVMixerIn* bus);

// A soft-synth bus's link to the MIDI input feeding its device (node kind
// 5): the version, flags and input GUID the bus state stores for it (flag
// 0x2 the device's switch, 0x1 its input switch). Refreshing reads them from
// the device now and replaces the bus's node; a bus whose device no input
// feeds loses its node (S_FALSE), one without device is left as it is
// (S_FALSE). The bus state writes its own link from the device.
HRESULT Bus_RefreshSynthLink(IKVMixerIn* bus);
// S_OK with the bus's link, S_FALSE when it has none.
HRESULT Bus_GetSynthLink(IKVMixerIn* bus, DWORD* flags, GUID* input);

// The mixer the engine host holds (a reference), E_UNEXPECTED without one.
HRESULT BusModel_GetMixer(IKVMixer** out);
// Tests give the bus model their own mixer (null: the engine host's again).
void BusModel_SetMixerForTests(IKVMixer* mixer);
