// Dragging out of the plug-in manager: the dragged plug-in (or package)
// travels as a carried entry of an open list, which the frame hands to the
// view under the pointer: a mixer strip, the effect chain window, a track.
#pragma once

#include "mixer/fxview.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/fxhost/fxapi.h"

struct tKVPLUGINTREENODE;
struct tKVLIST;

// What a drag's open-list entry points at; it outlives the list.
struct tKVPLUGINDRAGITEMS {
  tKVPLUGINDRAG item;
  tKVPLUGINDRAGLIST list;
  tKVGRAPHUSERRECORD package;
};

// The open list a drag of `node` carries, filling `items`; null for a node
// that cannot be dragged (a missing plug-in or package).
tKVLIST* PlugInDrag_MakeList(const tKVPLUGINTREENODE* node, tKVPLUGINDRAGITEMS* items);

// Starts a drag of `node` from the window `owner`, which takes the mouse
// until the button is released. FALSE when nothing can be dragged.
BOOL PlugInExplorer_BeginDrag(HWND owner, const tKVPLUGINTREENODE* node);
// The owner's mouse messages while a drag runs: TRUE when the drag took it.
BOOL PlugInExplorer_DragMouse(HWND owner, UINT msg, LPARAM lParam);
// Ends a running drag without a drop (the window closes, Esc).
void PlugInExplorer_CancelDrag();
