// Mouse-wheel routing to the window under the pointer, and middle-button
// auto-scroll with an origin marker.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

// Marks of forwarded WM_MOUSEWHEEL key-state words.
#define KVWHEEL_FORWARDED 0x1000  // already sent on to the window under the pointer
#define KVWHEEL_FROMCHILD 0x2000  // passed up by a child: scroll the window under the pointer
// "Use the default" in the auto-scroll record, and the bar, count and timer
// id meaning "choose".
#define KVWHEEL_DEFAULT 9191
// What a window answers to a WM_MOUSEWHEEL it handled.
#define KVWHEEL_HANDLED 105

// Auto-scroll record: zeroed by the caller, who sets target, module, origin
// and active = 1 before KvWheel_AutoScrollInit, and keeps it alive until
// KvWheel_AutoScrollTerminate.
typedef void(CALLBACK* KVWHEELSCROLLPROC)(HWND target, UINT bar, UINT direction, int steps);
struct tKVAUTOSCROLL {
  HWND target;
  HINSTANCE module;
  int originX, originY;  // target client coordinates
  UINT horizontal, vertical, active;
  int halfSize;     // 9191: 16
  UINT periodMs;    // 9191: 75
  int divisor;      // 9191: 25 pixels per step
  int hTickDivider; // 9191: 3
  UINT invalidateOrigin;
  KVWHEELSCROLLPROC scrollProc;  // null: built-in scrolling
  RECT origin;                   // right and bottom exclusive
  HBITMAP markerBitmap;
  HDC targetDc;
  HDC markerDc;
  HBITMAP oldBitmap;
  HCURSOR markerImage;
  HWND marker;
  HWND previousFocus;
  int hTicks;  // ticks counted toward the next horizontal step
};

extern "C" {
// Stores the preference word (0 turns routing off) and registers the
// program with the mouse driver's exceptions; the registry result.
KVAPI LONG KvWheel_Initialize(HINSTANCE module, DWORD prefs);
KVAPI LONG KvWheel_ExcludeIntelliPointScrolling();
KVAPI DWORD KvWheel_UpdatePrefs(DWORD prefs);
KVAPI void KvWheel_Terminate();
KVAPI BOOL KvWheel_CreateKvGlobalSubclasses();
KVAPI void KvWheel_DeleteKvGlobalSubclasses();
// 1 when the message went on to another window of this process under the
// pointer (the caller then treats it as handled).
KVAPI BOOL KvWheel_PassToHover(HWND hwnd, WPARAM wParam, LPARAM lParam);
// The window under lParam's screen point when wParam carries 0x2000.
KVAPI HWND KvWheel_GetControlWindow(WPARAM wParam, LPARAM lParam, UINT* controlId);
// bar 1 horizontal, 2 vertical, 9191 choose; direction 1 up/left, 2
// down/right; count of lines (capped at 5), 9191 the system's setting.
KVAPI void KvWheel_ScrollWindow(HWND hwnd, UINT bar, UINT direction, UINT count);
KVAPI BOOL KvWheel_AutoScrollInit(tKVAUTOSCROLL* rec);
KVAPI BOOL KvWheel_AutoScrollTerminate(tKVAUTOSCROLL* rec);
KVAPI BOOL KvWheel_AutoScrollInProgress(const tKVAUTOSCROLL* rec);
KVAPI BOOL KvWheel_AutoScrollPtInOrigin(const tKVAUTOSCROLL* rec, int x, int y);
KVAPI void KvWheel_AutoScrollSetCursor(tKVAUTOSCROLL* rec);
// 1 show, 2 remove, 3 hide, 4 show again.
KVAPI void KvWheel_AutoScrollOriginIcon(tKVAUTOSCROLL* rec, int mode);
}
