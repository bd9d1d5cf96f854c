/*
 * Shifts rectangles into a monitor's work area and tests whether a caption strip is in reach. Both
 * placing functions take their area from KvWorkAreaForRect; the pop-up one first chooses a side of
 * the anchor and corrects the result only when it crosses the margins. The caption test runs
 * ProbeMonitor over the monitors until one shows enough.
 */
#include "tarnk/core/ui/desktoprect.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/core/startup/monitor.h"

void KvWorkAreaForRect(const RECT* rect, RECT* area) {
  HMONITOR monitor = KvMonitor_MonitorFromRect(rect, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (monitor && KvMonitor_GetMonitorInfo(monitor, &info)) {
    *area = info.rcWork;
    return;
  }
  *area = RECT{};
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  GetClipBox(screen, area);
  ReleaseDC(nullptr, screen);
}

namespace {

// The shift that brings [low, high) inside [areaLow + margin, areaHigh -
// margin); the low side wins when both stick out.
int ShiftInto(LONG low, LONG high, LONG areaLow, LONG areaHigh, int margin) {
  // With an area of 0 to 1920 and a margin of 10, a span of 1800 to 2000 gives 1910 - 2000 = -90
  // and ends at 1710 to 1910.
  if (low < areaLow + margin) return areaLow + margin - low;
  if (high > areaHigh - margin) return areaHigh - margin - high;
  return 0;
}

}  // namespace

extern "C" void KvForceRectOntoDesktop(LPRECT rect, int marginX, int marginY) {
  if (!rect) return;
  RECT area;
  KvWorkAreaForRect(rect, &area);
  OffsetRect(rect, ShiftInto(rect->left, rect->right, area.left, area.right, marginX),
             ShiftInto(rect->top, rect->bottom, area.top, area.bottom, marginY));
}

extern "C" void KvForcePopupRectOntoDesktop(LPRECT popup, const RECT* anchor, int marginX, int marginY) {
  if (!popup || !anchor) return;
  RECT area;
  KvWorkAreaForRect(anchor, &area);
  RECT inner = area;
  InflateRect(&inner, -marginX, -marginY);

  // Midpoints decide the side, and a tie counts as left or upper. An anchor from 100 to 200 in an
  // area of 0 to 1920 compares 150 with 960, so the pop-up starts at x = 200.
  const bool left = (anchor->left + anchor->right) / 2 <= (area.left + area.right) / 2;
  const bool upper = (anchor->top + anchor->bottom) / 2 <= (area.top + area.bottom) / 2;
  const LONG width = popup->right - popup->left, height = popup->bottom - popup->top;
  // Toward the area's centre: right of a left anchor, below an upper one.
  const LONG x = left ? anchor->right : anchor->left - width;
  const LONG y = upper ? anchor->bottom : anchor->top - height;
  SetRect(popup, x, y, x + width, y + height);

  if (popup->left < inner.left || popup->top < inner.top || popup->right > inner.right ||
      popup->bottom > inner.bottom)
    KvForceRectOntoDesktop(popup, marginX, marginY);
}

namespace {

struct CaptionProbe {
  RECT strip;
  int minimum;
  bool visible;
};

BOOL CALLBACK ProbeMonitor(HMONITOR, HDC, LPRECT monitorArea, LPARAM data) {
  auto* probe = reinterpret_cast<CaptionProbe*>(data);
  RECT part;
  // The overlap must reach the minimum in both directions, so a long but very thin sliver does not
  // count.
  if (monitorArea && IntersectRect(&part, &probe->strip, monitorArea) &&
      part.right - part.left >= probe->minimum && part.bottom - part.top >= probe->minimum) {
    probe->visible = true;
    // FALSE ends the enumeration, as one monitor is enough.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" BOOL KvIsWindowCaptionVisible(const RECT* windowRect) {
  if (!windowRect) return FALSE;
  const int captionHeight = GetSystemMetrics(SM_CYSMCAPTION);
  // A small caption 20 high gives a strip of 20 and asks for 10 visible pixels; the minimum never
  // falls below 3.
  CaptionProbe probe{{windowRect->left, windowRect->top, windowRect->right, windowRect->top + captionHeight},
                     std::max(captionHeight / 2, 3), false};
  KvMonitor_EnumDisplayMonitors(nullptr, &probe.strip, ProbeMonitor, reinterpret_cast<LPARAM>(&probe));
  return probe.visible ? TRUE : FALSE;
}
