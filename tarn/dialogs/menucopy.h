// Finding a menu item by its command id, and copying one item from one menu
// into another beside the same neighbours it has in its own.
#pragma once

#include "platform/types.h"
#include "platform/window/menu.h"

// The position of the item with command id `id`, or -1 (also for id -1).
int Menu_FindItemPos(HMENU menu, UINT id);
// Copies item `id` of `source` (text, id and state) into `target`: first
// when it is first in `source`, else right after the item that precedes it
// there, else right before the item that follows it there, else at the end.
// 0 when `source` has no such item, else 1.
BOOL Menu_CopyItem(UINT id, HMENU target, HMENU source);
