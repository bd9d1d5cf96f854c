// The track view's drag feedback list: one record per thing dragged over
// the view (the events being moved, or a file dragged in), drawn as
// inverted outlines while the drag goes on. Record 0 is the list's header
// (its item count); the items follow it, each a record of the same size.
#pragma once

#include "platform/types.h"

// An item left out of the drop: not drawn, dropped when the list is
// compacted, never handed out by DragFeedback_GetItem.
#define KVDRAGFEEDBACK_LEFTOUT 0x40u

struct tKVDRAGFEEDBACK {
  DWORD count;  // the header's item count; unused in the items
  DWORD flags;  // the items' flags
  RECT rect;    // the outline drawn
  LONG row, parentRow;  // the target row and its parent row (-1 none)
  LONGLONG time;  // the target time in ticks
};

// Item `index` (0 the first after the header), or null when the index is
// not below the count or the item is left out. The caller owns the list.
tKVDRAGFEEDBACK* DragFeedback_GetItem(tKVDRAGFEEDBACK* list, DWORD index);
