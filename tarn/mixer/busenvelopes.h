// Envelopes put on a bus and taken off again, each as one undo step, and
// the shown state of their kinds. In a surround project the pan envelopes
// are one position made of three (left-right, front-rear, centre).
#pragma once

#include "platform/types.h"

struct tKVPROJECT;
struct tKVENVELOPESET;
struct IKVMixerIn;

#define KVBUSENV_INSERTSTEP 869u  // "Add Bus Track Envelope"
#define KVBUSENV_DELETESTEP 868u  // "Delete Bus Track Envelope"

// Adds the id's envelope to the bus's set (1, nothing made, for the video
// ids 32 and 64; E_INVALIDARG for ids outside the range table).
HRESULT Bus_InsertEnvelope(tKVPROJECT* project, IKVMixerIn* bus, tKVENVELOPESET* set, DWORD id);
// Shows a hidden kind; inserts a missing envelope; a shown one is removed
// (remove set) or hidden.
HRESULT Bus_ToggleEnvelope(tKVPROJECT* project, IKVMixerIn* bus, tKVENVELOPESET* set, DWORD id, BOOL remove);
