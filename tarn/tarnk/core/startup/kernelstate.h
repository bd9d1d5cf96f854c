// What every subsystem may read of the kernel library: its version and its
// process-wide state. The start-up that fills the state is the kernel's own
// (tarnk/kernel/kernel.cpp).
#pragma once

#include "platform/types.h"

#define KVKERNEL_VERSION 0x05000109u
#define KVKERNEL_INTERFACE_KIND 3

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
