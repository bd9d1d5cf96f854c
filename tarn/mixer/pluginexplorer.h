// The plug-in explorer window: the docked plug-in manager (dock slot 10) and,
// run modally on one effect chain, the plug-in chooser. Both show the
// plug-in folder tree in the kernel's explorer control.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#define KVPLUGINMGR_DOCKSLOT 10
#define KVPLUGINMGR_MODE_MANAGER 7

// View command 40420: a toggling call closes an open manager, an activating
// one brings it forward; a closed one is made (Shift and Ctrl held: the
// saved tree is thrown away first). 1 when the window exists afterwards.
int PlugInMgr_Show(HWND owner, BOOL toggle);
// The open manager's explorer control, or null.
HWND PlugInExplorer_GetExplorer();
// The open manager re-reads the saved tree and shows it again.
void PlugInExplorer_Refresh();
// The open manager's tree is saved when it changed (before another window
// reads the store).
void PlugInExplorer_SaveOpenTree();
// Deletes the dragged package `package` (its id) that a drop target could
// not load: from the store, and from the open manager's tree, which shows
// itself again.
HRESULT PlugInExplorer_DeletePackageByNode(REFGUID package);
