// Rectangle helpers.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Left and top edges are inside, right and bottom edges outside.
KVAPI BOOL KvIsPointInRect(const RECT* rect, int x, int y);
// Moves every edge outwards by dx and dy; returns the rectangle.
KVAPI RECT* KvInflateRectXY(RECT* rect, int dx, int dy);
}
