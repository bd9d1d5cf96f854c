// System metrics (the classic scheme's sizes) and the one monitor that is
// the backend's screen.
#include "platform/window/metrics.h"

#include <cstddef>
#include <cstring>

#include "platform/lasterror.h"
#include "platform/shell/wnet.h"
#include "platform/window/backend.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"

namespace {
// Answers questions about screen geometry, interface sizes and desktop settings from fixed numbers
// plus the size reported by Plat_ScreenSize. That size is read again on every query, so answers
// follow the backend and no copy is kept. There is one monitor, known by a constant handle, and
// the monitor functions either return that handle or null. The metrics structures are filled by
// way of GetSystemMetrics, so a size changed there also changes in them. The only setting that can
// be changed is the wheel scroll amount, held in one static variable for the whole process.
const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(static_cast<UINT_PTR>(0x10001));

// The classic scheme's interface fonts: 8-point shell face, bold captions.
LOGFONTW SchemeFont(int weight) {
  // The zeroed structure leaves width, italic, underline and the other fields at their defaults.
  LOGFONTW lf{};
  // A negative height asks for character height rather than cell height: 8 points at 96 dpi is 8 *
  // 96 / 72 = 10.67, rounded to 11 pixels.
  lf.lfHeight = -11;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  static const char16_t face[] = u"MS Shell Dlg";
  // The array size counts the terminating null, so 13 characters are copied into the 32-character
  // field; a longer face name must still fit there.
  std::memcpy(lf.lfFaceName, face, sizeof face);
  return lf;
}

// The caller must set cbSize first. Both the full structure and the shorter form that ends before
// iPaddedBorderWidth are accepted; anything else, or null, fails before a field is written.
BOOL NonClientMetrics(NONCLIENTMETRICSW* m) {
  if (!m || (m->cbSize != sizeof *m && m->cbSize != offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  m->iBorderWidth = 1;
  m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
  m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
  m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
  m->iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
  m->lfCaptionFont = SchemeFont(FW_BOLD);
  // The small caption button is derived from the small caption height: 15 - 3 = 12 pixels square.
  m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 3;
  m->lfSmCaptionFont = SchemeFont(FW_BOLD);
  m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU);
  m->lfMenuFont = m->lfStatusFont = m->lfMessageFont = SchemeFont(FW_NORMAL);
  // A caller with the short form has no room for this field, so writing it unconditionally would
  // run past the end of its buffer.
  if (m->cbSize == sizeof *m) m->iPaddedBorderWidth = 0;
  return TRUE;
}

// The right and bottom edges are exclusive: an 800 by 600 screen gives {0, 0, 800, 600}.
RECT Screen() {
  SIZE s = Plat_ScreenSize();
  return RECT{0, 0, s.cx, s.cy};
}
}  // namespace

// An index without a case yields 0 and leaves the last error alone, so a caller can't tell an
// unknown metric from one that is really 0.
extern "C" int GetSystemMetrics(int index) {
  SIZE s = Plat_ScreenSize();
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXMAXIMIZED: return s.cx;
    // Bit 0: a network is present (only a scripted one on this platform).
    case SM_NETWORK: return Plat_HasNetwork() ? 1 : 0;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
    case SM_CYMAXIMIZED: return s.cy;
    // The full-screen client height leaves out one caption of 19 pixels, the SM_CYCAPTION value: a
    // 600-pixel screen gives 581. Change both together.
    case SM_CYFULLSCREEN: return s.cy - 19;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 16;
    case SM_CYCAPTION: return 19;
    case SM_CYSMCAPTION: return 15;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION: return 0;
    default: return 0;
  }
}

// Lines per wheel notch; 0xFFFFFFFF is a screen per notch. Settable so
// the wheel users can be tried with every setting.
static UINT s_wheelScrollLines = 3;

// The last parameter is ignored, so nothing is stored or broadcast on a change. For the simple
// queries a null pvParam returns FALSE; only an unknown action and the non-client metrics check
// set the last error.
extern "C" BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  switch (action) {
    // The value comes in uiParam, not through pvParam, and is stored without a range check;
    // SPI_GETWHEELSCROLLLINES hands back the same number.
    case SPI_SETWHEELSCROLLLINES: s_wheelScrollLines = uiParam; return TRUE;
    case SPI_GETWORKAREA:
      if (!pvParam) return FALSE;
      *static_cast<RECT*>(pvParam) = Screen();
      return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (!pvParam) return FALSE;
      *static_cast<UINT*>(pvParam) = s_wheelScrollLines;
      return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
      if (!pvParam) return FALSE;
      *static_cast<BOOL*>(pvParam) = TRUE;
      return TRUE;
    // The size is checked through the structure's own cbSize; uiParam is not looked at.
    case SPI_GETNONCLIENTMETRICS: return NonClientMetrics(static_cast<NONCLIENTMETRICSW*>(pvParam));
    case SPI_GETICONTITLELOGFONT:
      if (!pvParam) return FALSE;
      *static_cast<LOGFONTW*>(pvParam) = SchemeFont(FW_NORMAL);
      return TRUE;
    case SPI_GETFONTSMOOTHING:
      if (!pvParam) return FALSE;
      *static_cast<BOOL*>(pvParam) = TRUE;
      return TRUE;
    case SPI_GETFONTSMOOTHINGTYPE:
      // Glyphs are drawn with grey-scale coverage, not sub-pixel colour.
      if (!pvParam) return FALSE;
      *static_cast<UINT*>(pvParam) = FE_FONTSMOOTHINGSTANDARD;
      return TRUE;
    case SPI_GETKEYBOARDDELAY:
    case SPI_GETKEYBOARDSPEED:
      // The desktop's usual repeat: half a second's delay, the fastest rate.
      if (!pvParam) return FALSE;
      *static_cast<UINT*>(pvParam) = action == SPI_GETKEYBOARDDELAY ? 1 : 31;
      return TRUE;
    case SPI_GETMOUSEHOVERWIDTH:
    case SPI_GETMOUSEHOVERHEIGHT:
    case SPI_GETMOUSEHOVERTIME:
      // The hover time is 400 milliseconds, while the width and height of the hover area are 4
      // pixels each.
      if (!pvParam) return FALSE;
      *static_cast<UINT*>(pvParam) = action == SPI_GETMOUSEHOVERTIME ? 400 : 4;
      return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

// A null rectangle counts as lying off the screen. With a single monitor, the nearest and the
// primary one are the same, so only MONITOR_DEFAULTTONULL changes the result of a miss.
extern "C" HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  RECT s = Screen(), i;
  if (rect && IntersectRect(&i, rect, &s)) return kMonitor;
  return flags == MONITOR_DEFAULTTONULL ? nullptr : kMonitor;
}

extern "C" HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  RECT s = Screen();
  // The right and bottom edges don't belong to the screen: on an 800-pixel-wide screen x = 799
  // hits and x = 800 misses.
  if (PtInRect(&s, pt)) return kMonitor;
  return flags == MONITOR_DEFAULTTONULL ? nullptr : kMonitor;
}

extern "C" HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // A window without a rectangle, such as an invalid handle, is treated like one that is off the
  // screen.
  if (!GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : kMonitor;
  return MonitorFromRect(&r, flags);
}

extern "C" BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (monitor != kMonitor || !info || (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The work area equals the whole monitor because no taskbar is subtracted, which agrees with
  // SPI_GETWORKAREA.
  info->rcMonitor = info->rcWork = Screen();
  info->dwFlags = MONITORINFOF_PRIMARY;
  // Only this cbSize promises that the caller's memory is a MONITORINFOEXW, which is what makes
  // the downcast below valid.
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    static const char16_t name[] = u"\\\\.\\DISPLAY1";
    std::memcpy(static_cast<MONITORINFOEXW*>(info)->szDevice, name, sizeof name);
  }
  return TRUE;
}

// The device context is ignored and the callback receives a null one. The rectangle it gets is a
// local, valid only during the call.
extern "C" BOOL EnumDisplayMonitors(HDC, LPCRECT clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  RECT r = Screen();
  // The callback sees only the clipped part: a clip of {700, 500, 900, 700} on an 800 by 600
  // screen reports {700, 500, 800, 600}. No overlap is a success without a call.
  if (clip && !IntersectRect(&r, &r, clip)) return TRUE;
  return proc(kMonitor, nullptr, &r, data) ? TRUE : FALSE;
}
