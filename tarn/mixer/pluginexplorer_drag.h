// Drags out of the plug-in manager: a plug-in or an effect package picked
// up in its tree travels to the window under the pointer as one entry of an
// open list (kind 8 carrying the plug-in, kind 9 carrying the package), the
// way every drag over the frame does.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVLIST;
struct tKVPLUGINTREENODE;

// Starts a drag of `node` (a plug-in or a package; folders and missing
// plug-ins are not dragged), capturing the mouse for `capture`. FALSE when
// nothing is dragged.
BOOL PlugInDrag_Begin(HWND capture, const tKVPLUGINTREENODE* node, POINT screen);
BOOL PlugInDrag_Running();
// The pointer moved (screen point): the frame routes the drag there.
void PlugInDrag_Move(POINT screen);
// Released: the window under the point takes the drop; the drag ends.
void PlugInDrag_Drop(POINT screen);
// Esc or a lost capture: the window under the drag is told, the drag ends.
void PlugInDrag_Cancel();
// The list a running drag hands the frame (tests), or null.
tKVLIST* PlugInDrag_List();
