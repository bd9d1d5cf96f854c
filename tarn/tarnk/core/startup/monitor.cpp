#include "tarnk/core/startup/monitor.h"

#include <algorithm>
#include <mutex>

#include "platform/gdi.h"
#include "platform/gdi/displaydc.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

typedef HMONITOR(WINAPI* FromWindowFn)(HWND, DWORD);
typedef HMONITOR(WINAPI* FromRectFn)(LPCRECT, DWORD);
typedef HMONITOR(WINAPI* FromPointFn)(POINT, DWORD);
typedef BOOL(WINAPI* GetInfoFn)(HMONITOR, LPMONITORINFO);
typedef BOOL(WINAPI* EnumFn)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);

// The stand-in's screen is the system's unless a test gave its own.
bool g_testScreen = false;
RECT g_testRect{};
RECT g_testWork{};

RECT EmuScreen() {
  if (g_testScreen) return g_testRect;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool EmuWorkArea(RECT* work) {
  if (g_testScreen) {
    *work = g_testWork;
    return true;
  }
  return SystemParametersInfoW(SPI_GETWORKAREA, 0, work, 0) != FALSE;
}

// Right and bottom edges are exclusive, so equal edges mean no area.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that only share an edge, or lie apart, give all zeros rather than inverted edges.
  if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

HMONITOR WINAPI EmuFromPoint(POINT pt, DWORD flags) {
  // The two low bits ask for the primary or the nearest monitor as a fallback. With one screen
  // both mean that screen, so the position does not matter.
  if (flags & 3) return KVMONITOR_EMULATED;
  RECT screen = EmuScreen();
  bool inside = pt.x >= 0 && pt.x < screen.right && pt.y >= 0 && pt.y < screen.bottom;
  return inside ? KVMONITOR_EMULATED : nullptr;
}

HMONITOR WINAPI EmuFromRect(LPCRECT rect, DWORD flags) {
  if (flags & 3) return KVMONITOR_EMULATED;
  if (!rect) return nullptr;
  RECT screen = EmuScreen();
  // The right and bottom edges are exclusive: a rectangle whose right edge is 0 ends just before
  // the first pixel column and does not touch the screen.
  bool touches = rect->right >= 1 && rect->bottom >= 1 && rect->left < screen.right && rect->top < screen.bottom;
  return touches ? KVMONITOR_EMULATED : nullptr;
}

HMONITOR WINAPI EmuFromWindow(HWND window, DWORD flags) {
  if (flags & 3) return KVMONITOR_EMULATED;
  RECT r;
  // A minimised window's own rectangle does not show where it belongs, so its restored position is
  // used instead.
  if (IsIconic(window)) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return nullptr;
    r = placement.rcNormalPosition;
  } else if (!GetWindowRect(window, &r)) {
    return nullptr;
  }
  return EmuFromRect(&r, flags);
}

BOOL WINAPI EmuGetInfo(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must set cbSize, as it tells which of the two structures was passed.
  if (monitor != KVMONITOR_EMULATED || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  RECT work;
  // The work area is read before anything is written, so a failure leaves the caller's structure
  // unchanged.
  if (!EmuWorkArea(&work)) return FALSE;
  info->rcMonitor = EmuScreen();
  info->rcWork = work;
  info->dwFlags = MONITORINFOF_PRIMARY;
  // The device name exists only in the larger structure; writing it for a plain MONITORINFO would
  // run past its end.
  if (info->cbSize >= sizeof(MONITORINFOEXW)) KvStrCopyN(static_cast<MONITORINFOEXW*>(info)->szDevice, u"DISPLAY", CCHDEVICENAME);
  return TRUE;
}

// Screen position of a device context's origin: its window's client area,
// or the screen's corner for a context without a window.
bool DcOrigin(HDC dc, POINT* origin) {
  *origin = POINT{0, 0};
  HWND window = WindowFromDC(dc);
  return !window || ClientToScreen(window, origin);
}

// Calls back at most once, with the visible part of the single screen, and returns what the
// callback returned. An empty area is a success without a call.
BOOL WINAPI EmuEnum(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
  if (!callback) return FALSE;
  RECT area = EmuScreen();
  if (dc) {
    RECT box;
    int kind = GetClipBox(dc, &box);
    if (kind == ERROR) return FALSE;
    // Nothing of the context is visible, so there is no monitor to report, which is not an error.
    if (kind == NULLREGION) return TRUE;
    POINT origin;
    if (!DcOrigin(dc, &origin)) return FALSE;
    // Converts the screen to the context's coordinates, in which the clip box is given. For a
    // client area at 100, 50, a 1920 by 1080 screen becomes -100, -50, 1820, 1030.
    area = RECT{area.left - origin.x, area.top - origin.y, area.right - origin.x, area.bottom - origin.y};
    area = Intersect(area, box);
  }
  if (clip) area = Intersect(area, *clip);
  if (IsEmpty(area)) return TRUE;
  return callback(KVMONITOR_EMULATED, dc, &area, data);
}

struct Binding {
  FromWindowFn fromWindow = EmuFromWindow;
  FromRectFn fromRect = EmuFromRect;
  FromPointFn fromPoint = EmuFromPoint;
  GetInfoFn getInfo = EmuGetInfo;
  EnumFn enumMonitors = EmuEnum;
};
Binding g_bound;

template <class Fn>
void BindOne(HMODULE user, const char* name, Fn& slot, Fn emulation) {
  FARPROC p = user ? GetProcAddress(user, name) : nullptr;
  slot = p ? reinterpret_cast<Fn>(p) : emulation;
}

bool AreaOf(HMONITOR monitor, BOOL work, RECT* area) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // A failure leaves *area unchanged; KvMonitor_GetMonitorRectFromPt relies on this, as it does
  // not report one.
  if (!monitor || !KvMonitor_GetMonitorInfo(monitor, &info)) return false;
  *area = work ? info.rcWork : info.rcMonitor;
  return true;
}

// The window takes precedence; the rectangle picks the monitor only when the window is null.
HMONITOR NearestTo(HWND window, LPCRECT rect) {
  return window ? KvMonitor_MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                : KvMonitor_MonitorFromRect(rect, MONITOR_DEFAULTTONEAREST);
}

void MoveTo(LPRECT rect, LONG left, LONG top) {
  // The size must be taken before the rectangle is overwritten.
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  *rect = RECT{left, top, left + w, top + h};
}

BOOL CALLBACK NoteMonitor(HMONITOR, HDC, LPRECT, LPARAM data) {
  *reinterpret_cast<BOOL*>(data) = TRUE;
  // One monitor is enough, so the enumeration stops here. It may therefore return FALSE on a hit,
  // and the answer has to travel through data.
  return FALSE;
}

}  // namespace

void KvMonitor_Bind() {
  HMODULE user = GetModuleHandleW(u"USER32");
  BindOne(user, "MonitorFromWindow", g_bound.fromWindow, FromWindowFn{EmuFromWindow});
  BindOne(user, "MonitorFromRect", g_bound.fromRect, FromRectFn{EmuFromRect});
  BindOne(user, "MonitorFromPoint", g_bound.fromPoint, FromPointFn{EmuFromPoint});
  BindOne(user, "GetMonitorInfoW", g_bound.getInfo, GetInfoFn{EmuGetInfo});
  BindOne(user, "EnumDisplayMonitors", g_bound.enumMonitors, EnumFn{EmuEnum});
}

void KvMonitor_SetScreenForTest(const RECT* screen, const RECT* work) {
  g_testScreen = screen != nullptr;
  if (!screen) {
    KvMonitor_Bind();
    return;
  }
  g_testRect = *screen;
  g_testWork = work ? *work : *screen;
  g_bound = Binding{};
}

extern "C" HMONITOR KvMonitor_MonitorFromWindow(HWND window, DWORD flags) { return g_bound.fromWindow(window, flags); }
extern "C" HMONITOR KvMonitor_MonitorFromRect(LPCRECT rect, DWORD flags) { return g_bound.fromRect(rect, flags); }
extern "C" HMONITOR KvMonitor_MonitorFromPoint(POINT pt, DWORD flags) { return g_bound.fromPoint(pt, flags); }
extern "C" BOOL KvMonitor_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  return g_bound.getInfo(monitor, info);
}
extern "C" BOOL KvMonitor_EnumDisplayMonitors(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
  return g_bound.enumMonitors(dc, clip, callback, data);
}

extern "C" LPRECT KvMonitor_GetMonitorRectFromPt(int x, int y, LPRECT rect, BOOL work) {
  if (rect) AreaOf(KvMonitor_MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), work, rect);
  // Returns the caller's pointer even when no area was found, so the pointer is no sign of
  // success.
  return rect;
}

extern "C" BOOL KvMonitor_CenterRectToMonitor(HWND window, LPRECT rect, BOOL work) {
  RECT area;
  if (!rect || !AreaOf(NearestTo(window, rect), work, &area)) return FALSE;
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  // Half the spare room goes on each side: 400 wide in an area from 1920 to 3840 gives 1920 + 760
  // = 2680. A rectangle larger than the area gets a negative share and overhangs both sides.
  MoveTo(rect, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2);
  return TRUE;
}

extern "C" BOOL KvMonitor_ClipRectToMonitor(HWND window, LPRECT rect, BOOL work) {
  RECT area;
  if (!rect || !AreaOf(NearestTo(window, rect), work, &area)) return FALSE;
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  // Moves without resizing. In an area from 0 to 1920, a rectangle 400 wide at 1800 moves to 1520.
  // The maximum is applied last, so one that is 2000 wide starts at 0 and not at -80, which keeps
  // its top left corner visible.
  MoveTo(rect, std::max(area.left, std::min(rect->left, area.right - w)),
         std::max(area.top, std::min(rect->top, area.bottom - h)));
  return TRUE;
}

extern "C" BOOL KvMonitor_IsRectOnScreen(LPCRECT rect) {
  if (!rect || IsEmpty(*rect)) return FALSE;
  BOOL seen = FALSE;
  // The rectangle serves as the clip in screen coordinates, so any overlap with a monitor counts.
  // The return value is ignored because NoteMonitor stops the enumeration.
  KvMonitor_EnumDisplayMonitors(nullptr, rect, NoteMonitor, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

extern "C" BOOL KvMonitor_IsPointOnScreen(POINT pt) {
  // No fallback is wanted here: a null monitor is what tells that the point is off every screen.
  HMONITOR monitor = KvMonitor_MonitorFromPoint(pt, MONITOR_DEFAULTTONULL);
  if (!monitor) return FALSE;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!KvMonitor_GetMonitorInfo(monitor, &info)) {
    // Without monitor data the point is tested as a rectangle of one pixel, since an empty one
    // would be refused.
    RECT dot{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return KvMonitor_IsRectOnScreen(&dot);
  }
  // The work area is tested, so a point on the taskbar counts as not on screen.
  const RECT& w = info.rcWork;
  return pt.x >= w.left && pt.x < w.right && pt.y >= w.top && pt.y < w.bottom;
}

namespace {

void MoveWindowTo(HWND window, const RECT& screenRect) {
  POINT at{screenRect.left, screenRect.top};
  // A child window is placed in its parent's client coordinates.
  if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && GetParent(window)) ScreenToClient(GetParent(window), &at);
  // The zero width and height are ignored because of SWP_NOSIZE; stacking order and activation
  // stay as they are too.
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

// Moves the window with one of the rectangle operations above, measured on
// the reference window's monitor.
BOOL PlaceWindow(HWND reference, HWND window, BOOL work, BOOL (*place)(HWND, LPRECT, BOOL)) {
  RECT r;
  // With a null reference, the window's own rectangle picks the monitor. The window is not moved
  // if either step fails.
  if (!GetWindowRect(window, &r) || !place(reference, &r, work)) return FALSE;
  MoveWindowTo(window, r);
  return TRUE;
}

// Colour depth of the screen and of every monitor; -1 until measured.
int g_highColour = -1;
int g_allHighColour = -1;

BOOL MeasureHighColour() {
  HDC dc = GetDC(nullptr);
  if (!dc) return FALSE;
  // 16 bits per pixel is the lowest depth that counts as high colour.
  BOOL high = GetDeviceCaps(dc, BITSPIXEL) >= 16;
  ReleaseDC(nullptr, dc);
  return high;
}

BOOL CALLBACK CheckMonitorDepth(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFOEXW info{};
  // The larger size asks for the device name, which CreateDCW needs below.
  info.cbSize = sizeof info;
  // A monitor that cannot be read or opened says nothing about the depth.
  if (!KvMonitor_GetMonitorInfo(monitor, &info)) return TRUE;
  HDC dc = CreateDCW(u"DISPLAY", info.szDevice, nullptr, nullptr);
  if (!dc) return TRUE;
  // The result starts as TRUE and can only be turned to FALSE, so one shallow monitor decides it
  // whatever the order.
  if (GetDeviceCaps(dc, BITSPIXEL) < 16) *reinterpret_cast<BOOL*>(data) = FALSE;
  DeleteDC(dc);
  return TRUE;
}

BOOL MeasureAllMonitorsHighColour() {
  BOOL all = TRUE;
  KvMonitor_EnumDisplayMonitors(nullptr, nullptr, CheckMonitorDepth, reinterpret_cast<LPARAM>(&all));
  return all;
}

}  // namespace

extern "C" BOOL KvMonitor_GetMonitorRect(HWND window, LPRECT rect, BOOL work) {
  return rect && AreaOf(KvMonitor_MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), work, rect);
}

extern "C" BOOL KvMonitor_CenterWindow(HWND window) {
  RECT r, area;
  // Centres on the whole monitor, not on its work area.
  if (!GetWindowRect(window, &r) || !KvMonitor_GetMonitorRect(window, &area, FALSE)) return FALSE;
  LONG w = r.right - r.left, h = r.bottom - r.top;
  MoveTo(&r, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2);
  MoveWindowTo(window, r);
  return TRUE;
}

extern "C" BOOL KvMonitor_CenterWindowToMonitor(HWND reference, HWND window, BOOL work) {
  return PlaceWindow(reference, window, work, KvMonitor_CenterRectToMonitor);
}

extern "C" BOOL KvMonitor_ClipWindowToMonitor(HWND reference, HWND window, BOOL work) {
  return PlaceWindow(reference, window, work, KvMonitor_ClipRectToMonitor);
}

extern "C" BOOL KvMonitor_IsWindowOnScreen(HWND window) {
  RECT r;
  return GetWindowRect(window, &r) && KvMonitor_IsRectOnScreen(&r);
}

extern "C" BOOL KvMonitor_MakeSureWindowIsVisible(HWND window) {
  // FALSE also means that nothing needed doing: a window that overlaps a monitor even slightly
  // stays where it is. TRUE means that it was placed in the work area.
  if (!IsWindow(window) || KvMonitor_IsWindowOnScreen(window)) return FALSE;
  return PlaceWindow(window, window, TRUE, KvMonitor_ClipRectToMonitor);
}

extern "C" BOOL KvIsHighColor() {
  // A failed measurement is stored as FALSE, not as -1, so it is not tried again here.
  if (g_highColour < 0) g_highColour = MeasureHighColour();
  return g_highColour;
}

extern "C" BOOL KvIsAllMonitorsHighColor() {
  if (g_allHighColour < 0) g_allHighColour = MeasureAllMonitorsHighColour();
  return g_allHighColour;
}

// Measures both values at once, whatever the caches hold; without this call a change of display
// mode would go unnoticed after the first query.
void KvMonitor_MeasureColourDepth() {
  g_highColour = MeasureHighColour();
  g_allHighColour = MeasureAllMonitorsHighColour();
}
