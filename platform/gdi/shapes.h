// Filled shapes, rectangles and pattern fills.
#pragma once

#include "platform/gdi/gdidefs.h"

extern "C" {
PLATAPI BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
PLATAPI BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h);
PLATAPI BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// Counter-clockwise on the screen round the ellipse of the bounds, from where
// the first radial (from the centre through (xs, ys)) meets it to where the
// second meets it; equal radials go all the way round. Pie closes the part
// with two radii, fills it with the brush and outlines it with the pen; Arc
// draws the curve alone and leaves the current position where it was.
PLATAPI BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
PLATAPI BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye);
PLATAPI BOOL Polygon(HDC dc, const POINT* pts, int count);
PLATAPI BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int polys);
PLATAPI int FillRect(HDC dc, const RECT* r, HBRUSH brush);
PLATAPI int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
PLATAPI BOOL InvertRect(HDC dc, const RECT* r);
PLATAPI BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
PLATAPI BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
PLATAPI BOOL PaintRgn(HDC dc, HRGN rgn);
PLATAPI BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
PLATAPI BOOL InvertRgn(HDC dc, HRGN rgn);
PLATAPI COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
PLATAPI BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour);
PLATAPI COLORREF GetPixel(HDC dc, int x, int y);
}
