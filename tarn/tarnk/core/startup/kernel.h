// Kernel start-up, version and shutdown.
#pragma once

#include "platform/types.h"

#define KVKERNEL_VERSION 0x05000109u
#define KVKERNEL_INTERFACE_KIND 3

extern "C" {
PLATAPI DWORD KvKernel_GetVersion();
PLATAPI HRESULT KvKernel_CheckVersion(HWND owner, LPCSTR clientName, DWORD requiredVersion, DWORD interfaceKind,
                                      DWORD reserved);
PLATAPI LONG KvKernelGetThreadCount();
PLATAPI HWND KvKernel_SetSplash(HWND splash);
// The program's main window passes its messages: colour and display changes
// measure the screen's colour depth again.
PLATAPI void KvKernel_UserPrefChanges(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}

// Process-wide kernel state, valid from attach to detach.
struct tKVKERNELSTATE {
  HINSTANCE module;     // the kernel library's own module
  BOOL insideRunDll32;  // loaded only to run a probe entry point
  HMODULE program;      // the executable that loaded the library
  UINT firstCursorId;   // program cursors come from ids 100..149
  HWND splash;
  BOOL isWin9x;     // the system runs on the 9x platform
  DWORD cpuSupport; // the CPU feature word found at start-up
};

tKVKERNELSTATE* KvKernel_State();
