// Rectangle helpers.
#pragma once

#include "platform/types.h"

extern "C" {
// Left and top edges are inside, right and bottom edges outside.
PLATAPI BOOL KvIsPointInRect(const RECT* rect, int x, int y);
// Moves every edge outwards by dx and dy; returns the rectangle.
PLATAPI RECT* KvInflateRectXY(RECT* rect, int dx, int dy);
}
