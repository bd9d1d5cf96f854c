// The clipboard within the program: formats by number (standard or
// registered by name), data in global memory, and delayed rendering — an
// owner may promise a format and render it when it is asked for
// (WM_RENDERFORMAT), or all of them before it goes away
// (WM_RENDERALLFORMATS); WM_DESTROYCLIPBOARD tells it the clipboard was
// emptied.
#pragma once

#include "platform/types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15

extern "C" {
PLATAPI BOOL OpenClipboard(HWND owner);
PLATAPI BOOL CloseClipboard();
PLATAPI BOOL EmptyClipboard();
PLATAPI HANDLE SetClipboardData(UINT format, HANDLE data);
PLATAPI HANDLE GetClipboardData(UINT format);
PLATAPI BOOL IsClipboardFormatAvailable(UINT format);
PLATAPI UINT EnumClipboardFormats(UINT format);
PLATAPI int CountClipboardFormats();
PLATAPI UINT RegisterClipboardFormatW(LPCWSTR name);
PLATAPI int GetClipboardFormatNameW(UINT format, LPWSTR name, int max);
PLATAPI HWND GetClipboardOwner();
PLATAPI HWND GetOpenClipboardWindow();
}

// Before an owner window is destroyed: it renders what it still only
// promised.
void PlatClipboardOwnerDying(HWND hwnd);
