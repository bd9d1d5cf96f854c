// Log-in notices (the wtsapi32 registration calls): windows registered here
// are posted WM_WTSSESSION_CHANGE when the user's log-in is locked or
// unlocked, or goes inactive or active because another user took the seat.
// The events come from a replaceable source, by default logind over the
// system D-Bus; without logind registration still succeeds and nothing
// comes. The platform library answers to "wtsapi32.dll" for code that binds
// these by name.
#pragma once

#include "platform/types.h"

#define WM_WTSSESSION_CHANGE 0x02B1

// wParam of WM_WTSSESSION_CHANGE; lParam is the log-in's session number.
#define WTS_CONSOLE_CONNECT 0x1
#define WTS_CONSOLE_DISCONNECT 0x2
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8

#define NOTIFY_FOR_THIS_SESSION 0
#define NOTIFY_FOR_ALL_SESSIONS 1

typedef BOOL(WINAPI* PLAT_WTSREGISTER)(HWND window, DWORD flags);
typedef BOOL(WINAPI* PLAT_WTSUNREGISTER)(HWND window);

extern "C" {
// FALSE (ERROR_INVALID_PARAMETER) for a window that does not exist; a window
// registered twice is notified once.
PLATAPI BOOL WINAPI WTSRegisterSessionNotification(HWND window, DWORD flags);
// FALSE (ERROR_INVALID_PARAMETER) for a window that is not registered.
PLATAPI BOOL WINAPI WTSUnRegisterSessionNotification(HWND window);
}

// Where the events come from. start() is called when the first window
// registers, with the function to call for each event (from any thread:
// a WTS_ code and the session number); FALSE when there is nothing to
// follow. stop() is called when the last window unregisters; once it
// returns, the source calls nothing more.
struct PLAT_SESSION_SOURCE {
  BOOL (*start)(void (*notify)(DWORD code, DWORD session));
  void (*stop)();
};

// Replaces the source (NULL restores logind's); returns the old one. Only
// while no window is registered.
PLATAPI const PLAT_SESSION_SOURCE* Plat_SetSessionSource(const PLAT_SESSION_SOURCE* source);
