// Edits of the chain the effect chain window shows: bypass, move and remove
// one plug-in of a track's FX list or a bus's effect graph, each one undo
// step, order and size changes with the engine suspended, every call into
// the chain under the "FxView" fault guard.
#pragma once

#include "platform/types.h"
#include "project/project.h"

struct tKVTRACK;
struct IKVMixerIn;

struct tKVFXVIEWTARGET {
  LONG kind;  // KVFXVIEW_KIND_*
  tKVPROJECT* project;
  DWORD busType;
  LONG busIndex;
  IKVMixerIn* bus;
  tKVTRACK* track;
};

// S_OK with *bypassed, or a failure when the index is not in the chain.
HRESULT FxEdit_IsBypassed(const tKVFXVIEWTARGET& target, LONG index, BOOL* bypassed);
// One step each ("... FX Bypass/Enable", "... FX Chain Change"); a fault
// inside the chain answers E_FAIL and sets *faulted.
HRESULT FxEdit_SetBypass(const tKVFXVIEWTARGET& target, LONG index, BOOL bypass, BOOL* faulted);
// distance -1 or +1; S_FALSE when the plug-in cannot move that way.
HRESULT FxEdit_Move(const tKVFXVIEWTARGET& target, LONG index, LONG distance, BOOL* faulted);
HRESULT FxEdit_Remove(const tKVFXVIEWTARGET& target, LONG index, BOOL* faulted);
// A bus chain edited in the graph's own chain editor (modal, owned by
// `owner`) inside one chain step: S_OK when the chain changed, S_FALSE when
// it did not (no step is left), E_NOTIMPL for a track chain.
HRESULT FxEdit_EditBusChain(const tKVFXVIEWTARGET& target, HWND owner);
// The chain's length, -1 when there is no chain.
LONG FxEdit_Count(const tKVFXVIEWTARGET& target);
