// Cursors by id, each loaded once and kept by the kernel:
// - 32512-32516 and 32642-32651 are the system's cursors of those ids; any
//   other id from 32512 up is the arrow;
// - 1-56 are cursor resources of the kernel library (17: the arrow with a
//   left-right double arrow beside it);
// - 100-149 are cursor resources of the program's executable.
// Every other id, and a cursor that does not load, gives the arrow.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVCURSOR_ARROW_LEFTRIGHT 17

extern "C" {
KVAPI HCURSOR KvGetUICursor(int id);
}

// Shutdown: shows the arrow and destroys the cursors kept from the kernel's
// and the program's modules.
void KvUICursors_Free();
