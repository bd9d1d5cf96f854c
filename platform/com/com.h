// COM on each thread: CoInitialize/CoUninitialize and the OLE equivalents.
//
// Each thread keeps a count of its initialisations and the concurrency model
// it chose first. While any thread is in the multithreaded apartment, the
// process has one, and threads that never initialised may use COM through it,
// as they may under the system's implicit multithreaded apartment.
//
// Including this header brings the rest of the COM basics along.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/classfactory.h"
#include "platform/com/comclasses.h"
#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_DISABLE_OLE1DDE 0x4
#define COINIT_SPEED_OVER_MEMORY 0x8

#define RPC_E_CHANGED_MODE static_cast<HRESULT>(0x80010106u)

extern "C" {
// S_OK for the thread's first initialisation, S_FALSE for each further one
// (which still needs its CoUninitialize), RPC_E_CHANGED_MODE when the thread
// already chose the other concurrency model (and nothing is counted).
PLATAPI HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
PLATAPI HRESULT CoInitialize(LPVOID reserved);
PLATAPI void CoUninitialize();
// Single-threaded apartment initialisation, counted as CoInitializeEx is.
PLATAPI HRESULT OleInitialize(LPVOID reserved);
PLATAPI void OleUninitialize();
}

// Whether the calling thread may use COM: it initialised it, or the process
// has a multithreaded apartment.
PLATAPI bool Plat_ComUsable();
