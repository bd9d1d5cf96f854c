// The media database client as the program sees it: the component's three
// window calls and whether its start-up failed. The component lives outside
// the program and none exists for this platform, so the program runs
// without a host; tests install one of their own.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVCRATELOGHOST {
  // The component makes its window (a child to be re-parented).
  HRESULT (*createWindow)(HWND* out);
  // The component's window is gone.
  LONG (*windowClosed)();
  // 0 when the component refuses to close.
  BOOL (*canClose)();
};

// The program's host, or null when the client did not start.
const tKVCRATELOGHOST* Cratelog_Host();
void Cratelog_SetHost(const tKVCRATELOGHOST* host);

// E_UNEXPECTED without a component.
HRESULT Cratelog_CreateWindow(const tKVCRATELOGHOST* host, HWND* out);
// 1 without a component.
LONG Cratelog_WindowClosed(const tKVCRATELOGHOST* host);
// 1 without a component.
BOOL Cratelog_CanClose(const tKVCRATELOGHOST* host);

// Start-up: with the preference on the client is started; without a
// component that fails, which the media database window then says.
void Cratelog_StartClient(BOOL enabled);
BOOL Cratelog_StartupFailed();
void Cratelog_SetStartupFailed(BOOL failed);
