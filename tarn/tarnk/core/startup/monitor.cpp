#include "tarnk/core/startup/monitor.h"

#include <algorithm>
#include <mutex>

#include "platform/module.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

typedef HMONITOR(WINAPI* FromWindowFn)(HWND, DWORD);
typedef HMONITOR(WINAPI* FromRectFn)(LPCRECT, DWORD);
typedef HMONITOR(WINAPI* FromPointFn)(POINT, DWORD);
typedef BOOL(WINAPI* GetInfoFn)(HMONITOR, LPMONITORINFO);
typedef BOOL(WINAPI* EnumFn)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);

// Until the window layer reports the screen, the stand-in shows one
// full-HD monitor without a task bar.
constexpr RECT kDefaultScreen{0, 0, 1920, 1080};
RECT g_screen = kDefaultScreen;
RECT g_work = kDefaultScreen;

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

HMONITOR WINAPI EmuFromPoint(POINT pt, DWORD flags) {
  if (flags & 3) return KVMONITOR_EMULATED;
  bool inside = pt.x >= g_screen.left && pt.x < g_screen.right && pt.y >= g_screen.top && pt.y < g_screen.bottom;
  return inside ? KVMONITOR_EMULATED : nullptr;
}

HMONITOR WINAPI EmuFromRect(LPCRECT rect, DWORD flags) {
  if (flags & 3) return KVMONITOR_EMULATED;
  if (!rect) return nullptr;
  bool touches = rect->right >= 1 && rect->bottom >= 1 && rect->left < g_screen.right && rect->top < g_screen.bottom;
  return touches ? KVMONITOR_EMULATED : nullptr;
}

HMONITOR WINAPI EmuFromWindow(HWND, DWORD flags) {
  if (flags & 3) return KVMONITOR_EMULATED;
  // Without a window layer there is no window rectangle to test.
  return nullptr;
}

BOOL WINAPI EmuGetInfo(HMONITOR monitor, LPMONITORINFO info) {
  if (monitor != KVMONITOR_EMULATED || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = g_screen;
  info->rcWork = g_work;
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize >= sizeof(MONITORINFOEXW)) KvStrCopyN(static_cast<MONITORINFOEXW*>(info)->szDevice, u"DISPLAY", CCHDEVICENAME);
  return TRUE;
}

BOOL WINAPI EmuEnum(HDC dc, LPCRECT clip, MONITORENUMPROC callback, LPARAM data) {
  if (!callback) return FALSE;
  // A device context's clip box needs the graphics layer; until it exists a
  // context cannot be read.
  if (dc) return FALSE;
  RECT area = g_screen;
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
  if (!monitor || !KvMonitor_GetMonitorInfo(monitor, &info)) return false;
  *area = work ? info.rcWork : info.rcMonitor;
  return true;
}

HMONITOR NearestTo(HWND window, LPCRECT rect) {
  return window ? KvMonitor_MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)
                : KvMonitor_MonitorFromRect(rect, MONITOR_DEFAULTTONEAREST);
}

void MoveTo(LPRECT rect, LONG left, LONG top) {
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  *rect = RECT{left, top, left + w, top + h};
}

BOOL CALLBACK NoteMonitor(HMONITOR, HDC, LPRECT, LPARAM data) {
  *reinterpret_cast<BOOL*>(data) = TRUE;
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
  g_screen = screen ? *screen : kDefaultScreen;
  g_work = work ? *work : g_screen;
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
  return rect;
}

extern "C" BOOL KvMonitor_CenterRectToMonitor(HWND window, LPRECT rect, BOOL work) {
  RECT area;
  if (!rect || !AreaOf(NearestTo(window, rect), work, &area)) return FALSE;
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  MoveTo(rect, area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2);
  return TRUE;
}

extern "C" BOOL KvMonitor_ClipRectToMonitor(HWND window, LPRECT rect, BOOL work) {
  RECT area;
  if (!rect || !AreaOf(NearestTo(window, rect), work, &area)) return FALSE;
  LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
  MoveTo(rect, std::max(area.left, std::min(rect->left, area.right - w)),
         std::max(area.top, std::min(rect->top, area.bottom - h)));
  return TRUE;
}

extern "C" BOOL KvMonitor_IsRectOnScreen(LPCRECT rect) {
  if (!rect || IsEmpty(*rect)) return FALSE;
  BOOL seen = FALSE;
  KvMonitor_EnumDisplayMonitors(nullptr, rect, NoteMonitor, reinterpret_cast<LPARAM>(&seen));
  return seen;
}

extern "C" BOOL KvMonitor_IsPointOnScreen(POINT pt) {
  HMONITOR monitor = KvMonitor_MonitorFromPoint(pt, MONITOR_DEFAULTTONULL);
  if (!monitor) return FALSE;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!KvMonitor_GetMonitorInfo(monitor, &info)) {
    RECT dot{pt.x, pt.y, pt.x + 1, pt.y + 1};
    return KvMonitor_IsRectOnScreen(&dot);
  }
  const RECT& w = info.rcWork;
  return pt.x >= w.left && pt.x < w.right && pt.y >= w.top && pt.y < w.bottom;
}
