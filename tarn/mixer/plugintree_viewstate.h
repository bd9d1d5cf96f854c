// The view state a plug-in window keeps between its runs: the explorer
// settings' stored form followed by the id of the folder shown last, one
// binary value of the "PlugInManager" key per window mode.
#pragma once

#include "mixer/plugintree.h"
#include "platform/types.h"
#include "tarnk/browse/explorer/expsettings.h"

#define KVPTV_VIEWSTATE_BYTES (KVEXPSETTINGS_BYTES + 4)
// Window modes: the chooser's two and the manager.
#define KVPTV_MODE_CHOOSER0 0
#define KVPTV_MODE_CHOOSER1 1
#define KVPTV_MODE_MANAGER 7

// The value number of a mode's view state (1, 2 or 4); -1 for another mode.
LONG PlugInViewState_ValueOf(LONG mode);
// Reads a stored view state: S_OK only for exactly KVPTV_VIEWSTATE_BYTES
// bytes whose start folder path ends inside its field; the settings'
// pointer slots stay null. E_INVALIDARG otherwise, with nothing filled.
HRESULT PlugInViewState_Parse(const BYTE* data, size_t size, tKVEXPSETTINGS* settings, LONG* folderId);
// The mode's view state from the store; S_FALSE when none is kept or the
// kept one is not a whole, valid state.
HRESULT PlugInViewState_Read(LONG mode, tKVEXPSETTINGS* settings, LONG* folderId);
// Keeps the settings (pointer slots written as zero) and the folder's id.
HRESULT PlugInViewState_Write(LONG mode, const tKVEXPSETTINGS* settings, LONG folderId);

// What a window opens on: the folder with the kept id under the shown root,
// else `fallback`. Folders only; a kept id of a plug-in or of a node
// outside the shown root falls back.
tKVPLUGINTREENODE* PlugInViewState_InitialFolder(tKVPLUGINTREENODE* shownRoot, BOOL haveState, LONG folderId,
                                                 tKVPLUGINTREENODE* fallback);
// The settings a window keeps on closing: the flags' low three bits of the
// state it opened with (0x1 and 0x4 without one), its tree pane's width and
// the shown folder's path under the shown root.
void PlugInViewState_Make(const tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* folder, const tKVEXPSETTINGS* opened,
                          LONG treeWidth, tKVEXPSETTINGS* out);
