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
// A plug-in dragged from one place to another.
HRESULT FxEdit_MoveTo(const tKVFXVIEWTARGET& target, LONG from, LONG to, BOOL* faulted);
HRESULT FxEdit_Remove(const tKVFXVIEWTARGET& target, LONG index, BOOL* faulted);
// "Edit Chain...": the plug-in chooser on the target's chain inside one
// chain step, titled with `name`; *selected (may be null) is the entry to
// select and, afterwards, the entry selected. S_OK when the user confirmed a
// changed chain, S_FALSE when nothing changed (no step is left).
HRESULT FxEdit_EditBusChain(const tKVFXVIEWTARGET& target, HWND owner, LPCWSTR name, LONG* selected);
HRESULT FxEdit_EditTrackChain(const tKVFXVIEWTARGET& target, HWND owner, LPCWSTR name, LONG* selected,
                              BOOL* faulted);
// A chooser's chain handed to the track: entries it no longer holds are
// removed, kept ones moved into place (state and all), new ones made, with
// the engine suspended and every plug-in call under the fault guard.
struct tKVPLUGINCHAIN;
HRESULT FxView_ApplyGraphToTrack(const tKVFXVIEWTARGET& target, const tKVPLUGINCHAIN& chain, BOOL* faulted);
// The chain's length, -1 when there is no chain.
LONG FxEdit_Count(const tKVFXVIEWTARGET& target);
