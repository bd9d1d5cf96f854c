// Envelopes put on tracks and taken off again, each as one undo step: on
// one track, or on every selected track. In a surround project the pan
// envelopes are one position made of three (left-right, front-rear,
// centre) created, removed and shown together, starting where the track's
// panner stands.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVENVELOPESET;

#define KVTRACKENV_INSERTSTEP 90u   // "Insert Track Envelope"
#define KVTRACKENV_INSERTSTEPS 91u  // "Insert Track Envelopes"
#define KVTRACKENV_DELETESTEP 92u   // "Delete Track Envelope"
#define KVTRACKENV_DELETESTEPS 93u  // "Delete Track Envelopes"
// Toggle flags: hide a shown envelope instead of removing it; never insert.
#define KVTRACKENV_HIDE 0x1u
#define KVTRACKENV_NOINSERT 0x2u

// The id's envelope in the set of a track of that stream kind: S_FALSE and
// nothing made when the kind takes no such envelope (or it exists),
// E_INVALIDARG for an id outside the range table.
HRESULT Track_CreateEnvelope(tKVPROJECT* project, tKVENVELOPESET* set, DWORD trackKind, DWORD id);
// The same on a track; a send envelope also tells the send hook.
HRESULT Track_CreateEnvelopeAndShowSend(tKVPROJECT* project, DWORD id, tKVTRACK* track);
// A send envelope made on a track: the track list turns a silent send to
// that bus into the default level and shows it (null: nothing).
void Track_SetEnvelopeSendHook(void (*hook)(tKVPROJECT* project, tKVTRACK* track, DWORD id));

// A given unselected track: whether it has (lacks) the id. Otherwise the
// selected tracks that can take the id decide: all have it (none has it).
BOOL Track_HasEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id);
BOOL Track_LacksEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id);
// On the one given unselected track, else on every selected track; S_FALSE
// when there was nothing to do. The step is kept when any track changed.
HRESULT Track_InsertEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id);
HRESULT Track_RemoveEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id);
// The header's envelope command: a hidden kind is shown (and a missing
// envelope inserted unless NOINSERT); a shown one is removed, or with HIDE
// only hidden.
HRESULT Track_ToggleEnvelope(tKVPROJECT* project, tKVTRACK* track, DWORD id, DWORD flags);
