// Window classes and windows: registration, creation and destruction, the
// window tree, styles, text, properties, placement and z-order, showing,
// enabling and finding windows.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

extern "C" {
// Classes
PLATAPI ATOM RegisterClassExW(const WNDCLASSEXW* wc);
PLATAPI ATOM RegisterClassW(const WNDCLASSW* wc);
// Passes over the layer's own classes: a name that only they carry ends in
// ERROR_CLASS_DOES_NOT_EXIST. While a window of the class lives the call fails with
// ERROR_CLASS_HAS_WINDOWS, so destroy the windows first.
PLATAPI BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance);
// The class and menu name strings put in wc belong to the class record. Copy them if they must
// outlive the registration.
PLATAPI BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSEXW wc);
PLATAPI BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSW wc);
// max counts the terminator. A longer name is cut without an error, so a result of max - 1 may be
// a partial name.
PLATAPI int GetClassNameW(HWND hwnd, LPWSTR name, int max);
PLATAPI ULONG_PTR GetClassLongPtrW(HWND hwnd, int index);
// Changes the record that the windows of the class share, so the effect is not limited to hwnd.
PLATAPI ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value);
PLATAPI DWORD GetClassLongW(HWND hwnd, int index);
PLATAPI DWORD SetClassLongW(HWND hwnd, int index, LONG value);

// Creation and destruction
PLATAPI HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int cx, int cy,
                             HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
PLATAPI BOOL DestroyWindow(HWND hwnd);
PLATAPI BOOL IsWindow(HWND hwnd);
PLATAPI DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid);

// Window data
PLATAPI LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// A return of 0 may be a failure or an old value that was 0. Clear the last error before the call
// to tell them apart.
PLATAPI LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
PLATAPI LONG GetWindowLongW(HWND hwnd, int index);
PLATAPI LONG SetWindowLongW(HWND hwnd, int index, LONG value);
// A nonnegative index is a byte offset into the window's extra bytes. With a negative one the low
// 16 bits of the named field come back.
PLATAPI WORD GetWindowWord(HWND hwnd, int index);
PLATAPI WORD SetWindowWord(HWND hwnd, int index, WORD value);
PLATAPI BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data);
PLATAPI HANDLE GetPropW(HWND hwnd, LPCWSTR name);
// Hands the stored handle back and leaves it open, so whoever set the property can release what it
// refers to.
PLATAPI HANDLE RemovePropW(HWND hwnd, LPCWSTR name);
// Returns what proc returned last, or -1 when the window is unknown or has no properties.
PLATAPI int EnumPropsExW(HWND hwnd, PROPENUMPROCW proc, LPARAM data);
PLATAPI BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
PLATAPI int GetWindowTextW(HWND hwnd, LPWSTR text, int max);
PLATAPI int GetWindowTextLengthW(HWND hwnd);
PLATAPI int GetDlgCtrlID(HWND hwnd);
// Looks at direct children only; a control nested in another child has to be asked for through
// that child.
PLATAPI HWND GetDlgItem(HWND parent, int id);

// The tree
PLATAPI HWND GetDesktopWindow();
PLATAPI HWND GetParent(HWND hwnd);
PLATAPI HWND SetParent(HWND hwnd, HWND parent);
PLATAPI HWND GetAncestor(HWND hwnd, UINT flags);
PLATAPI HWND GetWindow(HWND hwnd, UINT cmd);
PLATAPI HWND GetTopWindow(HWND hwnd);
PLATAPI BOOL IsChild(HWND parent, HWND hwnd);
PLATAPI BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
PLATAPI BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM data);
PLATAPI BOOL EnumThreadWindows(DWORD tid, WNDENUMPROC proc, LPARAM data);
PLATAPI HWND FindWindowW(LPCWSTR className, LPCWSTR name);
PLATAPI HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR name);
// The window's pop-up that was active last, or the window itself.
PLATAPI HWND GetLastActivePopup(HWND hwnd);

// Placement and state
PLATAPI BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
PLATAPI BOOL MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint);
PLATAPI BOOL BringWindowToTop(HWND hwnd);
PLATAPI BOOL ShowWindow(HWND hwnd, int cmd);
PLATAPI BOOL IsWindowVisible(HWND hwnd);
PLATAPI BOOL IsIconic(HWND hwnd);
PLATAPI BOOL IsZoomed(HWND hwnd);
PLATAPI BOOL EnableWindow(HWND hwnd, BOOL enable);
PLATAPI BOOL IsWindowEnabled(HWND hwnd);
PLATAPI BOOL GetWindowRect(HWND hwnd, LPRECT rect);
PLATAPI BOOL GetClientRect(HWND hwnd, LPRECT rect);
PLATAPI BOOL ClientToScreen(HWND hwnd, LPPOINT pt);
PLATAPI BOOL ScreenToClient(HWND hwnd, LPPOINT pt);
// The window takes the region (window coordinates) and deletes it; NULL
// gives back the whole rectangle.
PLATAPI int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
// Copies the shape into rgn: its complexity, or ERROR without a shape.
PLATAPI int GetWindowRgn(HWND hwnd, HRGN rgn);
PLATAPI int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
PLATAPI BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
PLATAPI BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
PLATAPI HWND WindowFromPoint(POINT pt);
PLATAPI HWND ChildWindowFromPoint(HWND parent, POINT pt);
PLATAPI BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
PLATAPI BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// Text calls work through messages, so a procedure that does not answer WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH itself has to pass them here.
PLATAPI LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
}
