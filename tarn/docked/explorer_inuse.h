// Media the open project reads from, around the explorer control's deletes
// and moves: let go (set offline) before the files go, taken up again when
// the operation failed and the files stay.
#pragma once

#include <vector>

#include "platform/types.h"

struct tKVLIST;
struct tKVMEDIA;
struct tKVEXPOPITEM;

// The pool's media in use that the item names: the file's own, or for a
// folder every media below it. Added to `out`; 1 when any was.
int Explorer_CollectMediaInUse(const tKVEXPOPITEM* item, std::vector<tKVMEDIA*>* out);
// Before the operation: 1 go on (media in use closed and offline), 3 the
// user declined. Exactly one of `item` and `items` (tKVEXPOPITEM records).
LRESULT Explorer_ReleaseMediaInUse(const tKVEXPOPITEM* item, tKVLIST* items, HWND owner);
// After a failed operation: the media in use are reopened. 0.
LRESULT Explorer_RestoreMediaInUse(const tKVEXPOPITEM* item, tKVLIST* items);
