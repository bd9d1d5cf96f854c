// The kernel's folder chooser over the shell's folder browser, and the
// version reader with which it picks the browser style the shell offers.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVFOLDERDLG_IDS_INVALIDPATH 48269  // "The path is invalid.\n\n%s"

extern "C" {
// S_OK with the chosen folder (ending in '\') in `folder`; KVERR_CANCELLED
// when the user closed the browser; E_INVALIDARG for a capacity below 260;
// E_FAIL (and an empty buffer) for an item without a file-system path. A
// trailing '\' of the buffer is removed before anything else. `preselect`
// starts on the buffer's folder (else the current directory); `desktopRoot`
// roots the tree at the desktop (else at the computer's drives).
KVAPI HRESULT KvSelectDirectoryDlgEx(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity, int preselect,
                                     int desktopRoot);
KVAPI HRESULT KvSelectDirectoryDlg(HWND owner, LPCWSTR title, LPWSTR folder, UINT capacity);
// Major version in bits 48-63, minor in bits 32-47; 0 when the library or
// its "DllGetVersion" cannot be had or fails.
KVAPI ULONGLONG KvGetDllVersion(LPCWSTR dllName);
// The browser callback the chooser installs.
KVAPI int CALLBACK KvFolderDlg_BrowseCallback(HWND browser, UINT msg, LPARAM l, LPARAM data);
}
