// Painting: invalidation and update regions, WM_PAINT and WM_ERASEBKGND,
// device contexts on windows, and scrolling a window's pixels.
//
// A top-level window's pixels are one 32-bit buffer the size of its window
// rectangle; child windows draw into their top-level window's buffer,
// clipped to their own client area and their ancestors'.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_PARENTCLIP 0x00000020L
#define DCX_EXCLUDERGN 0x00000040L
#define DCX_INTERSECTRGN 0x00000080L

extern "C" {
PLATAPI BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
PLATAPI BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
PLATAPI BOOL ValidateRect(HWND hwnd, const RECT* rect);
PLATAPI BOOL ValidateRgn(HWND hwnd, HRGN rgn);
PLATAPI BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
PLATAPI BOOL UpdateWindow(HWND hwnd);
PLATAPI BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
PLATAPI int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
PLATAPI HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
PLATAPI BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
PLATAPI HDC GetDC(HWND hwnd);
PLATAPI HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
PLATAPI HDC GetWindowDC(HWND hwnd);
PLATAPI int ReleaseDC(HWND hwnd, HDC dc);
PLATAPI HWND WindowFromDC(HDC dc);
PLATAPI int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                           LPRECT updateRect, UINT flags);
PLATAPI BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
PLATAPI BOOL LockWindowUpdate(HWND hwnd);
}
