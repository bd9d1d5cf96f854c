// Lines, polylines and Bezier curves drawn with the selected pen.
#pragma once

#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/paint.h"

// The selected pen: its ink (none for PS_NULL), width and style.
struct GdiPenInfo {
  GdiInk ink;
  int width = 1;
  int style = PS_SOLID;
  bool insideFrame = false;
  const std::vector<DWORD>* user = nullptr;
};
GdiPenInfo GdiCurrentPen(GdiDc& dc);
// Draws the polyline in device coordinates, the last point left out when
// `skipLast`; styled pens continue their pattern from segment to segment.
void GdiStrokeDevice(GdiDc& dc, const std::vector<POINT>& pts, bool skipLast);
// Points of a cubic Bezier run (start, c1, c2, end), end points exact.
void GdiFlattenBezier(POINT p0, POINT p1, POINT p2, POINT p3, std::vector<POINT>& out);

extern "C" {
PLATAPI BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
PLATAPI BOOL LineTo(HDC dc, int x, int y);
PLATAPI BOOL Polyline(HDC dc, const POINT* pts, int count);
PLATAPI BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count);
PLATAPI BOOL PolyPolyline(HDC dc, const POINT* pts, const DWORD* counts, DWORD polys);
PLATAPI BOOL PolyBezier(HDC dc, const POINT* pts, DWORD count);
PLATAPI BOOL PolyBezierTo(HDC dc, const POINT* pts, DWORD count);
// A line from the current position to the arc's start, then the arc around
// (x, y) from `startDegrees` sweeping `sweepDegrees` (counter-clockwise from
// 3 o'clock, as seen on the screen); the current position ends at its end.
PLATAPI BOOL AngleArc(HDC dc, int x, int y, DWORD radius, FLOAT startDegrees, FLOAT sweepDegrees);
}
