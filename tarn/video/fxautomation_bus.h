// Effect parameter automation of a bus's effects: the bus's chain announces
// each plug-in with media parameters to FxAutomation_BusCallback (placed in
// the mixer's play configuration) and tells it of every block it runs; the
// envelopes and the automation states live in the bus's envelope node.
#pragma once

#include "platform/types.h"

struct tKVLIST;
struct tFXAUTOSTATE;
struct IKVMixerIn;
struct IKVGraphBuilder;
struct IMediaParams;
struct IMediaParamInfo;

// The engine's bus automation callback. Requests: 0 a plug-in with media
// parameters (its state made), 1 withdrawn (its state gone), 4 the chain
// runs, 5 it stops, 6 an empty block, 7 a block [start, end) in the bus's
// time (flags bit 0: a discontinuity). Answers 0 or 1 (nothing done), a
// failure of the work, E_UNEXPECTED for an unknown request.
HRESULT FxAutomation_BusCallback(IKVGraphBuilder* graph, IKVMixerIn* bus, UINT request, DWORD effect,
                                 IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG end,
                                 DWORD flags);

// The state of the bus's effect at `effect`, made when missing (parameter
// list, editor write-back). S_FALSE when the bus has no envelope node. The
// caller holds the project's write lock.
HRESULT FxAutomation_AddBusState(IKVMixerIn* bus, LONG effect, IMediaParams* params, IMediaParamInfo* info,
                                 tFXAUTOSTATE** out);
// The state of the bus's effect at `effect`, or null.
tFXAUTOSTATE* FxAutomation_FindBusState(IKVMixerIn* bus, LONG effect);
// Forgets the state of the bus's effect at `effect` (the list goes with its
// last state). The caller holds the project's write lock.
HRESULT FxAutomation_RemoveBusState(IKVMixerIn* bus, LONG effect, IMediaParams* params);
// Ends every state of a node's list and the list itself (the node goes):
// each plug-in still on the bus's chain lets go of its editor write-back.
HRESULT FxAutomation_DestroyBusStates(tKVLIST* states, IKVMixerIn* bus);
