// Inside the kernel's message boxes: the application record they share.
#pragma once

#include "platform/types.h"
#include "platform/window/hooks.h"
#include "tarnk/core/text/messagebox.h"

struct KvMsgBoxApp {
  DWORD ownerThread;
  HINSTANCE instance;
  HWND mainWindow;
  KVMSGBOXHOOK hook;
  LPVOID hookContext;
  WCHAR caption[128];
  HHOOK centreHook;        // the centring hook of a box being shown
  LPCWSTR centreCaption;   // the caption it looks for
};

KvMsgBoxApp& KvMsgBox_App();
// NULL: the application's main window; KVMB_NOOWNER: none.
HWND KvMsgBox_ResolveOwner(HWND owner);
