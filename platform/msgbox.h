// Message boxes. Once the program shows windows (Plat_ShowMessageBoxWindows)
// a box is a modal dialog; until then (and in runs without windows) it is
// written to standard error and answered with its default button. Tests
// install a hook to see and answer boxes.
#pragma once

#include "platform/types.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

typedef int (*PLAT_MSGBOX_HOOK)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

extern "C" PLATAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Replaces how boxes are shown (NULL restores the default); returns the old
// hook. The window layer installs its own when a display is open.
PLATAPI PLAT_MSGBOX_HOOK Plat_SetMessageBoxHook(PLAT_MSGBOX_HOOK hook);
// The button a box answers with when nobody can press one.
PLATAPI int Plat_DefaultMessageBoxAnswer(UINT type);
// The buttons a box of the type shows, left to right (up to 3); returns how
// many.
PLATAPI int Plat_MessageBoxButtons(UINT type, int* ids);
// The index of the default button among them.
PLATAPI int Plat_MessageBoxDefaultIndex(UINT type);
// Whether boxes are shown as dialogs (off at start).
PLATAPI void Plat_ShowMessageBoxWindows(BOOL show);
// Whether they are now: until then a box, the platform's or any other, is
// written to standard error and answered with its default button.
PLATAPI BOOL Plat_MessageBoxWindowsShown();
// How a box without windows is told: "[caption] text" on standard error.
PLATAPI void Plat_WriteMessageBoxToStandardError(LPCWSTR text, LPCWSTR caption);
