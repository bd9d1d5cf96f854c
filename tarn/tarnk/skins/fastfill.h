// The quickest solid fill GDI offers: an opaque ExtTextOutW without text.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Fills the rectangle with the DC's current background colour; the result
// of ExtTextOutW.
KVAPI BOOL KvFastFillRect(HDC dc, int x, int y, int width, int height);
}
