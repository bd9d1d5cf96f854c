// Monitors: the system's multiple-monitor functions, bound by name at the
// kernel's start-up with a single-monitor stand-in where the system lacks
// them, and the kernel's placement helpers on top of them.
#pragma once

#include "platform/types.h"
#include "platform/window/metrics.h"
#include "tarnk/kvapi.h"

// The stand-in's one monitor.
#define KVMONITOR_EMULATED (reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x12340042)))

extern "C" {
KVAPI HMONITOR KvMonitor_MonitorFromWindow(HWND window, DWORD flags);
KVAPI HMONITOR KvMonitor_MonitorFromRect(LPCRECT rect, DWORD flags);
KVAPI HMONITOR KvMonitor_MonitorFromPoint(POINT pt, DWORD flags);
KVAPI BOOL KvMonitor_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info);
KVAPI BOOL KvMonitor_EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data);

// Full rectangle (or work area) of the monitor nearest the point; returns
// rect.
KVAPI LPRECT KvMonitor_GetMonitorRectFromPt(int x, int y, LPRECT rect, BOOL work);
// Moves the rectangle, keeping its size, to the centre of (or into) the area
// of the monitor nearest the window, or nearest the rectangle when window is
// NULL. FALSE, rectangle unchanged, when that monitor cannot be read.
KVAPI BOOL KvMonitor_CenterRectToMonitor(HWND window, LPRECT rect, BOOL work);
KVAPI BOOL KvMonitor_ClipRectToMonitor(HWND window, LPRECT rect, BOOL work);
// Whether any part of the rectangle shows on some monitor.
KVAPI BOOL KvMonitor_IsRectOnScreen(LPCRECT rect);
// 0 off every monitor; else whether the point lies in its monitor's work area.
KVAPI BOOL KvMonitor_IsPointOnScreen(POINT pt);

// Full rectangle (or work area) of the monitor nearest the window.
KVAPI BOOL KvMonitor_GetMonitorRect(HWND window, LPRECT rect, BOOL work);
// Window moves keep the window's size, activation and place in the z-order.
KVAPI BOOL KvMonitor_CenterWindow(HWND window);
KVAPI BOOL KvMonitor_CenterWindowToMonitor(HWND reference, HWND window, BOOL work);
KVAPI BOOL KvMonitor_ClipWindowToMonitor(HWND reference, HWND window, BOOL work);
KVAPI BOOL KvMonitor_IsWindowOnScreen(HWND window);
// Brings a window that shows nowhere into its nearest monitor's work area;
// TRUE when it was moved.
KVAPI BOOL KvMonitor_MakeSureWindowIsVisible(HWND window);

// Whether the screen, and every monitor, shows 16 or more bits per pixel;
// measured on first use.
KVAPI BOOL KvIsHighColor();
KVAPI BOOL KvIsAllMonitorsHighColor();
}

// Measures both colour-depth answers again (after display changes).
void KvMonitor_MeasureColourDepth();

// Binds the system's monitor functions (the stand-in for those missing). Run
// by the kernel's start-up; the release at shutdown has nothing to free.
KVAPI void KvMonitor_Bind();
// For tests: binds the stand-in alone, showing this screen and work area
// (NULL work: the whole screen); a NULL screen binds the system's functions
// again.
KVAPI void KvMonitor_SetScreenForTest(const RECT* screen, const RECT* work);
