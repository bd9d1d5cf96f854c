// System metrics and the monitor of the screen the backend offers.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

// Defines the numbers, structures and functions with which callers ask for system sizes, desktop
// parameters and monitor data. An SM_ index goes to GetSystemMetrics, and an SPI_ action to
// SystemParametersInfoW, which writes its answer through a pointer whose type depends on the
// action. Structures that carry cbSize must have it set by the caller before the call, since it
// tells the callee how much memory it may fill.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_MOUSEPRESENT 19
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
// These four names are aliases with the same values as the ones they map to, so a switch can't
// list both names as separate cases.
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CMOUSEBUTTONS 43
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_MOUSEWHEELPRESENT 75
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_NETWORK 63
#define SM_CMONITORS 80
#define SM_SAMEDISPLAYFORMAT 81
#define SM_REMOTESESSION 0x1000

#define SPI_GETWORKAREA 0x0030
#define SPI_GETWHEELSCROLLLINES 0x0068
// The one action here that sets a value: the line count travels in uParam and pvParam is unused.
#define SPI_SETWHEELSCROLLLINES 0x0069
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETDRAGFULLWINDOWS 0x0026
#define SPI_GETMOUSEHOVERWIDTH 0x0062
#define SPI_GETMOUSEHOVERHEIGHT 0x0064
#define SPI_GETMOUSEHOVERTIME 0x0066
// Key repeat: delay 0..3 (250 ms steps from 250), speed 0..31 (about 2.5 to 30 repeats a second).
#define SPI_GETKEYBOARDSPEED 0x000A
#define SPI_GETKEYBOARDDELAY 0x0016
#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETFONTSMOOTHING 0x004A
#define SPI_GETFONTSMOOTHINGTYPE 0x200A
#define FE_FONTSMOOTHINGSTANDARD 0x0001
#define FE_FONTSMOOTHINGCLEARTYPE 0x0002

// SPI_GETNONCLIENTMETRICS; cbSize may leave out iPaddedBorderWidth.
struct NONCLIENTMETRICSW {
  // Set to sizeof the structure, or to the offset of iPaddedBorderWidth for the short form.
  UINT cbSize;
  int iBorderWidth;
  int iScrollWidth;
  int iScrollHeight;
  int iCaptionWidth;
  int iCaptionHeight;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth;
  int iSmCaptionHeight;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth;
  int iMenuHeight;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  // Must stay the last member, because its offset serves as the size of the short form.
  int iPaddedBorderWidth;
};

// These flags matter only when the window, rectangle or point misses the screen.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
// Counted in characters and including the terminating null.
#define CCHDEVICENAME 32

struct MONITORINFO {
  // Selects the form: sizeof(MONITORINFO) gets the basic fields, sizeof(MONITORINFOEXW) gets the
  // device name too, and any other size is refused.
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
typedef MONITORINFO* LPMONITORINFO;
// Deriving from MONITORINFO lets a pointer to this type be passed as LPMONITORINFO;
// GetMonitorInfoW casts it back once cbSize has confirmed the type.
struct MONITORINFOEXW : MONITORINFO {
  WCHAR szDevice[CCHDEVICENAME];
};
// The callback's return value decides what EnumDisplayMonitors returns, so FALSE from it shows up
// as FALSE to the caller.
typedef BOOL(CALLBACK* MONITORENUMPROC)(HMONITOR monitor, HDC dc, LPRECT area, LPARAM data);

extern "C" {
PLATAPI int GetSystemMetrics(int index);
PLATAPI BOOL SystemParametersInfoW(UINT action, UINT uParam, PVOID pvParam, UINT winIni);
PLATAPI HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
PLATAPI HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags);
PLATAPI HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
PLATAPI BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
PLATAPI BOOL EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC proc, LPARAM data);
}
