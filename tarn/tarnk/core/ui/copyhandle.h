// Copies of global memory blocks.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// A new movable block of the same size holding a copy of the contents; NULL
// when the handle is no block or memory runs out.
KVAPI HGLOBAL KvCopyHandle(HGLOBAL mem);
}
