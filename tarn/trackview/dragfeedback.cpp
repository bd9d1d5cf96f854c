// The lookup into the drag feedback list (see dragfeedback.h).
#include "trackview/dragfeedback.h"

tKVDRAGFEEDBACK* DragFeedback_GetItem(tKVDRAGFEEDBACK* list, DWORD index) {
  // Unsigned: an index negative as a signed number is out of range too.
  if (!list || index >= list->count) return nullptr;
  tKVDRAGFEEDBACK* item = list + 1 + index;
  return (item->flags & KVDRAGFEEDBACK_LEFTOUT) ? nullptr : item;
}
