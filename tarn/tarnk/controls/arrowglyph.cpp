/*
 * Draws a three-point arrow, either solid black or as an etched outline, and puts back each GDI
 * object it replaced.
 */
#include "tarnk/controls/arrowglyph.h"

#include "platform/gdi.h"
#include "tarnk/core/ui/uibrush.h"

void KvDrawArrowTriangle(HDC dc, const POINT pts[3], bool disabled) {
  if (!disabled) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Polygon(dc, pts, 3);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    return;
  }
  // Sums, not averages, avoid rounding. For (0,0), (8,0), (4,4) the limit is 2*16=32: the top edge
  // gives 24, shadow; the right edge 48, lit.
  const int cx = pts[0].x + pts[1].x + pts[2].x, cy = pts[0].y + pts[1].y + pts[2].y;
  for (int i = 0; i < 3; ++i) {
    const POINT p = pts[i], q = pts[(i + 1) % 3];
    // Which side of the centre the edge lies on: below or right is lit.
    const bool lit = 3 * (p.x + q.x + p.y + q.y) > 2 * (cx + cy);
    const int shift = lit ? 1 : 0;
    HGDIOBJ old = SelectObject(dc, KvGetUIPenWithStyle(lit ? COLOR_3DHILIGHT : COLOR_3DSHADOW, KVUIPEN_SOLID));
    MoveToEx(dc, p.x + shift, p.y + shift, nullptr);
    LineTo(dc, q.x + shift, q.y + shift);
    SelectObject(dc, old);
  }
}
