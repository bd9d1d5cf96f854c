// Clip regions of a DC.
#pragma once

#include "platform/gdi/gdidefs.h"

extern "C" {
// Regions passed here and to GetClipRgn are in device coordinates, while rectangle and point
// arguments are logical and shift with the DC's viewport and window origins.
PLATAPI int SelectClipRgn(HDC dc, HRGN rgn);
PLATAPI int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
PLATAPI int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
PLATAPI int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
PLATAPI int OffsetClipRgn(HDC dc, int dx, int dy);
PLATAPI int GetClipBox(HDC dc, LPRECT box);
PLATAPI int GetClipRgn(HDC dc, HRGN rgn);
PLATAPI BOOL RectVisible(HDC dc, const RECT* r);
PLATAPI BOOL PtVisible(HDC dc, int x, int y);
}
