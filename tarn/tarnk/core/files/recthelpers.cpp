/*
 * Tests whether a point lies in a rectangle and grows rectangles in place; NULL gives FALSE or
 * comes back unchanged.
 */
#include "tarnk/core/files/recthelpers.h"

extern "C" BOOL KvIsPointInRect(const RECT* rect, int x, int y) {
  return rect && x >= rect->left && x < rect->right && y >= rect->top && y < rect->bottom;
}

extern "C" RECT* KvInflateRectXY(RECT* rect, int dx, int dy) {
  if (!rect) return rect;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return rect;
}
