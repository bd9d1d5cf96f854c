// ShellExecuteW: opening an address or a document with the user's own
// program for it, and a folder in the file manager. Only the "open" and
// "explore" verbs. The opener is started through a
// replaceable launcher, by default the desktop's "xdg-open" with the
// address as its one argument: never through a shell, reaped when it ends,
// never waited for.
#pragma once

#include "platform/types.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

// Starts argv[0] (looked up on PATH) with the arguments, NULL-terminated;
// returns 0 when it started, else an SE_ERR_ value.
typedef int (*PLAT_SHELL_LAUNCHER)(const char* const* argv);

extern "C" {
// Above 32 when the opener started. Addresses ("scheme:...") pass as they
// are; a document is a Windows-form path that must exist (SE_ERR_FNF) and
// passes as its file path. "explore" takes only an existing folder
// (SE_ERR_NOASSOC for a file). SE_ERR_NOASSOC for another verb, or when
// there is no opener.
PLATAPI HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                LPCWSTR directory, INT showCommand);
}

// Replaces the launcher (NULL restores the default); returns the old one.
PLATAPI PLAT_SHELL_LAUNCHER Plat_SetShellLauncher(PLAT_SHELL_LAUNCHER launcher);
