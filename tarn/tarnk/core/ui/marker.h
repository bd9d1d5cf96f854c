// The coloured marker flags of time rulers and marker bars.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Kinds: the flag's outline, and (4-7) the same with a label area in the
// button face colour.
#define KVMARKER_TAB_LEFT 0
#define KVMARKER_TAB_RIGHT 1
#define KVMARKER_FALLING 2
#define KVMARKER_RISING 3
#define KVMARKER_LABELLED 4

extern "C" {
// Draws the flag into the rectangle (right and bottom exclusive) in the
// colour, with a darker outline and lighter top and left edges. The tab
// value sets how high the flag's slanted or cut part reaches. Returns 0.
KVAPI LONG KvMarker_Create(HDC dc, const RECT* rect, int kind, COLORREF colour, int tab);
}
