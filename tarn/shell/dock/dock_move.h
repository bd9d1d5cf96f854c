// The move loop of a docked window's container: tear-off from a dock and
// drag-to-dock onto groups, other floating windows and the main dock area.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_target.h"

// Where the window being moved goes when the move ends.
struct tKVDOCKDROPTARGET {
  tKVDOCKWND* target;  // a group, the main dock area or a single floating window
  tKVDOCKINSERTION insertion;
};

void Dock_OnEnterSizeMove(tKVDOCKWND* dock);
// Replaces `moving` (screen coordinates) by the place the window would take.
void Dock_OnMoving(tKVDOCKWND* dock, RECT* moving);
void Dock_OnExitSizeMove(tKVDOCKWND* dock);
// The target chosen so far for the window being moved (target null: none).
const tKVDOCKDROPTARGET& Dock_CurrentDropTarget();
// Moves `dock` into `target` as `insertion` says.
void Dock_DockInto(tKVDOCKWND* dock, const tKVDOCKDROPTARGET& target);

// Tear-off by the caption strip or border of a docked window.
LRESULT Dock_OnNcLButtonDown(tKVDOCKWND* dock, WPARAM hit, LPARAM lParam);
// TRUE when the mouse message was part of an armed tear-off.
BOOL Dock_OnTearOffMouse(tKVDOCKWND* dock, UINT msg, LPARAM lParam);
