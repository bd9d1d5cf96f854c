// The user's own folders, as the shell names them: the application-data
// folder is $XDG_DATA_HOME (~/.local/share when the variable is unset or not
// an absolute path); the desktop, documents, music, pictures and videos are
// the desktop's user folders (xdg-user-dirs: "user-dirs.dirs" in
// $XDG_CONFIG_HOME or ~/.config, else the XDG_*_DIR variable, else the home
// folder, or ~/Desktop for the desktop). Paths are in Windows form.
#pragma once

#include "platform/types.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001A
#define CSIDL_MYPICTURES 0x0027
// Ours, not the shell's: the user's settings folder ($XDG_CONFIG_HOME, else ~/.config).
#define CSIDL_KV_CONFIG 0x00F0
#define CSIDL_FLAG_CREATE 0x8000

typedef BOOL(WINAPI* PLAT_SHGETSPECIALFOLDERPATHW)(HWND owner, LPWSTR path, int folder, BOOL create);

extern "C" {
// Writes the folder (without a closing '\', at most MAX_PATH characters with
// the terminator) into path. E_INVALIDARG for a folder id not offered here,
// E_FAIL when the environment names no folder; the folder is not created.
PLATAPI HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
// The same for any of the folders above; FALSE (and an empty path) for a
// folder with no meaning here or that the environment does not name. With
// create, a missing folder is made (with its parents); FALSE when it cannot
// be. The platform library answers to "shell32.dll" for code that binds it
// by name.
PLATAPI BOOL WINAPI SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);
}
