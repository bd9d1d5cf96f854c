// The program's instance: handing over to a copy that already runs, and OLE
// for the program's lifetime.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Finds a top-level window of the frame class and brings it (its last active
// pop-up) forward; returns the window, or NULL when none runs.
KVAPI HWND KvActivatePrevAppInstance(LPCWSTR frameClass);
// Nonzero: initialises OLE once per process; 0: uninitialises it when this
// function initialised it. Returns 1 while OLE stands initialised through it.
// Called from the program's start-up and exit only (the flag is unlocked).
KVAPI BOOL KvOleInit(BOOL init);
}
