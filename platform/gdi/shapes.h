// Filled shapes, rectangles and pattern fills.
#pragma once

#include "platform/gdi/gdidefs.h"

extern "C" {
PLATAPI BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
PLATAPI BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int w, int h);
PLATAPI BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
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
