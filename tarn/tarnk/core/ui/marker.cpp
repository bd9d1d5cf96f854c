/*
 * Draws one flag with GDI: Outline picks the corner points for the kind, the polygon is filled and
 * edged dark, the top and left edges are redrawn light, and the labelled kinds get a panel over
 * the fill. The device context gets its own brush and pen back before the temporary ones are
 * deleted.
 */
#include "tarnk/core/ui/marker.h"

#include <algorithm>

#include "platform/gdi.h"
#include "tarnk/core/ui/uicolour.h"

namespace {

COLORREF Darker(COLORREF c) { return RGB(GetRValue(c) * 2 / 3, GetGValue(c) * 2 / 3, GetBValue(c) * 2 / 3); }

COLORREF Lighter(COLORREF c) {
  return RGB((GetRValue(c) * 2 + 255) / 3, (GetGValue(c) * 2 + 255) / 3, (GetBValue(c) * 2 + 255) / 3);
}

// The flag's outline; returns the number of points.
int Outline(const RECT& r, int kind, int w, int t, POINT (&p)[6]) {
  const int L = r.left, T = r.top, B = r.bottom, xr = L + w - 1;
  // The extra corner is dropped when t is 0 or reaches the width. A flag 10 wide and 20 high with
  // tab 14 has t = 6, and kind 0 runs (0,19), (0,0), (9,0), (9,14), (5,14), (0,19).
  const bool cut = t >= 1 && t < w;
  int n = 0;
  auto add = [&](int x, int y) { p[n++] = POINT{x, y}; };
  switch (kind & 3) {
    case 1:  // tab hanging at the right
      add(L, B - t), add(L, T), add(xr, T), add(xr, B - 1);
      if (cut) add(L + w - t, B - t);
      add(L, B - t);
      break;
    case 2:  // top falling to the right
      add(L, B - 1), add(L, T), add(xr, T + t - 1), add(xr, B - 1), add(L, B - 1);
      break;
    case 3:  // top rising to the right
      add(L, B - 1), add(L, T + t - 1), add(xr, T), add(xr, B - 1), add(L, B - 1);
      break;
    default:  // tab hanging at the left
      add(L, B - 1), add(L, T), add(xr, T), add(xr, B - t);
      if (cut) add(L + t - 1, B - t);
      add(L, B - 1);
      break;
  }
  return n;
}

}  // namespace

extern "C" LONG KvMarker_Create(HDC dc, const RECT* rect, int kind, COLORREF colour, int tab) {
  if (!rect) return 0;
  const RECT& r = *rect;
  int w = r.right - r.left;
  const int h = r.bottom - r.top;
  const int t = std::max(std::min(h - tab, w), 0);
  if (w >= h) w = h - 1;
  // Kinds beyond 7 draw as kind 0.
  if (kind < 0 || kind > 7) kind = 0;

  HBRUSH brush = CreateSolidBrush(colour);
  HPEN dark = CreatePen(PS_SOLID, 1, Darker(colour)), light = CreatePen(PS_SOLID, 1, Lighter(colour));
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, dark);

  POINT p[6];
  const int n = Outline(r, kind, w, t, p);
  Polygon(dc, p, n);
  SelectObject(dc, light);
  // Each outline starts lower left, top left, top right, so its first three points are the left
  // and top edges.
  const POINT edges[3] = {p[2], p[1], p[0]};
  Polyline(dc, edges, 3);

  if (kind >= KVMARKER_LABELLED) {
    RECT label{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    // Kinds 4 and 5 have the cut at the bottom, 6 and 7 the slope at the top; the label keeps
    // clear of it.
    if (kind <= 5)
      label.bottom = r.bottom - 1 - t;
    else
      label.top = r.top + 1 + t;
    HBRUSH face = CreateSolidBrush(KvGetUIColor(COLOR_BTNFACE));
    FillRect(dc, &label, face);
    DeleteObject(face);
  }

  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(dark);
  DeleteObject(light);
  return 0;
}
