// The flat functions over the current mixer's effect buses and their
// possible targets, and the maker of an empty effect graph.
#pragma once

#include "tarnk/engine/imixer.h"
#include "tarnk/kvapi.h"

struct IKVGraphBuilder;

KVAPI HRESULT Mixer_CreateGraph(IKVGraphBuilder** out);
KVAPI HRESULT Mixer_RemoveAllFXSends(IKVMixer* mixer);
KVAPI LONG Mixer_GetNumFXPortAssigments();
KVAPI HRESULT Mixer_GetValidFXPortAssigment(IKVMixerIn** out, LONG id);
KVAPI HRESULT Mixer_GetValidFXPortAssigmentName(LPWSTR name, DWORD capacity, LONG id);
KVAPI HRESULT Mixer_GetFXBusAssignment(LONG fxId, LONG* target);
KVAPI HRESULT Mixer_SetFXBusAssignment(LONG fxId, LONG busId);
KVAPI HRESULT Mixer_CanAddFXBus();
