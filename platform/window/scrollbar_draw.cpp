// Scroll bar geometry and drawing: two arrow buttons, the track and a thumb
// whose length shows the page's share of the range.
#include <algorithm>

#include "platform/gdi/dc.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/wnd.h"

namespace {

int Scale(int64_t value, int64_t num, int64_t den) { return den ? static_cast<int>(value * num / den) : 0; }

}  // namespace

PlatScrollGeom PlatScrollLayout(int length, int thickness, const PlatScrollValues& v) {
  PlatScrollGeom g;
  g.length = std::max(0, length);
  // Arrows share a bar too short for both at full size.
  g.arrow = std::min(thickness, g.length / 2);
  g.trackStart = g.arrow;
  g.trackEnd = g.length - g.arrow;
  const int track = g.trackEnd - g.trackStart;
  const int maxPos = PlatScrollMaxPos(v.min, v.max, v.page);
  if (v.disabled || v.arrows == ESB_DISABLE_BOTH || maxPos <= v.min || track <= 0) return g;
  int thumb = thickness;
  if (v.page > 0) {
    int64_t count = static_cast<int64_t>(v.max) - v.min + 1;
    thumb = std::max(Scale(track, v.page, count), thickness / 2);
  }
  if (thumb > track) return g;
  g.thumbLen = thumb;
  int pos = std::clamp(v.pos, v.min, maxPos);
  g.thumbStart = g.trackStart + Scale(static_cast<int64_t>(pos) - v.min, track - thumb, static_cast<int64_t>(maxPos) - v.min);
  return g;
}

PlatScrollPart PlatScrollPartAt(const PlatScrollGeom& g, int offset) {
  if (offset < 0 || offset >= g.length) return PlatScrollPart::None;
  if (offset < g.trackStart) return PlatScrollPart::ArrowUp;
  if (offset >= g.trackEnd) return PlatScrollPart::ArrowDown;
  if (g.thumbLen == 0) return PlatScrollPart::None;
  if (offset < g.thumbStart) return PlatScrollPart::PageUp;
  if (offset >= g.thumbStart + g.thumbLen) return PlatScrollPart::PageDown;
  return PlatScrollPart::Thumb;
}

int PlatScrollPosForThumb(const PlatScrollGeom& g, const PlatScrollValues& v, int thumbStart) {
  const int maxPos = PlatScrollMaxPos(v.min, v.max, v.page);
  const int travel = g.trackEnd - g.trackStart - g.thumbLen;
  if (travel <= 0) return v.min;
  int offset = std::clamp(thumbStart - g.trackStart, 0, travel);
  // Rounded to the nearest position.
  int64_t span = static_cast<int64_t>(maxPos) - v.min;
  return static_cast<int>(v.min + (offset * span + travel / 2) / travel);
}

RECT PlatScrollBarRect(const PlatWnd& w, int bar) {
  RECT c = w.client;
  OffsetRect(&c, -w.rect.left, -w.rect.top);
  if (bar == SB_VERT && (w.style & WS_VSCROLL))
    return RECT{c.right, c.top, c.right + GetSystemMetrics(SM_CXVSCROLL), c.bottom};
  if (bar == SB_HORZ && (w.style & WS_HSCROLL))
    return RECT{c.left, c.bottom, c.right, c.bottom + GetSystemMetrics(SM_CYHSCROLL)};
  return RECT{0, 0, 0, 0};
}

bool PlatScrollRead(HWND hwnd, int bar, PlatScrollValues* v, RECT* screen) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w) return false;
  const PlatWnd::Scroll& s = PlatScrollSlot(*w, bar);
  *v = PlatScrollValues{s.min, s.max, s.page, s.tracking ? s.track : s.pos, s.arrows, (w->style & WS_DISABLED) != 0};
  if (screen) {
    POINT o = PlatWindowToScreenOrigin(*w);
    RECT r;
    if (bar == SB_CTL) {
      POINT co = PlatClientToScreenOrigin(*w);
      r = RECT{co.x, co.y, co.x + (w->client.right - w->client.left), co.y + (w->client.bottom - w->client.top)};
    } else {
      r = PlatScrollBarRect(*w, bar);
      OffsetRect(&r, o.x, o.y);
    }
    *screen = r;
  }
  return true;
}

void PlatScrollDraw(HDC dc, const RECT& r, bool vertical, const PlatScrollValues& v, PlatScrollPart pressed) {
  if (IsRectEmpty(&r)) return;
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const int thickness = vertical ? r.right - r.left : r.bottom - r.top;
  PlatScrollGeom g = PlatScrollLayout(length, thickness, v);
  // A piece of the bar from `a` to `b` along it.
  auto piece = [&](int a, int b) {
    return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  auto arrow = [&](int a, int b, UINT kind, UINT disabledBit, PlatScrollPart part) {
    RECT box = piece(a, b);
    UINT state = kind;
    if (v.disabled || (v.arrows & disabledBit)) state |= DFCS_INACTIVE;
    else if (pressed == part) state |= DFCS_PUSHED | DFCS_FLAT;
    DrawFrameControl(dc, &box, DFC_SCROLL, state);
  };
  arrow(0, g.arrow, vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT, ESB_DISABLE_LTUP, PlatScrollPart::ArrowUp);
  arrow(g.trackEnd, g.length, vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT, ESB_DISABLE_RTDN,
        PlatScrollPart::ArrowDown);
  RECT track = piece(g.trackStart, g.trackEnd);
  FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  if (g.thumbLen == 0) return;
  // The page area held down shows dark.
  if (pressed == PlatScrollPart::PageUp || pressed == PlatScrollPart::PageDown) {
    RECT held = pressed == PlatScrollPart::PageUp ? piece(g.trackStart, g.thumbStart)
                                                  : piece(g.thumbStart + g.thumbLen, g.trackEnd);
    FillRect(dc, &held, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  RECT thumb = piece(g.thumbStart, g.thumbStart + g.thumbLen);
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

void PlatScrollRedraw(HWND hwnd, int bar) {
  PlatScrollValues v;
  RECT r;
  bool vertical;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(hwnd);
    if (!w || !IsWindowVisible(hwnd)) return;
    if (bar == SB_CTL) {
      r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
      vertical = (w->style & SBS_VERT) != 0;
    } else {
      r = PlatScrollBarRect(*w, bar);
      vertical = bar == SB_VERT;
    }
    if (!PlatScrollRead(hwnd, bar, &v, nullptr)) return;
  }
  if (IsRectEmpty(&r)) return;
  HDC dc = bar == SB_CTL ? GetDC(hwnd) : GetWindowDC(hwnd);
  if (!dc) return;
  PlatScrollDraw(dc, r, vertical, v, PlatScrollPressedPart(hwnd, bar));
  ReleaseDC(hwnd, dc);
}

void PlatScrollDrawWindowBars(HWND hwnd, HDC windowDc) {
  for (int bar : {SB_HORZ, SB_VERT}) {
    PlatScrollValues v;
    RECT r;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(hwnd);
      if (!w) return;
      r = PlatScrollBarRect(*w, bar);
    }
    if (IsRectEmpty(&r) || !PlatScrollRead(hwnd, bar, &v, nullptr)) continue;
    PlatScrollDraw(windowDc, r, bar == SB_VERT, v, PlatScrollPressedPart(hwnd, bar));
  }
}
