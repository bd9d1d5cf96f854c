// Scroll bars: the bars of windows with WS_HSCROLL / WS_VSCROLL (drawn in
// the non-client area) and the SCROLLBAR control class. Both keep a range,
// a page and a position; the mouse on them sends WM_HSCROLL / WM_VSCROLL
// (to the window itself, or to the control's parent with the control's
// handle in lParam).
#pragma once

#include "platform/lasterror.h"
#include "platform/types.h"
#include "platform/window/winuser.h"

// Which bar
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3

// WM_HSCROLL / WM_VSCROLL codes
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// SCROLLINFO masks
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// EnableScrollBar
#define ESB_ENABLE_BOTH 0x0000
#define ESB_DISABLE_BOTH 0x0003
#define ESB_DISABLE_LEFT 0x0001
#define ESB_DISABLE_RIGHT 0x0002
#define ESB_DISABLE_UP 0x0001
#define ESB_DISABLE_DOWN 0x0002
#define ESB_DISABLE_LTUP ESB_DISABLE_LEFT
#define ESB_DISABLE_RTDN ESB_DISABLE_RIGHT

// SCROLLBAR control styles and messages
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
// A size box instead of a bar: dragging it sizes the parent window.
#define SBS_SIZEBOX 0x0008L
#define SBS_SIZEGRIP 0x0010L
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_GETRANGE 0x00E3
#define SBM_ENABLE_ARROWS 0x00E4
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
#define WC_SCROLLBARW u"ScrollBar"

// WM_SYSCOMMAND of a press on a window's own bar
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080

struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

extern "C" {
// Returns the position after the change.
PLATAPI int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
PLATAPI BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
// Returns the previous position.
PLATAPI int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
PLATAPI int GetScrollPos(HWND hwnd, int bar);
PLATAPI BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
PLATAPI BOOL GetScrollRange(HWND hwnd, int bar, LPINT min, LPINT max);
PLATAPI BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
PLATAPI BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);
}
