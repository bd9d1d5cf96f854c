// The kernel library as a whole: its start-up and shutdown (which know every
// subsystem), its version check and the calls the program makes on it. What
// the subsystems read of it is in tarnk/core/startup/kernelstate.h.
#pragma once

#include "platform/types.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/kvapi.h"

// The library's own start-up and shutdown, run from its entry point at
// process attach and detach; the services half also runs inside RunDLL32.
BOOL KvKernel_Initialize(HINSTANCE module);
BOOL KvKernel_InitServices(HINSTANCE module);
BOOL KvKernel_Terminate(HINSTANCE module);
void KvKernel_TermServices(HINSTANCE module);

extern "C" {
KVAPI DWORD KvKernel_GetVersion();
KVAPI HRESULT KvKernel_CheckVersion(HWND owner, LPCSTR clientName, DWORD requiredVersion, DWORD interfaceKind,
                                    DWORD reserved);
KVAPI LONG KvKernelGetThreadCount();
KVAPI HWND KvKernel_SetSplash(HWND splash);
// The program's main window passes its messages: colour and display changes
// measure the screen's colour depth again.
KVAPI void KvKernel_UserPrefChanges(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}
