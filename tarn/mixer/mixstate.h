// Track and bus mix state: where a target's sound sits in a surround room
// (position, centre share, smoothness of its keyframe path, enabled
// speakers), read at a tick and changed through undo steps that fold a run
// of edits to the same targets into one; and the conversions between gains
// and the tenths of a decibel that faders, sliders and read-outs show.
//
// Files: mixstate_gain.cpp (gains, speaker masks), mixstate_track.cpp,
// mixstate_bus.cpp (reading and setters), mixstate_fold.cpp (the undo fold).
#pragma once

#include "platform/types.h"
#include "tarnk/engine/imixerin.h"

struct tKVTRACK;
struct tKVENVELOPESET;

struct SurroundPanState {
  float x;           // left/right, -1..1
  float y;           // front/back, -1..1
  float center;      // the centre speaker's share as a linear gain
  float smoothness;  // 0..1; 0 without keyframes
  DWORD speakers;    // KVSPEAKER_* mask; KVSPEAKER_LFE alone: LFE only
  DWORD layoutWord;  // tracks only: handed to the pan control unchanged
};

// Speaker bits in the channel-mask order of multichannel wave formats.
#define KVSPEAKER_FRONTLEFT 0x1u
#define KVSPEAKER_FRONTRIGHT 0x2u
#define KVSPEAKER_CENTER 0x4u
#define KVSPEAKER_LFE 0x8u
#define KVSPEAKER_BACKLEFT 0x10u
#define KVSPEAKER_BACKRIGHT 0x20u
#define KVSPEAKER_BACKCENTER 0x100u
#define KVSPEAKER_SIDELEFT 0x200u
#define KVSPEAKER_SIDERIGHT 0x400u
// A channel count without a known speaker layout.
#define KVSPEAKER_UNKNOWNLAYOUT 0x4FFC0000u

// Pan models of tracks and buses.
#define KVPANMODEL_ADDCHANNELS 0u
#define KVPANMODEL_CONSTANTPOWER 1u
#define KVPANMODEL_BALANCE0DB 2u
#define KVPANMODEL_BALANCE3DB 3u
#define KVPANMODEL_BALANCE6DB 4u

// Floors of the level controls, in tenths of a dB: at or below, silence.
#define KVLEVEL_STRIPFLOOR (-720)
#define KVLEVEL_HEADERFLOOR (-600)
#define KVLEVEL_CEILING 120

// Tenths of a dB of a gain: 1.0 is 0; 0, negative and NaN gains give the
// floor; +infinity the largest finite gain's value.
LONG Gain_ToDbTenths(double gain, LONG floor);
// The gain of tenths of a dB: 0 is exactly 1.0, the floor and below 0.0.
double Gain_FromDbTenths(LONG tenths, LONG floor);

// Speaker mask <-> the pan control's speaker flags (numbered clockwise from
// front left); LFE has no flag.
DWORD SurroundPan_MapStyleBits(DWORD mask);
DWORD SurroundPan_MapModeBits(DWORD flags);
// The speaker mask of an output channel count (2, 4 or 6 known).
DWORD SurroundPan_ChannelMask(DWORD channels);

// Reading. The track form fills every field at `tick`; the bus form reads at
// the main track view's cursor into a record the caller zeroed.
void Track_GetSurroundPanState(tKVTRACK* track, SurroundPanState* state, LONGLONG tick);
void Bus_GetSurroundPanState(IKVMixerIn* bus, SurroundPanState* state);
BOOL Track_HasSurroundPan(const tKVTRACK* track);
BOOL Bus_HasSurroundPan(IKVMixerIn* bus);
// Whether a track row or bus row may show the keyframe lane.
BOOL TrackRow_ShowsSurroundKeys(tKVTRACK* track);
BOOL BusRow_ShowsSurroundKeys(IKVMixerIn* bus);
// The envelope set of a bus (its node of kind 3), null without one.
tKVENVELOPESET* BusRow_GetEnvelopeSet(IKVMixerIn* bus);

// Setters, each at the main track view's cursor and in its own undo step
// (folded with the newest step when it is a run on the same targets). A
// change whose step cannot be opened or recorded is not made.
void Track_SetSurroundPosition(tKVTRACK* track, float x, float y);
void Track_SetSurroundCenter(tKVTRACK* track, float center);
void Track_SetSurroundSmoothness(tKVTRACK* track, float smoothness);
void Track_SetSpeakerMask(tKVTRACK* track, DWORD speakers);
void Bus_SetSurroundPosition(IKVMixerIn* bus, float x, float y);
void Bus_SetSurroundCenter(IKVMixerIn* bus, float center);
void Bus_SetSurroundSmoothness(IKVMixerIn* bus, float smoothness);
void Bus_SetSpeakerMask(IKVMixerIn* bus, DWORD speakers);
// No undo step of their own: the bus menu brackets them.
void Bus_SetSurroundPanDefault(IKVMixerIn* bus);
void Bus_SetLfeOnly(IKVMixerIn* bus);
