// The user's own folders, as the shell names them: the application-data
// folder is $XDG_DATA_HOME (~/.local/share when the variable is unset or not
// an absolute path), in Windows form.
#pragma once

#include "platform/types.h"

#define CSIDL_APPDATA 0x001A

extern "C" {
// Writes the folder (without a closing '\', at most MAX_PATH characters with
// the terminator) into path. E_INVALIDARG for a folder id not offered here,
// E_FAIL when the environment names no folder; the folder is not created.
PLATAPI HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
}
