// The kernel's message boxes: an application-wide owner and caption, a hook
// that answers boxes without any user interface (automated runs), text
// formatted through KvVPrintF, and the kernel's own box with the button
// sets the platform lacks, a "do not show again" check box and a details
// pane. Beside them, texts shortened with "..." to fit a width.
#pragma once

#include "platform/msgbox.h"
#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

// Button sets of the kernel's own box (the flags' low nibble).
#define KVMB_YESYESALLNOCANCEL 10
#define KVMB_YESNODELETE 11
#define KVMB_YESNONOALLCANCEL 12
#define KVMB_YESYESALLNONOALLCANCEL 13
// A check box (the 0x3000 field equal to 0x1000) and a details text.
#define KVMB_CHECKBOX 0x1000
#define KVMB_CHECKMASK 0x3000
#define KVMB_DETAILS 0xC000
// Results beyond the platform's.
#define KVID_YESTOALL 100
#define KVID_DELETE 101
#define KVID_NOTOALL 102
// Owner meaning "no owner" (NULL means the application's main window).
#define KVMB_NOOWNER (reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)))

// Control ids of the kernel's own box.
#define KVMB_IDC_ICON 1001
#define KVMB_IDC_PROTO 1002
#define KVMB_IDC_TEXT 1003
#define KVMB_IDC_DETAILSBUTTON 200
#define KVMB_IDC_DETAILS 201
#define KVMB_IDC_CHECK 300

// Answers a box (the result) or returns -1 to let it show.
typedef int(CALLBACK* KVMSGBOXHOOK)(LPVOID context, HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
typedef void(CALLBACK* KVMSGBOXNOUICALLBACK)(LPCWSTR text);

extern "C" {
KVAPI BOOL KvMsgBoxSetAppData(HINSTANCE instance, HWND mainWindow, LPCWSTR caption);
// Only from the thread that set the application data.
KVAPI BOOL KvMsgBoxSetHook(KVMSGBOXHOOK hook, LPVOID context);
KVAPI BOOL KvMsgBoxSetNoUIHook(KVMSGBOXNOUICALLBACK callback);
KVAPI int KvMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags);
KVAPI int KvMsgBox(HWND owner, UINT flags, LPCWSTR format, ...);
KVAPI int KvMsgBoxId(HKVLANG lang, HWND owner, UINT flags, UINT stringId, ...);
KVAPI int KvMsgBox_Custom(HWND owner, UINT flags, LPCWSTR details, LPCWSTR format, ...);
KVAPI int KvMsgBox_CustomEx(HWND owner, UINT flags, LPCWSTR details, LPCWSTR checkText, int* checkState,
                            LPCWSTR format, ...);
// Shorten text in place to fit maxWidth pixels, with "..." at the end
// (respectively the start); TRUE when it fits as it is or was shortened.
KVAPI BOOL KvCalcStringEllipsis(HDC dc, LPWSTR text, int size, int maxWidth);
KVAPI BOOL KvCalcStringEllipsisFromEnd(HDC dc, LPWSTR text, int size, int maxWidth);
}

// The result ids of a button set, left to right; returns how many (at most
// five).
int KvMsgBox_Buttons(UINT flags, int* ids);
