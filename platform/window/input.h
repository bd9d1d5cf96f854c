// Input: the cursor, mouse capture, keyboard focus and activation, key
// state and key names, mouse-leave tracking, the caret, and the injection of
// mouse and keyboard events (by backends and by tests).
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// Media keys.
#define VK_MEDIA_NEXT_TRACK 0xB0
#define VK_MEDIA_PREV_TRACK 0xB1
#define VK_MEDIA_STOP 0xB2
#define VK_MEDIA_PLAY_PAUSE 0xB3
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F9 0x78
#define VK_F12 0x7B
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)

extern "C" {
// Cursor
PLATAPI BOOL GetCursorPos(LPPOINT pt);
PLATAPI BOOL SetCursorPos(int x, int y);
PLATAPI BOOL ClipCursor(const RECT* rect);
PLATAPI BOOL GetClipCursor(LPRECT rect);
PLATAPI HCURSOR SetCursor(HCURSOR cursor);
PLATAPI HCURSOR GetCursor();
PLATAPI HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
PLATAPI int ShowCursor(BOOL show);
PLATAPI BOOL DestroyCursor(HCURSOR cursor);

// Capture, focus, activation
PLATAPI HWND SetCapture(HWND hwnd);
PLATAPI BOOL ReleaseCapture();
PLATAPI HWND GetCapture();
PLATAPI HWND SetFocus(HWND hwnd);
PLATAPI HWND GetFocus();
PLATAPI HWND SetActiveWindow(HWND hwnd);
PLATAPI HWND GetActiveWindow();
PLATAPI BOOL SetForegroundWindow(HWND hwnd);
PLATAPI HWND GetForegroundWindow();
PLATAPI BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme);
PLATAPI UINT GetDoubleClickTime();
PLATAPI BOOL SetDoubleClickTime(UINT ms);

// Keyboard
PLATAPI SHORT GetKeyState(int vk);
PLATAPI SHORT GetAsyncKeyState(int vk);
PLATAPI BOOL GetKeyboardState(BYTE* state);
PLATAPI BOOL SetKeyboardState(const BYTE* state);
PLATAPI UINT MapVirtualKeyW(UINT code, UINT type);
PLATAPI int GetKeyNameTextW(LONG lParam, LPWSTR name, int max);
PLATAPI BOOL TranslateMessage(const MSG* msg);

// Caret
PLATAPI BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
PLATAPI BOOL DestroyCaret();
PLATAPI BOOL SetCaretPos(int x, int y);
PLATAPI BOOL GetCaretPos(LPPOINT pt);
PLATAPI BOOL ShowCaret(HWND hwnd);
PLATAPI BOOL HideCaret(HWND hwnd);
PLATAPI UINT GetCaretBlinkTime();
PLATAPI BOOL SetCaretBlinkTime(UINT ms);
}

// Injected input, as a backend or a test produces it. Screen coordinates.
// Mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 the first and second
// X buttons (WM_XBUTTONDOWN/UP with the button in the high word of wParam).
PLATAPI void Plat_InjectMouseMove(int x, int y);
PLATAPI void Plat_InjectMouseButton(int button, bool down);
PLATAPI void Plat_InjectMouseWheel(int delta);
PLATAPI void Plat_InjectKey(UINT vk, bool down);
// A typed character, delivered as WM_CHAR to the focus window.
PLATAPI void Plat_InjectChar(WCHAR ch);
// Moves, presses and releases: one click at a screen point.
PLATAPI void Plat_InjectClick(int x, int y, int button);

// Turns raw mouse input taken off a queue into client or non-client
// messages (hit test, double-clicks) and keeps the key state; window thread.
// False when the message is to be thrown away (a click eaten by the answer
// to WM_MOUSEACTIVATE).
bool Plat_CookInput(MSG& msg, bool removed);
// Forgets input state held by a window (and its children) that goes away.
void PlatInputForget(HWND hwnd);
// A window was disabled: it loses focus and capture.
void PlatInputDisabled(HWND hwnd);
