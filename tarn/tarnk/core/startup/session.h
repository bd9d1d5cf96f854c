// Log-in notices for the program's main window, the administrator test and
// the shell's special folders. The system libraries that offer them are
// bound by name at run time, so the kernel still loads without them.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"

extern "C" {
// S_OK once the window hears of locks and user switches
// (WM_WTSSESSION_CHANGE); S_FALSE on systems without the notices;
// KVERR_NOSESSIONNOTICES when their library cannot be loaded; E_FAIL when
// the registration fails.
KVAPI HRESULT KvWtsRegisterSessionNotification(HWND window, DWORD flags);
// S_OK, also when nothing was registered; E_FAIL when the unregistration
// fails. Frees the library the registration loaded.
KVAPI HRESULT KvWtsUnRegisterSessionNotification(HWND window);
// Nonzero when the user administers the machine; 0 when that cannot be told.
KVAPI BOOL KvWtsIsAdmin();
// The shell's folder of a CSIDL id into path (MAX_PATH characters); FALSE
// when the shell has none.
KVAPI BOOL KvWtsGetSpecialFolderPath(HWND window, LPWSTR path, int folder, BOOL create);
}
