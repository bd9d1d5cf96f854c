// Small services for interface pictures: recolouring a bitmap's key colour,
// 16-colour bitmap resources with six palette entries replaced, and
// transparency masks.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/kvapi.h"

extern "C" {
// Paints every pixel that has the colour of pixel (0, 0) with the new
// colour. The bitmap is selected into dc and described by bm. Monochrome
// bitmaps and those whose key is the new colour already are left alone.
// FALSE only when the work mask cannot be made.
KVAPI BOOL KvBitmapColorTranslate(HDC dc, const BITMAP* bm, COLORREF colour);
// The 16-colour bitmap resource id of the handle, for the screen, with its
// palette entries 0, 7, 8, 15, 11 and 10 replaced by colours a to f (black,
// light grey, dark grey, white, yellow and green in the standard palette).
// NULL when the resource is missing, does not start with a 40-byte header or
// is too short for its 16-colour table and rows.
KVAPI HBITMAP KvLoadUIBitmapEx(HKVLANG lang, UINT id, COLORREF a, COLORREF b, COLORREF c, COLORREF d, COLORREF e,
                               COLORREF f);
// A new monochrome bitmap, set where the bitmap has the transparent colour;
// those pixels of the bitmap turn black, so that the pair draws transparently
// (mask with AND, bitmap with OR). The bitmap must not be selected into a
// DC; dc may be NULL for the screen. The caller deletes the mask.
KVAPI HBITMAP KvCreateBitmapMask(HDC dc, HBITMAP bitmap, COLORREF transparent);
}
